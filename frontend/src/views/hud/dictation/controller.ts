// The HUD root's dictation state with its timers: the reducer's state, the
// notices and their lifetimes, the dictation command in flight, the finish
// hold, the legacy arming indicator, the screen-reader status and the
// recording control's wish, and the presentation derived from all of them.
// Framework-free: the HUD's hooks feed it socket messages and window events
// and read its snapshot as an external store.
import type { SocketMessage } from "../../../foundation/validation/validate";
import { readArming, readRecording, readRecordingBlocked, readTranscribing } from "../../../foundation/messages/dictation";
import {
  BLOCKED_NOTICE_MS,
  ENHANCE_TIMEOUT_MS,
  HUD_FINISH_PROCESSING_MIN_MS,
  LEGACY_ARMING_DELAY_MS,
  PENDING_COMMAND_LIMIT_MS,
  PIN_FAILED_NOTICE_MS,
  PIN_NOTICE_MS,
} from "../../../overlay/timing";
import type { HudDictationCommand } from "../../../overlay/commands";
import {
  INITIAL_DICTATION_STATE,
  NO_AGENT_INPUTS,
  derivePresentation,
  dictationReducer,
  outcomeNoticeOnScreen,
  pinNoticeOnScreen,
  readAudioLevels,
  readComposeStateEvent,
  readLifecycleEvent,
  readPreviewEvent,
  readProfileEvent,
  readProvider,
  type AgentPresentationInputs,
  type DictationAction,
  type DictationState,
  type HudPresentation,
  type OutcomeNotice,
  type PinNotice,
} from "./model";

export interface HudDictationSnapshot {
  dictation: DictationState;
  outcomeNotice: OutcomeNotice | null;
  pinNotice: PinNotice | null;
  pendingCommand: HudDictationCommand | null;
  finishHold: boolean;
  legacyArmingShown: boolean;
  /** null while unset. */
  screenReaderStatus: boolean | null;
  recordingControlVisible: boolean;
  connected: boolean;
  agent: AgentPresentationInputs;
  presentation: HudPresentation;
}

export interface AudioLevel {
  rms: number;
  peak: number;
}

export interface ControllerOptions {
  /** Sends a dictation command to the engine. */
  post(command: HudDictationCommand): Promise<unknown>;
  recordingControlVisible?: boolean;
  screenReaderStatus?: boolean | null;
  now?: () => number;
}

const OUTCOME_LIFETIME_MS: Readonly<Record<OutcomeNotice["state"], number>> = {
  blocked: BLOCKED_NOTICE_MS,
  pin_failed: PIN_FAILED_NOTICE_MS,
  enhance_timeout: ENHANCE_TIMEOUT_MS,
  enhance_error: ENHANCE_TIMEOUT_MS,
};

/**
 * A notice's time on screen: it runs only while the notice is shown, keeps
 * what is left when the notice is covered, and starts afresh for a new
 * generation. At the end it reports the generation it ran for.
 */
class NoticeLifetime {
  private generation: number | null = null;
  private remaining = 0;
  private runningSince: number | null = null;
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor(
    private readonly now: () => number,
    private readonly expire: (generation: number) => void,
  ) {}

  update(generation: number | null, lifetime: number, onScreen: boolean): void {
    if (generation === null) {
      this.stop();
      this.generation = null;
      return;
    }
    if (generation !== this.generation) {
      this.stop();
      this.generation = generation;
      this.remaining = lifetime;
    }
    if (onScreen && this.runningSince === null) {
      this.runningSince = this.now();
      const gen = generation;
      this.timer = setTimeout(() => {
        this.timer = undefined;
        this.runningSince = null;
        this.remaining = 0;
        this.expire(gen);
      }, Math.max(0, this.remaining));
    } else if (!onScreen && this.runningSince !== null) {
      this.remaining -= this.now() - this.runningSince;
      this.stop();
    }
  }

  private stop(): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
    this.runningSince = null;
  }

  dispose(): void {
    this.stop();
  }
}

/** The socket messages the dictation side takes. */
export const HUD_DICTATION_MESSAGE_TYPES = [
  "dictation.state",
  "state.arming",
  "state.recording",
  "state.transcribing",
  "recording.blocked",
  "transcription.preview",
  "agent.compose.preview",
  "agent.compose.state",
  "enhancement.profile",
  "audio.levels",
  "enhancement.timeout",
  "enhancement.error",
  "pin.failed",
  "pin.toggled",
  "pin.routed",
] as const;

