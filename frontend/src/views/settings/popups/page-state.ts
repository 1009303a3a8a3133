// Values of the popup orchestration that live once per page: they survive a
// remount of the settings window's root.
import type { WebviewWindow } from "@appshell/webviewWindow";
import type { ErrorDialogPayload } from "../../popup-shared/payloads";

export const popupPageState: {
  /** The last payload handed to the error popup; sent again when it asks. */
  lastErrorPayload: ErrorDialogPayload | null;
  /** The backend-disconnect notice was shown in the current outage. */
  backendDisconnectShown: boolean;
  /** The one pending or settled request for the recording-control window. */
  recordingControlRequest: Promise<WebviewWindow | null> | null;
} = {
  lastErrorPayload: null,
  backendDisconnectShown: false,
  recordingControlRequest: null,
};

/** Back to the state of a fresh page (tests only). */
export function __resetPopupPageStateForTests(): void {
  popupPageState.lastErrorPayload = null;
  popupPageState.backendDisconnectShown = false;
  popupPageState.recordingControlRequest = null;
}
