// The set-up wizard's live test, without a DOM. It asks the engine to deliver
// replies with the wizard's reply modes, makes sure the voice is installed,
// then follows one real exchange with the person's own coding agent through
// the engine's socket messages: a message reaches the agent, the reply is
// heard or seen, an answer is dictated and sent. For Claude Code a practice
// question follows, answered with a number key in the HUD. A test that
// passes marks the agent as verified.
import type { EngineConfig, SpeechStatus } from "../../../../../foundation/api";
import { asValidatedAgentMessage, knownAgentKind } from "../../../../../foundation/agents";
import { DOWNLOAD_MESSAGE_TYPES, readDownloadMessage } from "../../../../../foundation/messages";
import type { SocketMessage } from "../../../../../foundation/validation";
import { PROVIDER_NAMES, isSpeechEngine, resolveSpeechEngine, type Provider, type SpeechEngine, type StatusText } from "../model";
import { TimerSet, type Timer } from "../timers";

export type Gate = "waiting" | "test" | null;
export type StartState = "none" | "queued" | "failed";
export type PreviewState = "pending" | "ready" | "failed";
export type QuestionState = "idle" | "waiting" | "done";
export type LineState = "pending" | "active" | "done";

export const NOTHING_YET_MS = 45_000;
export const GHOST_MS = 60_000;
export const NO_SOUND_MS = 20_000;
export const SECOND_ACT_MS = 1_600;
export const QUESTION_TIMEOUT_MS = 12_000;
export const QUEUED_RETRY_MS = 5_000;
export const FAILED_RETRY_MS = 15_000;
export const WAITING_REFRESH_MS = 4_000;

export interface LiveTestApi {
  previewAgentSpeakDelivery(modes: { show_summary_text: boolean; agent_speech_enabled: boolean }): Promise<{ ok?: boolean }>;
  askAgentSpeakTestQuestion(): Promise<{ ok?: boolean }>;
  teardownAgentSpeakSetup(): Promise<unknown>;
  getSpeechStatus(): Promise<SpeechStatus>;
  startSpeechDownload(engine: string): Promise<void>;
  updateConfig(patch: EngineConfig): Promise<EngineConfig>;
}

export interface LiveTestState {
  shownProvider: Provider | null;
  lockedProvider: Provider | null;
  checklistLength: 3 | 4;
  gate: Gate;
  localStatus: SpeechStatus | null;
  startState: StartState;
  /** A start request is on its way. */
  starting: boolean;
  /** A start was tried in this round. */
  attempted: boolean;
  progressSeen: boolean;
  preview: PreviewState;
  /** Checklist lines completed (0 to the checklist's length); it only grows. */
  progress: number;
  completionSeen: boolean;
  composeFinalSeen: boolean;
  questionSnapshotSeen: boolean;
  nothingYet: boolean;
  noSound: boolean;
  ghostTimeUp: boolean;
  secondAct: boolean;
  questionTried: boolean;
  asking: boolean;
  questionFailed: boolean;
  questionState: QuestionState;
  lastSnapshot: { completionId: string | null; generation: number | null; replyPhase: string | null };
  verified: "idle" | "writing" | "written" | "failed";
}

export const speechOnIn = (config: EngineConfig) => config.agent_speech_enabled !== false;
export const summariesOnIn = (config: EngineConfig) => config.agent_summary_text_enabled === true;

/** The engine the test needs: the configured one, else the one "auto" resolves to. */
export function requiredEngine(config: EngineConfig, status: SpeechStatus | null): SpeechEngine {
  return isSpeechEngine(config.agent_speech_engine) ? config.agent_speech_engine : resolveSpeechEngine(status);
}

/** "test" with speech off or the engine installed, else "waiting". */
export function gateFor(config: EngineConfig, status: SpeechStatus): "waiting" | "test" {
  if (!speechOnIn(config)) return "test";
  return status.engines?.[requiredEngine(config, status)]?.installed === true ? "test" : "waiting";
}

export function initialState(config: EngineConfig, provider: Provider | null, status: SpeechStatus | null): LiveTestState {
  return {
    shownProvider: provider,
    lockedProvider: provider,
    checklistLength: config.claude_reply_auto_submit === true ? 3 : 4,
    gate: status ? gateFor(config, status) : speechOnIn(config) ? null : "test",
    localStatus: status,
    startState: "none",
    starting: false,
    attempted: false,
    progressSeen: false,
    preview: "pending",
    progress: 0,
    completionSeen: false,
    composeFinalSeen: false,
    questionSnapshotSeen: false,
    nothingYet: false,
    noSound: false,
    ghostTimeUp: false,
    secondAct: false,
    questionTried: false,
    asking: false,
    questionFailed: false,
    questionState: "idle",
    lastSnapshot: { completionId: null, generation: null, replyPhase: null },
    verified: "idle",
  };
}

