// The HUD's model of the running dictation: the pure reducer that turns the
// engine's socket messages into one DictationState, and the pure choice of
// what the HUD shows now (derivePresentation). No timers, no DOM.
import type { DictationOrigin, DictationPhase } from "../../../foundation/messages/dictation";
import { DICTATION_ORIGINS, isDictationPhase } from "../../../foundation/messages/dictation";
import type { SocketMessage } from "../../../foundation/validation/validate";

export type { DictationOrigin, DictationPhase };

/**
 * The phase of a "dictation.state" that is none of the three: kept as a
 * phase of its own, which is not idle and has no rank (it never loses and
 * never wins the ordering test), so the HUD still follows the dictation.
 */
export const UNLISTED_PHASE = "unlisted";
export type HudDictationPhase = DictationPhase | typeof UNLISTED_PHASE;

export interface PreviewRecord {
  revision: number;
  /** Normalised text (normalizePreviewText). */
  text: string;
  stableCharCount: number;
  mutableStartCharCount: number;
  /** As sent; kept, not interpreted. */
  freeze: unknown;
}

export interface DictationProfile {
  profileId: string;
  name: string;
  icon: string | null;
}

export interface DictationState {
  authoritative: boolean;
  recordingId: number | null;
  origin: DictationOrigin | null;
  phase: HudDictationPhase;
  hudEnabled: boolean;
  previewEnabled: boolean;
  screenReaderDetected: boolean;
  preview: PreviewRecord | null;
  previewRevealed: boolean;
  composeGeneration: number | null;
  composePreview: boolean;
  profile: DictationProfile | null;
}

export const INITIAL_DICTATION_STATE: DictationState = Object.freeze({
  authoritative: false,
  recordingId: null,
  origin: null,
  phase: "idle",
  hudEnabled: true,
  previewEnabled: false,
  screenReaderDetected: false,
  preview: null,
  previewRevealed: false,
  composeGeneration: null,
  composePreview: false,
  profile: null,
});

export const PHASE_RANK: Readonly<Record<DictationPhase, number>> = Object.freeze({
  recording: 1,
  processing: 2,
  idle: 3,
});

/** Whether a phase ranks below another of the same recording; an unlisted phase on either side never does. */
function ranksBelow(phase: HudDictationPhase, stored: HudDictationPhase): boolean {
  return phase !== UNLISTED_PHASE && stored !== UNLISTED_PHASE && PHASE_RANK[phase] < PHASE_RANK[stored];
}

// ---- Events as the reducer takes them (already read from the socket) ----

export interface LifecycleEvent {
  recording_id: number;
  phase: HudDictationPhase;
  origin: DictationOrigin | null;
  hud_enabled: boolean;
  preview_enabled: boolean;
  screen_reader_detected: boolean;
}

export interface PreviewEvent {
  recording_id: number;
  presentation_version: number;
  revision: number;
  text: string;
  stable_char_count: number;
  mutable_start_char_count: number;
  freeze: unknown;
  /** "agent.compose.preview" only. */
  generation?: number;
}

export interface ProfileEvent {
  recording_id: number;
  profile_id: string;
  name: string;
  icon: string | null;
}

export interface ComposeStateEvent {
  state: string;
  recording_id: number | null;
  generation: number;
}

export type DictationAction =
  /**
   * `newRun`: the first "dictation.state" on a new socket connection. The
   * engine may have been restarted meanwhile, and a new engine counts its
   * recording ids from 1 again, so the order of ids starts afresh.
   */
  | { type: "lifecycle"; event: LifecycleEvent; newRun?: boolean }
  | { type: "enhancement.profile"; event: ProfileEvent }
  | { type: "compose.state"; event: ComposeStateEvent }
  | { type: "preview"; event: PreviewEvent }
  | { type: "compose.preview"; event: PreviewEvent }
  | { type: "legacy.recording"; recording: boolean; screenReaderDetected: boolean }
  | { type: "legacy.transcribing.done" };

/** Trimmed, every run of white space replaced by one space. */
export function normalizePreviewText(text: string): string {
  return text.replace(/\s+/gu, " ").trim();
}

function codePointLength(text: string): number {
  let n = 0;
  for (const _ of text) n++;
  return n;
}

