// The settings window's orchestration of the popup windows.
export { showPopup, POPUP_LABELS, POPUP_READY_TIMEOUT_MS, type PopupPayloads } from "./show-popup";
export { usePopupsHidden, POPUP_SHOW_HOLD_MS } from "./use-popups-hidden";
export {
  showReviewPrompt,
  openFeedback,
  showUpdatePopup,
  showErrorDialog,
  handlePopupSocketMessage,
  applyBackendDisconnectRule,
  useErrorPopupFetchResponder,
  useUpdatePopupFetchResponder,
  usePopupSocketTriggers,
  BACKEND_DISCONNECT_PAYLOAD,
} from "./triggers";
export { useAutomaticUpdateCheck, startAutomaticUpdateCheck, type AutomaticUpdateCheckGate } from "./automatic-update-check";
export { ensureRecordingControlWindow } from "./recording-control-window";
export { usePopupOrchestration, type PopupOrchestrationInput } from "./use-popup-orchestration";
export type { ErrorDialogPayload, ReviewInitPayload, UpdatePopupPayload } from "../../popup-shared/payloads";
