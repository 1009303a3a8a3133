// The popup's own window, where there is one (outside the shell there is none).
import { getCurrentWindow, type Window } from "@appshell/window";
import { flushFrontendLogs } from "../../foundation/log-capture";

export function currentWindow(): Window | null {
  try {
    return getCurrentWindow();
  } catch {
    return null;
  }
}

/** Ships the window's logs, then hides the window; neither failure stops the other. */
export async function flushAndHide(): Promise<void> {
  await flushFrontendLogs().catch(() => {});
  await currentWindow()
    ?.hide()
    .catch(() => {});
}
