// Small hooks of the Vadov Ivivu views.
import { useEffect, useRef } from "react";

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