const providerForChecks = (s: LiveTestState): Provider => s.shownProvider ?? "codex";

/** What keeps the checklist from counting, first rule that applies. */
export function blockerOf(s: LiveTestState, config: EngineConfig): StatusText | null {
  const provider = providerForChecks(s);
  if (config[provider === "codex" ? "codex_hud_enabled" : "claude_hud_enabled"] !== true) {
    return { text: `${PROVIDER_NAMES[provider]} is no longer connected. Reconnect it in Configure.`, tone: "error" };
  }
  const source = config.agent_speech_summary_source;
  if (speechOnIn(config) && source !== undefined && source !== null && source !== "agent") {
    return {
      text: provider === "codex" ? "This test needs Codex's own summaries. Change it in Configure." : "This test needs Claude's own summaries. Change it in Configure.",
      tone: "error",
    };
  }
  if (s.preview === "failed") return { text: "Could not set up the test preview. Try reopening setup.", tone: "error" };
  if (s.preview === "pending") return { text: "Getting the test ready...", tone: "normal" };
  return null;
}

export function lineStates(s: LiveTestState, config: EngineConfig): LineState[] {
  const blocked = blockerOf(s, config) !== null;
  return Array.from({ length: s.checklistLength }, (_, i) => {
    const line = i + 1;
    if (blocked) return "pending";
    return line <= s.progress ? "done" : line === s.progress + 1 ? "active" : "pending";
  });
}

export const checklistComplete = (s: LiveTestState) => s.progress >= s.checklistLength;

export function firstActStatus(s: LiveTestState, config: EngineConfig): StatusText | null {
  const blocker = blockerOf(s, config);
  if (blocker) return blocker;
  if (s.nothingYet && s.progress === 0) {
    const text =
      s.shownProvider === "codex"
        ? "Nothing yet. If you just connected, run /hooks first."
        : s.shownProvider === "claude"
          ? "Nothing yet. If you just connected, run /reload-plugins first."
          : "Nothing yet. If you just connected, run /reload-plugins in Claude Code or /hooks in Codex.";
    return { text, tone: "attention" };
  }
  if (speechOnIn(config) && s.noSound && s.progress === 1) {
    return { text: "If you have not heard anything, check your output device and volume.", tone: "attention" };
  }
  if (checklistComplete(s)) return { text: "Checklist complete.", tone: "normal" };
  return null;
}

export type ExerciseState = "failed" | "done" | "running" | "blocked" | "ready";

export function exerciseState(s: LiveTestState, config: EngineConfig): ExerciseState {
  if (s.questionFailed) return "failed";
  if (s.questionState === "done") return "done";
  if (s.questionState === "waiting" || s.asking) return "running";
  if (blockerOf(s, config)) return "blocked";
  return "ready";
}

export function exerciseLabel(s: LiveTestState): string {
  if (s.questionFailed) return "Did not finish";
  return s.questionState === "idle" ? "Not started" : s.questionState === "waiting" ? "Waiting for your answer" : "Answered";
}

export function exerciseStatus(s: LiveTestState, config: EngineConfig): StatusText | null {
  const blocker = blockerOf(s, config);
  if (blocker) return blocker;
  if (s.questionFailed) return { text: "The question did not reach the HUD. Try it again.", tone: "error" };
  return null;
}

/** "Finish without testing" shows while the voice downloads, after 60 s without a full checklist, or while a tried question is unanswered. */
export function ghostVisible(s: LiveTestState): boolean {
  return s.gate === "waiting" || (s.ghostTimeUp && !checklistComplete(s)) || (s.questionTried && s.questionState !== "done");
}

/** The required engine counts as downloading. */
export function voiceDownloading(s: LiveTestState, config: EngineConfig): boolean {
  const engine = requiredEngine(config, s.localStatus);
  return s.localStatus?.engines?.[engine]?.downloading === true || s.localStatus?.current_download === engine || s.progressSeen;
}

/** The gate's status line while waiting for the voice. */
export function waitingStatus(s: LiveTestState): StatusText | null {
  if (s.starting) return { text: "Starting your voice download...", tone: "normal" };
  if (s.startState === "failed") return { text: "Could not start the voice download. Talvenquirrel keeps trying.", tone: "error" };
  return null;
}

const isBusy = (err: unknown) => err instanceof Error && /(^|\D)409(\D|$)/.test(err.message);

/** The engine's messages the live test follows. */
export const LIVE_TEST_MESSAGE_TYPES = [
  "agent.completion",
  "speech.state",
  "agent.compose.final",
  "agent.response_queue.snapshot",
  "agent.question.snapshot",
  ...DOWNLOAD_MESSAGE_TYPES,
] as const;

