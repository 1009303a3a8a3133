// Where the settings window hands work to its popups. The popup
// orchestration (showPopup: data by framework events, "<label>:show", the
// ready wait, then the native window) takes these over; until it lands the
// review and error popups are only logged, and the About tab's requests do
// nothing.
import type { ErrorDialogPayload } from "./root-messages";

export interface PopupSeams {
  /** "review.prompt": the review popup. */
  onReviewPrompt(): void;
  /** "error.dialog": the error popup with this payload. */
  onErrorDialog(payload: ErrorDialogPayload): void;
  /** The About tab's "Send feedback": the review popup on its feedback step. */
  onOpenFeedback(): void;
  /** The About tab's manual check found an update: the update popup with this payload. */
  onShowUpdatePopup(payload: { version: string; body: string; source: "automatic" | "manual" }): void;
  /** The About tab's manual check found the application up to date. */
  onUpToDate(): void;
}

export const POPUP_SEAMS: PopupSeams = {
  onReviewPrompt() {
    console.log("[Review] prompt triggered");
  },
  onErrorDialog(payload) {
    console.warn(`[App] error dialog received code=${payload.code}`);
  },
  onOpenFeedback() {},
  onShowUpdatePopup() {},
  onUpToDate() {},
};
