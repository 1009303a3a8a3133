// Values of the popup orchestration that live once per page: they survive a
// remount of the settings window's root.
import type { WebviewWindow } from "@appshell/webviewWindow";
import type { ErrorDialogPayload, UpdatePopupPayload } from "../../popup-shared/payloads";

export const popupPageState: {
  /** The last payload handed to the error popup; sent again when it asks. */
  lastErrorPayload: ErrorDialogPayload | null;
  /** The last show request of the update popup, and how many of its showings are under way. */
  lastUpdatePayload: UpdatePopupPayload | null;
  updateShowings: number;
  /** The backend-disconnect notice was shown in the current outage. */
  backendDisconnectShown: boolean;
  /** The one pending or settled request for the recording-control window. */
  recordingControlRequest: Promise<WebviewWindow | null> | null;
} = {
  lastErrorPayload: null,
  lastUpdatePayload: null,
  updateShowings: 0,
  backendDisconnectShown: false,
  recordingControlRequest: null,
};

/** Back to the state of a fresh page (tests only). */
export function __resetPopupPageStateForTests(): void {
  popupPageState.lastErrorPayload = null;
  popupPageState.lastUpdatePayload = null;
  popupPageState.updateShowings = 0;
  popupPageState.backendDisconnectShown = false;
  popupPageState.recordingControlRequest = null;
}