function truncatedCount(value: number): number {
  return Number.isFinite(value) ? Math.trunc(value) : 0;
}

function acceptPreview(state: DictationState, event: PreviewEvent, compose: boolean): DictationState {
  if (!state.authoritative || state.phase !== "recording") return state;
  if (event.presentation_version !== 1 || event.recording_id !== state.recordingId) return state;
  if (!state.hudEnabled || state.screenReaderDetected) return state;
  if (compose ? event.generation !== state.composeGeneration || state.composeGeneration === null : !state.previewEnabled) {
    return state;
  }
  if (state.preview && !(event.revision > state.preview.revision)) return state;
  const text = normalizePreviewText(event.text);
  const length = codePointLength(text);
  const stable = Math.min(Math.max(truncatedCount(event.stable_char_count), 0), length);
  const mutableStart = Math.max(Math.min(truncatedCount(event.mutable_start_char_count), length), stable);
  return {
    ...state,
    preview: { revision: event.revision, text, stableCharCount: stable, mutableStartCharCount: mutableStart, freeze: event.freeze },
    previewRevealed: state.previewRevealed || text !== "",
    composePreview: state.composePreview || compose,
  };
}

/** Returns the same object when the action is rejected. */
export function dictationReducer(state: DictationState, action: DictationAction): DictationState {
  switch (action.type) {
    case "lifecycle": {
      const e = action.event;
      // Ids and phases are ordered within one run of the engine; the first
      // message of a run is taken whatever its id, as a recording of its own.
      const newRun = action.newRun === true;
      if (!newRun && state.recordingId !== null && e.recording_id < state.recordingId) return state;
      if (!newRun && e.recording_id === state.recordingId && state.authoritative && ranksBelow(e.phase, state.phase)) return state;
      const newRecording = newRun || e.recording_id !== state.recordingId;
      const next: DictationState = {
        ...state,
        authoritative: true,
        recordingId: e.recording_id,
        origin: e.origin,
        phase: e.phase,
        hudEnabled: e.hud_enabled,
        previewEnabled: e.preview_enabled,
        screenReaderDetected: e.screen_reader_detected,
      };
      if (e.phase === "idle" || newRecording) {
        next.preview = null;
        next.composeGeneration = null;
        next.profile = null;
        next.previewRevealed = false;
        next.composePreview = false;
      }
      return next;
    }
    case "enhancement.profile": {
      const e = action.event;
      if (!state.authoritative || state.recordingId === null || e.recording_id !== state.recordingId) return state;
      if (state.phase === "idle") return state;
      return { ...state, profile: { profileId: e.profile_id, name: e.name, icon: e.icon } };
    }
    case "compose.state": {
      const e = action.event;
      if (e.state === "recording") {
        if (state.phase !== "recording" || e.recording_id !== state.recordingId) return state;
        if (state.composeGeneration !== null && e.generation < state.composeGeneration) return state;
        if (state.composeGeneration === e.generation) return state;
        return { ...state, composeGeneration: e.generation };
      }
      if (state.composeGeneration !== null && e.generation === state.composeGeneration) {
        return { ...state, composeGeneration: null };
      }
      return state;
    }
    case "preview":
      return acceptPreview(state, action.event, false);
    case "compose.preview":
      return acceptPreview(state, action.event, true);
    case "legacy.recording": {
      if (state.authoritative) return state;
      if (action.recording) return { ...state, phase: "recording", screenReaderDetected: action.screenReaderDetected };
      if (state.phase === "processing") return state;
      return { ...state, phase: "processing" };
    }
    case "legacy.transcribing.done": {
      if (state.authoritative || state.phase !== "processing") return state;
      return { ...state, phase: "idle", screenReaderDetected: false };
    }
  }
}

// ---- Reading the socket messages the reducer takes ----

const isNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const isInteger = (v: unknown): v is number => typeof v === "number" && Number.isSafeInteger(v);

/**
 * "dictation.state" for the reducer. A recording id that is not a
 * non-negative integer is refused (such a frame would replace the dictation
 * the HUD follows with one it cannot order); a phase outside the three is
 * taken as the unlisted phase.
 */