export class LiveTest {
  private state: LiveTestState;
  private config: EngineConfig;
  private readonly listeners = new Set<() => void>();
  private readonly timers = new TimerSet();
  private previewRequest = 0;
  private questionTimer: Timer | undefined;
  private roundTimer: Timer | undefined;
  private refreshTimer: Timer | undefined;
  private noSoundScheduled = false;
  private secondActScheduled = false;
  private disposed = false;
  private started = false;

  constructor(
    private readonly api: LiveTestApi,
    input: { config: EngineConfig; provider: Provider | null; speechStatus: SpeechStatus | null },
  ) {
    this.config = input.config;
    this.state = initialState(input.config, input.provider, input.speechStatus);
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  getState = (): LiveTestState => this.state;
  getConfig = (): EngineConfig => this.config;

  private set(patch: Partial<LiveTestState>): void {
    if (this.disposed) return;
    this.state = { ...this.state, ...patch };
    this.reconcile();
    for (const l of this.listeners) l();
  }

  start(): void {
    if (this.started || this.disposed) return;
    this.started = true;
    void this.refreshStatus();
    this.requestPreview();
    this.timers.after(NOTHING_YET_MS, () => this.set({ nothingYet: true }));
    this.timers.after(GHOST_MS, () => this.set({ ghostTimeUp: true }));
    this.reconcile();
  }

  /** The step goes away: no more timers or answers, and the engine ends the preview it was asked for. */
  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.timers.clear();
    this.listeners.clear();
    if (this.started) this.api.teardownAgentSpeakSetup().catch(() => undefined);
  }

  /** The wizard's step configuration changed. */
  setConfig(config: EngineConfig): void {
    const before = this.config;
    this.config = config;
    if (speechOnIn(before) !== speechOnIn(config) || summariesOnIn(before) !== summariesOnIn(config)) this.requestPreview();
    if (this.state.verified === "failed") this.set({ verified: "idle" });
    else this.set({});
  }

  private requestPreview(): void {
    const mine = ++this.previewRequest;
    this.set({ preview: "pending" });
    this.api
      .previewAgentSpeakDelivery({ show_summary_text: summariesOnIn(this.config), agent_speech_enabled: speechOnIn(this.config) })
      .then(
        (reply) => mine === this.previewRequest && this.set({ preview: reply?.ok === false ? "failed" : "ready" }),
        () => mine === this.previewRequest && this.set({ preview: "failed" }),
      );
  }

  private async refreshStatus(): Promise<void> {
    let status: SpeechStatus;
    try {
      status = await this.api.getSpeechStatus();
    } catch {
      return;
    }
    if (this.disposed) return;
    const gate = this.state.gate === "test" ? "test" : gateFor(this.config, status);
    this.set({ localStatus: status, gate });
  }

  private complete(line: number): void {
    if (this.state.progress >= line) return;
    this.set({ progress: Math.min(line, this.state.checklistLength) });
  }

  /** Runs after every change: the voice download, the timers that follow progress, the verified write and the second act. */
  private reconcile(): void {
    if (this.disposed) return;
    const s = this.state;
    const config = this.config;

    // The status is read again every 4 s while the voice is awaited (or not yet known).
    if (s.gate !== "test" && this.refreshTimer === undefined) {
      this.refreshTimer = this.timers.after(WAITING_REFRESH_MS, () => {
        this.refreshTimer = undefined;
        void this.refreshStatus().finally(() => this.set({}));
      });
    } else if (s.gate === "test" && this.refreshTimer !== undefined) {
      this.timers.cancel(this.refreshTimer);
      this.refreshTimer = undefined;
    }

    if (s.gate === "waiting") this.reconcileDownload(s, config);

    if (s.progress >= 1 && !this.noSoundScheduled) {
      this.noSoundScheduled = true;
      this.timers.after(NO_SOUND_MS, () => this.set({ noSound: true }));
    }

    if (checklistComplete(s) && blockerOf(s, config) === null) {
      const provider = s.shownProvider;
      if (provider && s.verified === "idle" && config[`${provider}_verified`] !== true) {
        this.state = { ...this.state, verified: "writing" };
        this.api.updateConfig({ [`${provider}_verified`]: true }).then(
          () => this.set({ verified: "written" }),
          () => this.set({ verified: "failed" }),
        );
      }
      if (provider === "claude" && !this.secondActScheduled) {
        this.secondActScheduled = true;
        this.timers.after(SECOND_ACT_MS, () => this.set({ secondAct: true }));
      }
    }
  }