export class HudDictationController {
  private state: HudDictationSnapshot;
  private readonly listeners = new Set<() => void>();
  private readonly now: () => number;
  private outcomeGeneration = 0;
  private pinGeneration = 0;
  private readonly outcomeLifetime: NoticeLifetime;
  private readonly pinLifetime: NoticeLifetime;
  private pendingTimer: ReturnType<typeof setTimeout> | undefined;
  private finishTimer: ReturnType<typeof setTimeout> | undefined;
  private armingTimer: ReturnType<typeof setTimeout> | undefined;
  private disposed = false;
  /**
   * The socket has been closed since the last "dictation.state": the next
   * one comes from a new connection, perhaps from a restarted engine.
   */
  private newRun = false;
  /** The latest "audio.levels"; read by the meters at each tick, never a reason to re-render. */
  readonly level: AudioLevel = { rms: 0, peak: 0 };

  constructor(private readonly options: ControllerOptions) {
    this.now = options.now ?? (() => Date.now());
    this.outcomeLifetime = new NoticeLifetime(this.now, (gen) => {
      if (this.state.outcomeNotice?.generation === gen) this.set({ outcomeNotice: null });
    });
    this.pinLifetime = new NoticeLifetime(this.now, (gen) => {
      if (this.state.pinNotice?.generation === gen) this.set({ pinNotice: null });
    });
    const base = {
      dictation: INITIAL_DICTATION_STATE,
      outcomeNotice: null,
      pinNotice: null,
      pendingCommand: null,
      finishHold: false,
      legacyArmingShown: false,
      screenReaderStatus: options.screenReaderStatus ?? null,
      recordingControlVisible: options.recordingControlVisible ?? false,
      connected: false,
      agent: NO_AGENT_INPUTS,
    };
    this.state = { ...base, presentation: presentationOf(base) };
  }

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly getSnapshot = (): HudDictationSnapshot => this.state;

  /** Takes inputs again after dispose (a view mounted a second time). */
  resume(): void {
    this.disposed = false;
  }

  dispose(): void {
    this.disposed = true;
    this.outcomeLifetime.dispose();
    this.pinLifetime.dispose();
    for (const t of [this.pendingTimer, this.finishTimer, this.armingTimer]) if (t !== undefined) clearTimeout(t);
    this.pendingTimer = this.finishTimer = this.armingTimer = undefined;
  }

  // ---- Inputs ----

  handleMessage(m: SocketMessage): void {
    if (this.disposed) return;
    switch (m.type) {
      case "dictation.state": {
        const event = readLifecycleEvent(m);
        if (!event) return;
        if (event.phase === "recording") this.recordingStarts();
        const newRun = this.newRun;
        this.newRun = false;
        this.dispatch({ type: "lifecycle", event, newRun });
        return;
      }
      case "state.arming": {
        const arming = readArming(m);
        if (!arming) return;
        this.cancelLegacyArming();
        if (arming.active && arming.hud_enabled && !arming.screen_reader_detected) {
          this.armingTimer = setTimeout(() => {
            this.armingTimer = undefined;
            this.set({ legacyArmingShown: true });
          }, LEGACY_ARMING_DELAY_MS);
        }
        return;
      }
      case "state.recording": {
        const rec = readRecording(m);
        if (!rec) return;
        if (rec.recording) this.recordingStarts();
        this.dispatch({ type: "legacy.recording", recording: rec.recording, screenReaderDetected: rec.screen_reader_detected });
        return;
      }
      case "state.transcribing": {
        const t = readTranscribing(m);
        if (t && !t.active) this.dispatch({ type: "legacy.transcribing.done" });
        return;
      }
      case "recording.blocked": {
        const blocked = readRecordingBlocked(m);
        if (!blocked) return;
        this.set({ outcomeNotice: { state: "blocked", generation: ++this.outcomeGeneration, reason: blocked.reason } });
        return;
      }
      case "transcription.preview":
      case "agent.compose.preview": {
        const event = readPreviewEvent(m);
        if (event) this.dispatch({ type: m.type === "transcription.preview" ? "preview" : "compose.preview", event });
        return;
      }
      case "agent.compose.state": {
        const event = readComposeStateEvent(m);
        if (event) this.dispatch({ type: "compose.state", event });
        return;
      }
      case "enhancement.profile": {
        const event = readProfileEvent(m);
        if (event) this.dispatch({ type: "enhancement.profile", event });
        return;
      }
      case "audio.levels": {
        const level = readAudioLevels(m);
        if (level) Object.assign(this.level, level);
        return;
      }
      case "enhancement.timeout":
      case "enhancement.error": {
        const generation = ++this.outcomeGeneration;
        if (this.state.outcomeNotice?.state === "pin_failed") return;
        const state = m.type === "enhancement.timeout" ? "enhance_timeout" : "enhance_error";
        this.set({ outcomeNotice: { state, generation, provider: readProvider(m.provider) } });
        return;
      }
      case "pin.failed":
        this.set({ outcomeNotice: { state: "pin_failed", generation: ++this.outcomeGeneration } });
        return;
      case "pin.toggled":
        this.set({ pinNotice: { variant: m.pinned === true ? "pinned" : "unpinned", generation: ++this.pinGeneration } });
        return;
      case "pin.routed":
        this.set({ pinNotice: { variant: "routed", generation: ++this.pinGeneration } });
        return;
      default:
        return;
    }
  }