export function readLifecycleEvent(m: SocketMessage): LifecycleEvent | null {
  if (m.type !== "dictation.state") return null;
  if (!isInteger(m.recording_id) || m.recording_id < 0) return null;
  if (typeof m.hud_enabled !== "boolean" || typeof m.preview_enabled !== "boolean") return null;
  if (typeof m.screen_reader_detected !== "boolean") return null;
  return {
    recording_id: m.recording_id,
    phase: isDictationPhase(m.phase) ? m.phase : UNLISTED_PHASE,
    origin: (DICTATION_ORIGINS as readonly unknown[]).includes(m.origin) ? (m.origin as DictationOrigin) : null,
    hud_enabled: m.hud_enabled,
    preview_enabled: m.preview_enabled,
    screen_reader_detected: m.screen_reader_detected,
  };
}

/** "transcription.preview" or "agent.compose.preview". */
export function readPreviewEvent(m: SocketMessage): PreviewEvent | null {
  if (m.type !== "transcription.preview" && m.type !== "agent.compose.preview") return null;
  if (!isInteger(m.recording_id) || !isInteger(m.revision) || typeof m.text !== "string") return null;
  if (!isNumber(m.presentation_version) || !isNumber(m.stable_char_count) || !isNumber(m.mutable_start_char_count)) {
    return null;
  }
  const event: PreviewEvent = {
    recording_id: m.recording_id,
    presentation_version: m.presentation_version,
    revision: m.revision,
    text: m.text,
    stable_char_count: m.stable_char_count,
    mutable_start_char_count: m.mutable_start_char_count,
    freeze: m.freeze,
  };
  if (m.type === "agent.compose.preview") {
    if (!isInteger(m.generation)) return null;
    event.generation = m.generation;
  }
  return event;
}

export function readProfileEvent(m: SocketMessage): ProfileEvent | null {
  if (m.type !== "enhancement.profile") return null;
  if (!isInteger(m.recording_id) || typeof m.profile_id !== "string" || typeof m.name !== "string") return null;
  return { recording_id: m.recording_id, profile_id: m.profile_id, name: m.name, icon: typeof m.icon === "string" ? m.icon : null };
}

export function readComposeStateEvent(m: SocketMessage): ComposeStateEvent | null {
  if (m.type !== "agent.compose.state" || typeof m.state !== "string" || !isInteger(m.generation)) return null;
  return { state: m.state, recording_id: isInteger(m.recording_id) ? m.recording_id : null, generation: m.generation };
}

/** "audio.levels": both members finite numbers, else nothing (the last level stays). */
export function readAudioLevels(m: SocketMessage): { rms: number; peak: number } | null {
  if (m.type !== "audio.levels" || !isNumber(m.rms) || !isNumber(m.peak)) return null;
  return { rms: m.rms, peak: m.peak };
}

// ---- Notices ----

export const ENHANCEMENT_PROVIDERS = ["gemini", "openai", "anthropic", "ollama", "local", "custom"] as const;
export type EnhancementProvider = (typeof ENHANCEMENT_PROVIDERS)[number];

/** The provider of an enhancement notice; absent or unknown names count as "custom". */
export function readProvider(value: unknown): EnhancementProvider {
  return (ENHANCEMENT_PROVIDERS as readonly unknown[]).includes(value) ? (value as EnhancementProvider) : "custom";
}

export type OutcomeNoticeState = "blocked" | "pin_failed" | "enhance_timeout" | "enhance_error";

export interface OutcomeNotice {
  state: OutcomeNoticeState;
  generation: number;
  reason?: string | null;
  provider?: EnhancementProvider;
}

export type PinVariant = "pinned" | "unpinned" | "routed";

export interface PinNotice {
  variant: PinVariant;
  generation: number;
}

// ---- Presentation ----

export type PillState = HudDictationPhase | "permission" | OutcomeNoticeState;

export type HudPresentation =
  | { mode: "hidden" }
  | {
      mode: "pill";
      state: PillState;
      pin: PinVariant | null;
      blockedReason?: string | null;
      timeoutProvider?: EnhancementProvider;
      errorProvider?: EnhancementProvider;
    }
  | { mode: "preview"; phase: HudDictationPhase }
  | { mode: "control"; state: "arming" }
  | { mode: "question" }
  | { mode: "question_pill" }
  | { mode: "panel" };

export type HudPresentationMode = HudPresentation["mode"];

