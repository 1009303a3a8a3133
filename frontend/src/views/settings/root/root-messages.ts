// The socket messages that concern the settings window as a whole, turned
// into calls of the root's handlers. Other views subscribe to further types
// through the `subscribe` they are given; Lockdown messages are read by
// useLockdownStatus, and "review.prompt" and "error.dialog" by the popup
// orchestration (../popups).
import { useEffect, useRef } from "react";
import type { SocketMessage, SubscribeMessages } from "../../../foundation/socket";

export interface DictationActivity {
  arming: boolean;
  recording: boolean;
  transcribing: boolean;
}

export const IDLE_ACTIVITY: DictationActivity = Object.freeze({ arming: false, recording: false, transcribing: false });

export interface RootMessageHandlers {
  onActivity(change: Partial<DictationActivity>): void;
  /** "model.missing" with the model's name (set-up state is the root's to check). */
  onModelMissing(modelName: string): void;
  onModelLoaded(loaded: boolean): void;
  /** The engine refused a recording until the agreement is accepted. */
  onEulaAcceptanceRequired(): void;
  /** "download.complete", "download.error" or "download.cancelled" of the speech model (no `kind`). */
  onSpeechModelDownloadEnd(message: SocketMessage): void;
}

const text = (value: unknown) => (typeof value === "string" ? value : "");

/** The messages the root answers. */
export const ROOT_MESSAGE_TYPES = [
  "state.arming",
  "state.recording",
  "state.transcribing",
  "dictation.state",
  "model.missing",
  "model.loaded",
  "model.load_failed",
  "recording.blocked",
  "download.complete",
  "download.error",
  "download.cancelled",
] as const;

export function dispatchRootMessage(message: SocketMessage, h: RootMessageHandlers): void {
  const m = message as Record<string, unknown>;
  switch (message.type) {
    case "state.arming":
      if (typeof m.active === "boolean") h.onActivity({ arming: m.active });
      return;
    case "state.recording":
      if (typeof m.recording === "boolean") h.onActivity({ recording: m.recording });
      return;
    case "state.transcribing":
      if (typeof m.active === "boolean") h.onActivity({ transcribing: m.active });
      return;
    case "dictation.state":
      h.onActivity({ arming: false, recording: m.phase === "recording", transcribing: m.phase === "processing" });
      return;
    case "model.missing":
      console.warn(`[App] model missing model_name=${text(m.model_name)}`);
      if (typeof m.model_name === "string" && m.model_name !== "") h.onModelMissing(m.model_name);
      return;
    case "model.loaded":
      h.onModelLoaded(true);
      return;
    case "model.load_failed":
      console.error("[App] model load failed error_type=RemoteError");
      h.onModelLoaded(false);
      return;
    case "recording.blocked":
      if (m.reason === "eula_acceptance_required") {
        console.warn("[EULA] content blocked action=refresh_status");
        h.onEulaAcceptanceRequired();
      }
      return;
    case "download.complete":
      h.onModelLoaded(true);
      if (m.kind === undefined) h.onSpeechModelDownloadEnd(message);
      return;
    case "download.error":
    case "download.cancelled":
      if (m.kind === undefined) h.onSpeechModelDownloadEnd(message);
      return;
    default:
      return;
  }
}

/** One subscription for the root's lifetime; the newest handlers answer each message. */
export function useRootSocketMessages(subscribe: SubscribeMessages, handlers: RootMessageHandlers): void {
  const latest = useRef(handlers);
  latest.current = handlers;
  useEffect(() => subscribe((message) => dispatchRootMessage(message, latest.current), ROOT_MESSAGE_TYPES), [subscribe]);
}
