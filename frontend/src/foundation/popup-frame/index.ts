export { PopupShell, POPUP_CARD_ENTRANCE, type PopupShellProps } from "./PopupShell";
export { usePopupReadySignal } from "./use-popup-ready-signal";
