// Small hooks of the Vadov Ivivu views.
import { useEffect, useRef, useState } from "react";
import type { EngineConfig } from "../../../../../foundation/api";
import { viewShortcutOf, viewShortcutProblem } from "../model";

/** Tells the parent a value whenever it changes, and false when the reporter goes away. */
export function useReport(value: boolean, report: (value: boolean) => void): void {
  const ref = useRef(report);
  ref.current = report;
  useEffect(() => {
    ref.current(value);
  }, [value]);
  useEffect(() => () => ref.current(false), []);
}

/** A ref that reads the latest value. */
export function useLatest<T>(value: T): { readonly current: T } {
  const ref = useRef(value);
  ref.current = value;
  return ref;
}

/** False once the component has gone away. */
export function useAlive(): { readonly current: boolean } {
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  return alive;
}

/**
 * The shortcut that opens full replies: its value, its problem (that of a
 * recording just refused, else that of the saved value), and the recorder's
 * handler, which saves a shortcut only when it has no problem.
 */
export function useViewShortcut(config: EngineConfig, onConfigChange: (patch: EngineConfig) => void) {
  const [rejected, setRejected] = useState<string | null>(null);
  const value = viewShortcutOf(config);
  const record = (keys: string) => {
    const problem = keys ? viewShortcutProblem(keys, config) : null;
    setRejected(problem);
    if (!problem) onConfigChange({ claude_view_shortcut: keys });
  };
  return { value, problem: rejected ?? viewShortcutProblem(value, config), record };
}
