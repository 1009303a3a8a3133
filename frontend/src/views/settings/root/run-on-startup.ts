// Whether the application starts with the user's session. Inside the desktop
// shell its autostart plugin answers (the shell registers the entry with
// "--minimized"); in a plain browser the engine's start-up setting stands in.
import { useCallback, useMemo, useState } from "react";
import { getStartupEnabled, setStartupEnabled } from "../../../foundation/api";
import { isAppshell } from "../../../foundation/shell-bridge";

export async function getRunOnStartup(): Promise<boolean> {
  if (isAppshell()) {
    const autostart = await import("@appshell/autostart");
    return (await autostart.isEnabled()) === true;
  }
  return (await getStartupEnabled()).enabled === true;
}

export async function setRunOnStartup(enabled: boolean): Promise<void> {
  if (isAppshell()) {
    const autostart = await import("@appshell/autostart");
    await (enabled ? autostart.enable() : autostart.disable());
    return;
  }
  await setStartupEnabled(enabled);
}

export interface RunOnStartup {
  enabled: boolean;
  /** Reads the state again; a failure leaves the switch as it is. */
  refresh: () => Promise<void>;
  /** The Home tab's switch: the new value shows at once; a failure is reported and the value stays. */
  change: (enabled: boolean) => Promise<void>;
}

export function useRunOnStartup(showStatus: (message: string, isError: boolean) => void): RunOnStartup {
  const [enabled, setEnabled] = useState(false);
  const refresh = useCallback(async () => {
    try {
      setEnabled(await getRunOnStartup());
    } catch {
      // unknown: the switch keeps its value
    }
  }, []);
  const change = useCallback(
    async (next: boolean) => {
      setEnabled(next);
      try {
        await setRunOnStartup(next);
      } catch (err) {
        showStatus(`Failed to update startup: ${err instanceof Error ? err.message : String(err)}`, true);
      }
    },
    [showStatus],
  );
  return useMemo(() => ({ enabled, refresh, change }), [enabled, refresh, change]);
}