  setConnected(connected: boolean): void {
    if (connected === this.state.connected) return;
    if (!connected) this.newRun = true;
    this.set(connected ? { connected } : { connected, ...this.pendingCleared() });
  }

  setRecordingControlVisible(visible: boolean): void {
    if (visible === this.state.recordingControlVisible) return;
    this.set({ recordingControlVisible: visible, ...this.startDroppedUnless(visible, this.state.screenReaderStatus) });
  }

  /** A screen-reader status from storage, the framework event, the poll or the settled dictation. */
  setScreenReaderStatus(active: boolean): void {
    if (active === this.state.screenReaderStatus) return;
    this.set({ screenReaderStatus: active, ...this.startDroppedUnless(this.state.recordingControlVisible, active) });
  }

  setAgentInputs(agent: AgentPresentationInputs): void {
    if (agent !== this.state.agent) this.set({ agent });
  }

  /** The recording control's "recording-control-start-pending" event. */
  handleStartPendingEvent(pending: unknown): void {
    if (typeof pending !== "boolean") return;
    const current = this.state.pendingCommand;
    if (!pending) {
      if (current === "start") this.set(this.pendingCleared());
      return;
    }
    if (current !== null && current !== "start") return;
    if (this.state.recordingControlVisible && this.state.screenReaderStatus === false) {
      this.clearFinishHold();
      this.set({ ...this.pendingSet("start"), finishHold: false });
    } else if (current === "start") {
      this.set(this.pendingCleared());
    }
  }

  /**
   * The HUD's own Cancel or Finish: honoured only for a HUD-origin dictation
   * that records, while connected and with nothing pending. True when sent.
   */
  requestCommand(command: "cancel" | "complete"): boolean {
    const d = this.state.dictation;
    if (!(d.authoritative && d.origin === "hud" && d.phase === "recording")) return false;
    if (!this.state.connected || this.state.pendingCommand !== null) return false;
    let patch: Partial<HudDictationSnapshot> = this.pendingSet(command);
    this.clearFinishHold();
    if (command === "complete") {
      this.startFinishTimer();
      patch = { ...patch, finishHold: true };
    } else {
      patch = { ...patch, finishHold: false };
    }
    this.set(patch);
    this.options.post(command).catch(() => {
      if (!this.disposed && this.state.pendingCommand === command) this.set(this.pendingCleared());
    });
    return true;
  }

  // ---- Internals ----

  private recordingStarts(): void {
    this.cancelLegacyArming();
    if (this.state.legacyArmingShown || this.state.pinNotice) this.set({ legacyArmingShown: false, pinNotice: null });
  }

  private cancelLegacyArming(): void {
    if (this.armingTimer !== undefined) clearTimeout(this.armingTimer);
    this.armingTimer = undefined;
    if (this.state.legacyArmingShown) this.set({ legacyArmingShown: false });
  }