/**
 * What the agent side contributes to the HUD's choice. The agent side fills
 * it in once it has loaded (with the first agent message); until then the HUD
 * passes NO_AGENT_INPUTS.
 */
export interface AgentPresentationInputs {
  /** The newest pending permission interaction. */
  permissionAttention: { state: "permission" } | null;
  /** The active question after filtering, with its compose generation. */
  activeQuestion: { composeGeneration: number | null } | null;
  /** The response queue's active record. */
  activeResponse: { composeGeneration: number | null } | null;
  questionExpanded: boolean;
  /** A completion is shown, held after sending, or the response is expanded. */
  responsePresent: boolean;
  selectedSessionComposeGeneration: number | null;
}

export const NO_AGENT_INPUTS: AgentPresentationInputs = Object.freeze({
  permissionAttention: null,
  activeQuestion: null,
  activeResponse: null,
  questionExpanded: false,
  responsePresent: false,
  selectedSessionComposeGeneration: null,
});

export interface PresentationInput {
  dictation: DictationState;
  outcomeNotice: OutcomeNotice | null;
  pinNotice: PinNotice | null;
  agent: AgentPresentationInputs;
  /** `screenReaderStatus` is true or unset. */
  screenReaderNotFalse: boolean;
  startPending: boolean;
  finishHold: boolean;
  recordingControlVisible: boolean;
  legacyArmingShown: boolean;
}

function belongsToAgentCard(d: DictationState, a: AgentPresentationInputs): boolean {
  const g = d.composeGeneration;
  if (g === null) return false;
  return (
    (a.activeQuestion?.composeGeneration != null && a.activeQuestion.composeGeneration === g) ||
    (a.activeResponse?.composeGeneration != null && a.activeResponse.composeGeneration === g) ||
    (a.selectedSessionComposeGeneration !== null && a.selectedSessionComposeGeneration === g)
  );
}

/** The one thing the HUD shows now; first matching rule wins. */
export function derivePresentation(input: PresentationInput): HudPresentation {
  const d = input.dictation;
  const a = input.agent;
  if (d.phase !== "idle" && !belongsToAgentCard(d, a)) {
    if (!d.hudEnabled || d.screenReaderDetected) return { mode: "hidden" };
    if (d.previewEnabled) return { mode: "preview", phase: d.phase };
    if (d.composePreview && (d.phase === "recording" || d.previewRevealed)) return { mode: "preview", phase: d.phase };
    return { mode: "pill", state: d.phase, pin: null };
  }
  if (a.activeQuestion) return { mode: a.questionExpanded ? "question" : "question_pill" };
  const notice = input.outcomeNotice;
  if (notice) {
    return {
      mode: "pill",
      state: notice.state,
      pin: null,
      blockedReason: notice.reason ?? null,
      ...(notice.provider !== undefined ? { timeoutProvider: notice.provider, errorProvider: notice.provider } : {}),
    };
  }
  if (input.legacyArmingShown && d.hudEnabled && !input.screenReaderNotFalse) {
    return { mode: "pill", state: "processing", pin: null };
  }
  if (input.finishHold && d.hudEnabled && !d.screenReaderDetected) return { mode: "pill", state: "processing", pin: null };
  if (input.startPending && input.recordingControlVisible && !input.screenReaderNotFalse) {
    return { mode: "control", state: "arming" };
  }
  if (a.permissionAttention) return { mode: "pill", state: "permission", pin: null };
  if (a.responsePresent) return { mode: "panel" };
  if (input.pinNotice) return { mode: "pill", state: "idle", pin: input.pinNotice.variant };
  return { mode: "hidden" };
}

/** Whether an outcome notice is on screen in this presentation. */
export function outcomeNoticeOnScreen(p: HudPresentation, notice: OutcomeNotice | null): boolean {
  return notice !== null && p.mode === "pill" && p.state === notice.state;
}

export function pinNoticeOnScreen(p: HudPresentation, notice: PinNotice | null): boolean {
  return notice !== null && p.mode === "pill" && p.pin === notice.variant;
}

/** A HUD-origin dictation is under way. */
export function isHudOriginActive(d: DictationState): boolean {
  return d.authoritative && d.origin === "hud" && d.phase !== "idle";
}

export function isHudOriginRecording(d: DictationState): boolean {
  return d.authoritative && d.origin === "hud" && d.phase === "recording";
}
