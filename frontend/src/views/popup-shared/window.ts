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

/**
 * Hides the window at once, then ships the window's logs behind it: a slow or
 * hung engine never keeps a closed popup on screen, and the page lives on
 * hidden, so the lines still go. Neither failure stops the other.
 */
export async function hideAndFlush(): Promise<void> {
  await currentWindow()
    ?.hide()
    .catch(() => {});
  await flushFrontendLogs().catch(() => {});
}