  private dispatch(action: DictationAction): void {
    const before = this.state.dictation;
    const after = dictationReducer(before, action);
    if (after === before) return;
    let patch: Partial<HudDictationSnapshot> = { dictation: after };
    const moved = after.origin !== before.origin || after.phase !== before.phase || after.recordingId !== before.recordingId;
    if (moved && after.origin === "hud") {
      const pending = this.state.pendingCommand;
      if (
        (pending === "start" && after.recordingId !== null && after.recordingId > 0) ||
        (pending === "complete" && after.phase !== "recording") ||
        (pending === "cancel" && after.phase === "idle")
      ) {
        patch = { ...patch, ...this.pendingCleared() };
      }
    }
    if (
      moved &&
      this.state.finishHold &&
      after.origin === "hud" &&
      after.phase === "processing" &&
      !(before.origin === "hud" && before.phase === "processing")
    ) {
      this.startFinishTimer();
    }
    if (after.authoritative && after.phase === "idle" && after.screenReaderDetected !== this.state.screenReaderStatus) {
      patch = {
        ...patch,
        screenReaderStatus: after.screenReaderDetected,
        ...this.startDroppedUnless(this.state.recordingControlVisible, after.screenReaderDetected),
      };
    }
    this.set(patch);
  }

  private startFinishTimer(): void {
    if (this.finishTimer !== undefined) clearTimeout(this.finishTimer);
    this.finishTimer = setTimeout(() => {
      this.finishTimer = undefined;
      this.set({ finishHold: false });
    }, HUD_FINISH_PROCESSING_MIN_MS);
  }

  private clearFinishHold(): void {
    if (this.finishTimer !== undefined) clearTimeout(this.finishTimer);
    this.finishTimer = undefined;
  }

  private pendingSet(command: HudDictationCommand): Partial<HudDictationSnapshot> {
    if (this.pendingTimer !== undefined) clearTimeout(this.pendingTimer);
    this.pendingTimer = setTimeout(() => {
      this.pendingTimer = undefined;
      if (this.state.pendingCommand !== null) this.set({ pendingCommand: null });
    }, PENDING_COMMAND_LIMIT_MS);
    return { pendingCommand: command };
  }

  private pendingCleared(): Partial<HudDictationSnapshot> {
    if (this.pendingTimer !== undefined) clearTimeout(this.pendingTimer);
    this.pendingTimer = undefined;
    return { pendingCommand: null };
  }

  /** A pending start holds only while the control is wanted and the screen reader is known off. */
  private startDroppedUnless(controlVisible: boolean, screenReader: boolean | null): Partial<HudDictationSnapshot> {
    if (this.state.pendingCommand === "start" && !(controlVisible && screenReader === false)) return this.pendingCleared();
    return {};
  }

  private set(patch: Partial<HudDictationSnapshot>): void {
    if (this.disposed) return;
    const merged = { ...this.state, ...patch };
    const next: HudDictationSnapshot = { ...merged, presentation: presentationOf(merged) };
    if (samePresentation(next.presentation, this.state.presentation)) next.presentation = this.state.presentation;
    this.state = next;
    const outcome = next.outcomeNotice;
    this.outcomeLifetime.update(
      outcome?.generation ?? null,
      outcome ? OUTCOME_LIFETIME_MS[outcome.state] : 0,
      outcomeNoticeOnScreen(next.presentation, outcome),
    );
    const pin = next.pinNotice;
    this.pinLifetime.update(pin?.generation ?? null, pin ? PIN_NOTICE_MS[pin.variant] : 0, pinNoticeOnScreen(next.presentation, pin));
    for (const l of [...this.listeners]) l();
  }
}

function presentationOf(s: Omit<HudDictationSnapshot, "presentation">): HudPresentation {
  return derivePresentation({
    dictation: s.dictation,
    outcomeNotice: s.outcomeNotice,
    pinNotice: s.pinNotice,
    agent: s.agent,
    screenReaderNotFalse: s.screenReaderStatus !== false,
    startPending: s.pendingCommand === "start",
    finishHold: s.finishHold,
    recordingControlVisible: s.recordingControlVisible,
    legacyArmingShown: s.legacyArmingShown,
  });
}

function samePresentation(a: HudPresentation, b: HudPresentation): boolean {
  if (a === b) return true;
  const ka = Object.keys(a) as Array<keyof HudPresentation>;
  const kb = Object.keys(b);
  return ka.length === kb.length && ka.every((k) => (a as Record<string, unknown>)[k] === (b as Record<string, unknown>)[k]);
}
