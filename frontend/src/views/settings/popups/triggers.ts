// What brings up the review and error popups from the settings window: the
// engine's "review.prompt" and "error.dialog" messages, the About tab's
// actions, a lost engine connection, and the error popup asking again for
// the data it missed.
import { useEffect } from "react";
import { emit, listen } from "@appshell/event";
import { Window } from "@appshell/window";
import {
  POPUP_ERROR_DATA_EVENT,
  POPUP_ERROR_FETCH_EVENT,
  POPUP_UPDATE_FETCH_EVENT,
  popupShowEvent,
} from "../../../foundation/bus";
import type { EventSocketState, SocketMessage, SubscribeMessages } from "../../../foundation/socket";
import { errorDialogPayloadFromMessage, type ErrorDialogPayload, type UpdatePopupPayload } from "../../popup-shared/payloads";
import { popupPageState } from "./page-state";
import { showPopup } from "./show-popup";

export const BACKEND_DISCONNECT_AFTER_MS = 5000;
export const BACKEND_DISCONNECT_MIN_ATTEMPT = 2;

export const BACKEND_DISCONNECT_PAYLOAD: ErrorDialogPayload = Object.freeze({
  code: "backend_disconnect",
  title: "Talvenquirrel stopped responding",
  message: "Restart Talvenquirrel to recover. Antivirus software can sometimes interrupt it.",
  retryAction: "recheck_health",
  closeWhenEngineAnswers: true,
});

/** The engine asked for a rating. */
export function showReviewPrompt(): Promise<boolean> {
  console.log("[Review] prompt triggered");
  return showPopup("popup-review");
}

/** The About tab's "Send feedback": the review popup on its feedback step. */
export function openFeedback(): Promise<boolean> {
  return showPopup("popup-review", { initialStep: "feedback" });
}

/** The About tab's manual check found an offer. */
export function showUpdatePopup(payload: UpdatePopupPayload): Promise<boolean> {
  return showPopup("popup-update", payload);
}

/** The engine's "error.dialog" message. */
export function showErrorDialog(message: Record<string, unknown>): Promise<boolean> {
  const payload = errorDialogPayloadFromMessage(message);
  console.warn(`[App] error dialog received code=${payload.code}`);
  return showPopup("popup-error", payload);
}

/** The engine's messages that bring up a popup. */
export const POPUP_MESSAGE_TYPES = ["review.prompt", "error.dialog"] as const;

/** Routes the socket messages that open popups; other messages are left alone. */
export function handlePopupSocketMessage(message: SocketMessage): boolean {
  if (message.type === "review.prompt") {
    void showReviewPrompt();
    return true;
  }
  if (message.type === "error.dialog") {
    void showErrorDialog(message as Record<string, unknown>);
    return true;
  }
  return false;
}

/** Whether a lost engine connection has lasted long enough to tell the user (once per outage). */
export function backendDisconnectDue(state: EventSocketState, now: number): boolean {
  return (
    !state.connected &&
    state.everConnected &&
    state.lastDisconnectAt !== null &&
    now - state.lastDisconnectAt > BACKEND_DISCONNECT_AFTER_MS &&
    state.reconnectAttempt >= BACKEND_DISCONNECT_MIN_ATTEMPT &&
    !popupPageState.backendDisconnectShown
  );
}

/** Applies the backend-disconnect rule to one socket state. */
export function applyBackendDisconnectRule(state: EventSocketState, now: number = Date.now()): void {
  if (state.connected) {
    popupPageState.backendDisconnectShown = false;
    return;
  }
  if (!backendDisconnectDue(state, now)) return;
  popupPageState.backendDisconnectShown = true;
  console.warn(`[App] backend disconnect threshold reached attempt=${state.reconnectAttempt}`);
  void showPopup("popup-error", { ...BACKEND_DISCONNECT_PAYLOAD });
}

/** Answers "popup-error:fetch" with the last error payload for as long as the caller is mounted. */
export function useErrorPopupFetchResponder(): void {
  useEffect(() => {
    let disposed = false;
    let off: (() => void) | undefined;
    listen(POPUP_ERROR_FETCH_EVENT, () => {
      const payload = popupPageState.lastErrorPayload;
      if (!payload) {
        console.warn("[App] popup-error fetch received but no payload stored");
        return;
      }
      console.log(`[App] popup-error fetch responding code=${payload.code}`);
      emit(POPUP_ERROR_DATA_EVENT, payload).catch(() => {});
    }).then(
      (unlisten) => (disposed ? unlisten() : (off = unlisten)),
      () => {},
    );
    return () => {
      disposed = true;
      off?.();
    };
  }, []);
}

async function updatePopupVisible(): Promise<boolean> {
  try {
    return (await (await Window.getByLabel("popup-update"))?.isVisible()) === true;
  } catch {
    return false;
  }
}

/**
 * Answers "popup-update:fetch" while an update showing is under way or the
 * update popup is on screen: its page started listening only after the show
 * request went out (the popup windows load with the application, and the
 * automatic check may come first), so it gets that request again.
 */
export function useUpdatePopupFetchResponder(): void {
  useEffect(() => {
    let disposed = false;
    let off: (() => void) | undefined;
    listen(POPUP_UPDATE_FETCH_EVENT, async () => {
      const payload = popupPageState.lastUpdatePayload;
      if (!payload || (popupPageState.updateShowings === 0 && !(await updatePopupVisible()))) {
        console.log("[App] popup-update fetch received but no showing pending");
        return;
      }
      console.log(`[App] popup-update fetch responding version=${payload.version}`);
      emit(popupShowEvent("popup-update"), payload).catch(() => {});
    }).then(
      (unlisten) => (disposed ? unlisten() : (off = unlisten)),
      () => {},
    );
    return () => {
      disposed = true;
      off?.();
    };
  }, []);
}

/** The popup triggers of the root's event socket: its messages and its connection state. */
export function usePopupSocketTriggers(socket: EventSocketState & { subscribe: SubscribeMessages }): void {
  const { subscribe, connected, everConnected, reconnectAttempt, lastDisconnectAt } = socket;
  useEffect(
    () =>
      subscribe((message) => {
        handlePopupSocketMessage(message);
      }, POPUP_MESSAGE_TYPES),
    [subscribe],
  );
  useEffect(() => {
    applyBackendDisconnectRule({ connected, everConnected, reconnectAttempt, lastDisconnectAt });
  }, [connected, everConnected, reconnectAttempt, lastDisconnectAt]);
}
