// Everything the settings window's root does for the popups, in one hook:
// the socket's review and error triggers, the backend-disconnect rule, the
// answers to the error and update popups' fetch requests and the automatic
// update check.
import type { EventSocketState, SubscribeMessages } from "../../../foundation/socket";
import { useAutomaticUpdateCheck, type AutomaticUpdateCheckGate } from "./automatic-update-check";
import { useErrorPopupFetchResponder, usePopupSocketTriggers, useUpdatePopupFetchResponder } from "./triggers";

export interface PopupOrchestrationInput extends AutomaticUpdateCheckGate {
  /** The root's event socket. */
  socket: EventSocketState & { subscribe: SubscribeMessages };
}

export function usePopupOrchestration({ socket, ...gate }: PopupOrchestrationInput): void {
  usePopupSocketTriggers(socket);
  useErrorPopupFetchResponder();
  useUpdatePopupFetchResponder();
  useAutomaticUpdateCheck(gate);
}