  private reconcileDownload(s: LiveTestState, config: EngineConfig): void {
    const engine = requiredEngine(config, s.localStatus);
    const installed = s.localStatus?.engines?.[engine]?.installed === true;
    const downloading = voiceDownloading(s, config);
    if (!installed && !downloading && !s.attempted && !s.starting) {
      this.state = { ...this.state, attempted: true, starting: true };
      this.api.startSpeechDownload(engine).then(
        () => this.set({ starting: false, startState: "none" }),
        (err: unknown) => this.set({ starting: false, startState: isBusy(err) ? "queued" : "failed" }),
      );
      return;
    }
    if ((s.startState === "queued" || s.startState === "failed") && !downloading && !s.starting && this.roundTimer === undefined) {
      this.roundTimer = this.timers.after(s.startState === "queued" ? QUEUED_RETRY_MS : FAILED_RETRY_MS, () => {
        this.roundTimer = undefined;
        this.set({ attempted: false });
      });
    }
  }

  // ---- The practice question ----

  triggerQuestion = (): void => {
    if (this.disposed) return;
    this.timers.cancel(this.questionTimer);
    this.questionTimer = undefined;
    this.set({ questionSnapshotSeen: false, questionFailed: false, questionTried: true, asking: true, questionState: "waiting" });
    const failed = () => this.set({ asking: false, questionState: "idle", questionFailed: true });
    this.api.askAgentSpeakTestQuestion().then(
      (reply) => {
        if (this.disposed) return;
        if (reply?.ok !== true) {
          failed();
          return;
        }
        this.set({ asking: false });
        this.questionTimer = this.timers.after(QUESTION_TIMEOUT_MS, () => {
          this.questionTimer = undefined;
          if (!this.state.questionSnapshotSeen) this.set({ questionState: "idle", questionFailed: true });
        });
      },
      () => failed(),
    );
  };

  // ---- Socket messages ----

  handleMessage = (message: SocketMessage): void => {
    if (this.disposed) return;
    const s = this.state;
    const ready = s.preview === "ready";
    const following = s.lockedProvider === "claude" || s.completionSeen;
    switch (message.type) {
      case "agent.completion": {
        if (!ready) return;
        const completion = (message as { completion?: { kind?: unknown; agent?: unknown } }).completion;
        const agent: Provider = completion?.kind === "response" ? (knownAgentKind(completion.agent) ?? "claude") : "claude";
        if (s.lockedProvider !== null && s.lockedProvider !== agent) return;
        this.state = { ...this.state, lockedProvider: agent, shownProvider: agent, completionSeen: true };
        this.complete(1);
        this.set({});
        return;
      }
      case "speech.state":
        if (ready && following && message.state === "speaking" && speechOnIn(this.config)) this.complete(2);
        return;
      case "agent.compose.final":
        if (!ready || !following) return;
        this.state = { ...this.state, composeFinalSeen: true };
        this.complete(3);
        this.set({});
        return;
    }
    const agentMessage = asValidatedAgentMessage(message);
    if (agentMessage?.type === "agent.response_queue.snapshot") {
      const active = agentMessage.active;
      const activeAgent = active ? (knownAgentKind(active.agent) ?? "claude") : null;
      if (!ready || (active && activeAgent !== s.lockedProvider) || !following) return;
      if (!speechOnIn(this.config) && agentMessage.show_summary_text === true && (active !== null || agentMessage.completions.length > 0)) {
        this.complete(2);
      }
      if (this.state.checklistLength === 4) {
        const last = this.state.lastSnapshot;
        const hadDraft = (last.completionId !== null && (last.replyPhase === "draft_ready" || last.replyPhase === "editing")) || this.state.composeFinalSeen;
        const sentBack =
          active !== null
            ? active.completion_id === last.completionId && active.generation === last.generation && (active.reply_phase === "passive" || !active.reply_phase)
            : agentMessage.phase === "idle" || agentMessage.phase === "quiet_delay";
        if (hadDraft && sentBack) this.complete(4);
      }
      this.set({
        lastSnapshot: active
          ? { completionId: active.completion_id, generation: active.generation, replyPhase: active.reply_phase ?? null }
          : { completionId: null, generation: null, replyPhase: null },
      });
      return;
    }
    if (agentMessage?.type === "agent.question.snapshot") {
      if (s.lockedProvider !== "claude" || !agentMessage.active) return;
      const phase = agentMessage.active.phase;
      this.set({
        questionSnapshotSeen: true,
        ...(s.questionState !== "idle" ? { questionState: phase === "answered" ? "done" : "waiting" } : {}),
      });
      return;
    }
    const download = readDownloadMessage(message);
    if (!download || download.kind !== "tts") return;
    if (download.type === "download.progress") {
      if (!download.engine || download.engine === requiredEngine(this.config, s.localStatus)) this.set({ progressSeen: true });
    } else if (download.type === "download.complete") {
      void this.refreshStatus();
    } else if (!download.engine || download.engine === requiredEngine(this.config, s.localStatus)) {
      // The voice's download stopped part-way: it no longer counts as
      // downloading, and a new start is tried as after a failed one.
      if (s.gate === "waiting") this.set({ progressSeen: false, startState: "failed", attempted: true });
    }
  };
}
