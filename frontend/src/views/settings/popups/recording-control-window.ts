// The recording-control window, created again by the settings window when it
// is missing before the root announces that the control is wanted.
import { WebviewWindow } from "@appshell/webviewWindow";
import {
  DEDICATED_RECORDING_CONTROL_WINDOW_H,
  DEDICATED_RECORDING_CONTROL_WINDOW_W,
  RECORDING_CONTROL_WINDOW_LABEL,
} from "../../../foundation/bus";
import { popupPageState } from "./page-state";

function reasonOf(err: unknown): string {
  if (err instanceof Error) return err.message;
  return String(err);
}

function created(window: WebviewWindow): Promise<WebviewWindow> {
  return new Promise((resolve, reject) => {
    void window.once("created", () => resolve(window));
    void window.once("error", (e) => reject(e.payload));
  });
}

/**
 * The "recording-control" window, found or created once for the page's life;
 * callers share one attempt. Null when it cannot be created (the next call
 * tries again).
 */
export function ensureRecordingControlWindow(): Promise<WebviewWindow | null> {
  if (popupPageState.recordingControlRequest) return popupPageState.recordingControlRequest;
  let request: Promise<WebviewWindow | null> | undefined = undefined;
  request = (async (): Promise<WebviewWindow | null> => {
    try {
      const existing = await WebviewWindow.getByLabel(RECORDING_CONTROL_WINDOW_LABEL);
      if (existing) return existing;
      return await created(
        new WebviewWindow(RECORDING_CONTROL_WINDOW_LABEL, {
          url: "/recording-control",
          title: "",
          width: DEDICATED_RECORDING_CONTROL_WINDOW_W,
          height: DEDICATED_RECORDING_CONTROL_WINDOW_H,
          resizable: false,
          decorations: false,
          transparent: true,
          shadow: false,
          alwaysOnTop: true,
          visible: false,
          skipTaskbar: true,
          focusable: false,
        }),
      );
    } catch (err) {
      if (popupPageState.recordingControlRequest === request) popupPageState.recordingControlRequest = null;
      console.error(`[HUD] dedicated control create failed reason=${reasonOf(err)}`);
      return null;
    }
  })();
  popupPageState.recordingControlRequest = request;
  return request;
}
