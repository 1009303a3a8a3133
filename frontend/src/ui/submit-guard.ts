// The one-request guard of a dialog's or a flow's submit buttons.
import { useCallback, useRef } from "react";

/**
 * One request per submit: a second press while the first runs does nothing.
 * The flag is a ref, so two clicks in the same frame are caught too.
 */
export function useSubmitGuard(): (work: () => Promise<void>) => Promise<void> {
  const running = useRef(false);
  return useCallback(async (work: () => Promise<void>) => {
    if (running.current) return;
    running.current = true;
    try {
      await work();
    } finally {
      running.current = false;
    }
  }, []);
}
