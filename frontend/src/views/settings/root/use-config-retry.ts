// While the window holds no copy of the settings (the loading curtain is
// up), the settings are read again on a schedule until a read succeeds, so a
// window whose first reads failed comes up once the engine answers, without
// waiting for its socket to reconnect.
import { useEffect } from "react";
import { errorTypeName } from "../../../foundation/errors";

/** Time between two reads while the curtain is up. */
export const CONFIG_RETRY_MS = 2000;

/** Calls `read` every CONFIG_RETRY_MS while `hasConfig` is false, one read at a time. */
export function useConfigRetry(hasConfig: boolean, read: () => Promise<void>): void {
  useEffect(() => {
    if (hasConfig) return;
    let reading = false;
    const timer = setInterval(() => {
      if (reading) return;
      reading = true;
      read()
        .catch((err: unknown) => console.error(`[App] config load failed error_type=${errorTypeName(err)}`))
        .finally(() => {
          reading = false;
        });
    }, CONFIG_RETRY_MS);
    return () => clearInterval(timer);
  }, [hasConfig, read]);
}
