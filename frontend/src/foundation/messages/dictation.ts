// The engine's dictation lifecycle messages. They pass the event socket
// without a schema, so each reader checks the members it returns: null means
// the message lacks a member its type needs.
import type { SocketMessage } from "../validation/validate";

export const DICTATION_PHASES = ["recording", "processing", "idle"] as const;
export const DICTATION_ORIGINS = ["hud", "push_to_talk", "toggle"] as const;
export type DictationPhase = (typeof DICTATION_PHASES)[number];
export type DictationOrigin = (typeof DICTATION_ORIGINS)[number];

/** "dictation.state": the lifecycle of one dictation. */
export interface DictationStateMessage {
  type: "dictation.state";
  /** One per dictation; a later dictation carries a larger id. */
  recording_id: number;
  /** Normally one of DICTATION_PHASES; other values are passed on as sent. */
  phase: string;
  /** How the dictation was started; null for a value that is none of the known origins. */
  origin: DictationOrigin | null;
  hud_enabled: boolean;
  preview_enabled: boolean;
  screen_reader_detected: boolean;
}

/** "state.arming": the engine prepares to record. */
export interface ArmingMessage {
  type: "state.arming";
  active: boolean;
  /** Absent counts as true. */
  hud_enabled: boolean;
  /** Absent counts as false. */
  screen_reader_detected: boolean;
}

/** "state.recording": audio capture started or stopped. */
export interface RecordingMessage {
  type: "state.recording";
  recording: boolean;
  /** Absent counts as false. */
  screen_reader_detected: boolean;
}

/** "state.transcribing": text production started or finished. */
export interface TranscribingMessage {
  type: "state.transcribing";
  active: boolean;
}

/** "recording.blocked": the engine refused to start a recording. */
export interface RecordingBlockedMessage {
  type: "recording.blocked";
  /** "eula_acceptance_required" when the licence agreement must be accepted first; null when none was given. */
  reason: string | null;
}

export function isDictationPhase(value: unknown): value is DictationPhase {
  return (DICTATION_PHASES as readonly unknown[]).includes(value);
}

export function readDictationState(message: SocketMessage): DictationStateMessage | null {
  const m = message;
  if (m.type !== "dictation.state") return null;
  if (typeof m.recording_id !== "number" || !Number.isSafeInteger(m.recording_id)) return null;
  if (typeof m.phase !== "string") return null;
  if (typeof m.hud_enabled !== "boolean" || typeof m.preview_enabled !== "boolean") return null;
  if (typeof m.screen_reader_detected !== "boolean") return null;
  return {
    type: "dictation.state",
    recording_id: m.recording_id,
    phase: m.phase,
    origin: (DICTATION_ORIGINS as readonly unknown[]).includes(m.origin) ? (m.origin as DictationOrigin) : null,
    hud_enabled: m.hud_enabled,
    preview_enabled: m.preview_enabled,
    screen_reader_detected: m.screen_reader_detected,
  };
}

export function readArming(message: SocketMessage): ArmingMessage | null {
  if (message.type !== "state.arming" || typeof message.active !== "boolean") return null;
  return {
    type: "state.arming",
    active: message.active,
    hud_enabled: message.hud_enabled !== false,
    screen_reader_detected: message.screen_reader_detected === true,
  };
}

export function readRecording(message: SocketMessage): RecordingMessage | null {
  if (message.type !== "state.recording" || typeof message.recording !== "boolean") return null;
  return {
    type: "state.recording",
    recording: message.recording,
    screen_reader_detected: message.screen_reader_detected === true,
  };
}

export function readTranscribing(message: SocketMessage): TranscribingMessage | null {
  if (message.type !== "state.transcribing" || typeof message.active !== "boolean") return null;
  return { type: "state.transcribing", active: message.active };
}

export function readRecordingBlocked(message: SocketMessage): RecordingBlockedMessage | null {
  if (message.type !== "recording.blocked") return null;
  return { type: "recording.blocked", reason: typeof message.reason === "string" ? message.reason : null };
}
