// Downloads and file moves of the engine: "download.progress",
// "download.complete", "download.error" and "download.cancelled". Passed
// without a schema; `subscribeDownloads` lets a view follow one kind.
import type { SocketListener, SubscribeMessages } from "../socket/event-socket-client";
import type { SocketMessage } from "../validation/validate";

export const DOWNLOAD_MESSAGE_TYPES = [
  "download.progress",
  "download.complete",
  "download.error",
  "download.cancelled",
] as const;
export type DownloadMessageType = (typeof DOWNLOAD_MESSAGE_TYPES)[number];

/**
 * What is transferred: absent for the speech-recognition model, "relocate"
 * for moving the model files, "local_llm" for the on-device language model,
 * "tts" for a speech-synthesis voice engine.
 */
export type DownloadKind = "relocate" | "local_llm" | "tts";

/** A download message as the engine sends it; members are unchecked. */
export interface DownloadMessage extends SocketMessage {
  type: DownloadMessageType;
  kind?: unknown;
  engine?: unknown;
}

interface DownloadBase {
  /** Undefined for the speech-recognition model. */
  kind: string | undefined;
  /** With kind "tts": the voice engine ("kokoro", "supertonic"). */
  engine: string | undefined;
}
export interface DownloadProgress extends DownloadBase {
  type: "download.progress";
  downloaded: number;
  /** Not greater than 0 while the engine does not know the size. */
  total: number;
}
export interface DownloadComplete extends DownloadBase {
  type: "download.complete";
}
export interface DownloadCancelled extends DownloadBase {
  type: "download.cancelled";
}
export interface DownloadError extends DownloadBase {
  type: "download.error";
  message: string | undefined;
  /** "operation_busy", "dictation_active", "download_failed" or another code. */
  reason: string | undefined;
  /** Whether the engine restored the previous settings after the failure. */
  restored: boolean | undefined;
}
export type DownloadEvent = DownloadProgress | DownloadComplete | DownloadCancelled | DownloadError;

export function isDownloadMessage(message: SocketMessage): message is DownloadMessage {
  return (DOWNLOAD_MESSAGE_TYPES as readonly string[]).includes(message.type);
}

const optionalString = (value: unknown) => (typeof value === "string" ? value : undefined);

/**
 * The download message with its members checked: null when it is no
 * download message, carries a `kind` that is not text, or a progress without
 * finite byte counts. Optional members of the wrong type read as absent.
 */
export function readDownloadMessage(message: SocketMessage): DownloadEvent | null {
  if (!isDownloadMessage(message)) return null;
  const hasKind = Object.hasOwn(message, "kind");
  if (hasKind && typeof message.kind !== "string") return null;
  const base: DownloadBase = { kind: hasKind ? (message.kind as string) : undefined, engine: optionalString(message.engine) };
  switch (message.type) {
    case "download.progress": {
      const { downloaded, total } = message;
      if (typeof downloaded !== "number" || !Number.isFinite(downloaded)) return null;
      if (typeof total !== "number" || !Number.isFinite(total)) return null;
      return { type: message.type, ...base, downloaded, total };
    }
    case "download.error":
      return {
        type: message.type,
        ...base,
        message: optionalString(message.message),
        reason: optionalString(message.reason),
        restored: typeof message.restored === "boolean" ? message.restored : undefined,
      };
    default:
      return { type: message.type, ...base };
  }
}

/**
 * Subscribes a handler to the download messages of one kind: those whose
 * `kind` equals the given kind, or, without a kind, those that carry no
 * `kind` member at all (a `kind` of null is withheld as well). Returns the
 * unsubscribe operation.
 */
export function subscribeDownloads(
  subscribe: SubscribeMessages,
  handler: (message: DownloadMessage) => void,
  kind?: DownloadKind | string,
): () => void {
  const listener: SocketListener = (message) => {
    if (!isDownloadMessage(message)) return;
    const matches = kind === undefined ? !Object.hasOwn(message, "kind") : message.kind === kind;
    if (matches) handler(message);
  };
  return subscribe(listener, DOWNLOAD_MESSAGE_TYPES);
}
