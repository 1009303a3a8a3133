// One log-export button's state: exporting, then "saved" shown for a
// moment, a dismissed save dialog back at once, a failure shown longer.
import { useCallback, useEffect, useRef, useState } from "react";
import { exportLogs, type ExportResult } from "../../../../foundation/api";

export type LogExportState = "idle" | "exporting" | "success" | "error";

export const EXPORT_FAILED_SHOWN_MS = 3000;

export function useLogExport(successShownMs: number, onSaved?: () => void) {
  const [state, setState] = useState<LogExportState>("idle");
  const running = useRef(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const saved = useRef(onSaved);
  saved.current = onSaved;

  useEffect(() => () => clearTimeout(timer.current), []);

  const later = (ms: number, fn: () => void) => {
    clearTimeout(timer.current);
    timer.current = setTimeout(fn, ms);
  };

  const start = useCallback(async () => {
    if (running.current) return;
    running.current = true;
    clearTimeout(timer.current);
    setState("exporting");
    let result: ExportResult;
    try {
      result = await exportLogs();
    } catch {
      running.current = false;
      setState("error");
      later(EXPORT_FAILED_SHOWN_MS, () => setState("idle"));
      return;
    }
    running.current = false;
    if (result === "cancelled") {
      setState("idle");
      return;
    }
    setState("success");
    later(successShownMs, () => {
      if (saved.current) saved.current();
      else setState("idle");
    });
  }, [successShownMs]);

  return { state, start };
}
