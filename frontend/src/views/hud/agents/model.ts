// The agent side of the HUD's state: what the engine reports of the coding
// agents (response queue, managed sessions, pending permission requests, the
// current question), the person's local choices, the reply drafts, and every
// value derived from them. Pure: reducers and derivations only; the
// controller runs the rules that react to changes and owns the timers.
import type {
  ActiveCompletion,
  ActiveQuestion,
  AgentInteraction,
  AgentKind,
  CompletionEntry,
  QuestionItem,
  ReplyPhase,
  ResponseQueuePhase,
  ResponseQueueSnapshotMessage,
  RetainedDraft,
  SessionEntry,
  DraftTarget,
} from "../../../foundation/agents";
import { TERMINAL_QUESTION_PHASES } from "../../../foundation/agents";
import { isBlank, type Handle } from "../../../foundation/validation/values";
import type { AgentPresentationInputs } from "../dictation/model";

export const SENT_REPLY_HOLD_MS = 2200;
export const TERMINAL_QUESTION_DWELL_MS = 4000;

// ---- State fed by the engine ----

/** The queue's active record with the reply members filled in. */
export type ActiveResponse = ActiveCompletion & {
  reply_phase: ReplyPhase;
  compose_generation: number | null;
  capture_mode: ActiveCompletion["capture_mode"] | null;
  draft_text: string | null;
};

export interface ResponseQueueState {
  /** The completions in the order of the snapshot's ids (ids without an entry skipped). */
  queue: CompletionEntry[];
  orderedCompletionIds: string[];
  phase: ResponseQueuePhase;
  active: ActiveResponse | null;
  quietDelayRemainingSeconds: number;
  revision: number;
  retainedDrafts: RetainedDraft[];
  showSummaryText: boolean;
}

export const INITIAL_QUEUE: ResponseQueueState = Object.freeze({
  queue: [],
  orderedCompletionIds: [],
  phase: "idle",
  active: null,
  quietDelayRemainingSeconds: 0,
  revision: 0,
  retainedDrafts: [],
  showSummaryText: false,
});

export interface QuestionSnapshotState {
  revision: number;
  active: ActiveQuestion | null;
}

export const INITIAL_QUESTION: QuestionSnapshotState = Object.freeze({ revision: 0, active: null });

export interface AgentSessionsState {
  sessions: SessionEntry[];
  /** The handle the person chose; null until a choice. */
  activeHandle: string | null;
}

export const INITIAL_SESSIONS: AgentSessionsState = Object.freeze({ sessions: [], activeHandle: null });

/** R1: a lower revision is ignored; otherwise the state is rebuilt from the snapshot. */
export function reduceResponseQueue(state: ResponseQueueState, s: ResponseQueueSnapshotMessage): ResponseQueueState {
  if (s.revision < state.revision) return state;
  const byId = new Map<string, CompletionEntry>();
  // a repeated id keeps its first entry
  for (const c of s.completions) if (!byId.has(c.completion_id)) byId.set(c.completion_id, c);
  const queue: CompletionEntry[] = [];
  for (const id of s.ordered_completion_ids) {
    const c = byId.get(id);
    if (c) queue.push(c);
  }
  const a = s.active;
  return {
    queue,
    orderedCompletionIds: [...s.ordered_completion_ids],
    phase: s.phase,
    active: a
      ? {
          ...a,
          reply_phase: a.reply_phase ?? "passive",
          compose_generation: a.compose_generation ?? null,
          capture_mode: a.capture_mode ?? null,
          draft_text: a.draft_text ?? null,
        }
      : null,
    quietDelayRemainingSeconds: s.quiet_delay_remaining_seconds,
    revision: s.revision,
    retainedDrafts: s.retained_drafts ?? [],
    showSummaryText: s.show_summary_text ?? false,
  };
}

/** R2. */
export function reduceQuestionSnapshot(state: QuestionSnapshotState, revision: number, active: ActiveQuestion | null): QuestionSnapshotState {
  if (revision < state.revision) return state;
  return { revision, active };
}

/** R3: a new list; a chosen handle that vanished moves to the session at its old place (clamped). */
export function reduceAgentSessions(state: AgentSessionsState, sessions: SessionEntry[]): AgentSessionsState {
  const h = state.activeHandle;
  if (h === null || sessions.some((s) => s.session_handle === h)) return { sessions, activeHandle: h };
  if (sessions.length === 0) return { sessions, activeHandle: null };
  const old = state.sessions.findIndex((s) => s.session_handle === h);
  const at = Math.min(Math.max(old, 0), sessions.length - 1);
  return { sessions, activeHandle: sessions[at]!.session_handle };
}

/** The select action of R3: only a handle in the list is taken. */
export function selectAgentSession(state: AgentSessionsState, handle: string): AgentSessionsState {
  if (!state.sessions.some((s) => s.session_handle === handle) || state.activeHandle === handle) return state;
  return { ...state, activeHandle: handle };
}

/** A pending interaction is stored (replacing one with its id in place); any other status removes it. */
export function reduceInteractions(list: AgentInteraction[], i: AgentInteraction): AgentInteraction[] {
  const at = list.findIndex((x) => x.request_id === i.request_id);
  if (i.status !== "pending") return at < 0 ? list : list.filter((_, n) => n !== at);
  if (at < 0) return [...list, i];
  const next = [...list];
  next[at] = i;
  return next;
}

export interface ClaudeAttention {
  state: "permission";
  agent: AgentKind;
  remainingSeconds: number;
  detail: null;
  requestId: string;
  sourceName: string | null;
}

/** The permission request shown: the highest sequence; on equal sequences the one stored first. */
export function currentClaudeAttention(list: AgentInteraction[]): ClaudeAttention | null {
  let best: AgentInteraction | null = null;
  for (const i of list) if (i.kind === "permission" && (best === null || i.sequence > best.sequence)) best = i;
  if (!best) return null;
  return {
    state: "permission",
    agent: best.agent ?? "claude",
    remainingSeconds: Math.max(0, Math.ceil(best.remaining_seconds)),
    detail: null,
    requestId: best.request_id,
    sourceName: best.source_name ?? null,
  };
}

export function resolveSelectedSession(sessions: AgentSessionsState, active: ActiveResponse | null): SessionEntry | null {
  const list = sessions.sessions;
  const byHandle = (h: string | null | undefined) => (h ? list.find((s) => s.session_handle === h) : undefined);
  return byHandle(sessions.activeHandle) ?? byHandle(active?.session_handle) ?? list[0] ?? null;
}

// ---- Answers ----

export function isTerminalQuestionPhase(phase: string): boolean {
  return (TERMINAL_QUESTION_PHASES as readonly string[]).includes(phase);
}

/** A multiSelect choice: the label toggled in the list. */
export function toggleQuestionOption(list: readonly string[], label: string): string[] {
  return list.includes(label) ? list.filter((l) => l !== label) : [...list, label];
}

export interface QuestionAnswers {
  /** Question text to answer, in the order of the questions. */
  answers: Array<[string, string]>;
  complete: boolean;
}

/** Each question's answer: its typed answer (trimmed) when there is one, else its chosen labels joined. */
export function buildQuestionAnswers(
  questions: readonly QuestionItem[],
  chosen: ReadonlyMap<string, readonly string[]>,
  freeform: ReadonlyMap<string, string>,
): QuestionAnswers {
  const answers: Array<[string, string]> = questions.map((q) => {
    const typed = (freeform.get(q.question) ?? "").replace(/^\p{White_Space}+|\p{White_Space}+$/gu, "");
    return [q.question, typed !== "" ? typed : (chosen.get(q.question) ?? []).join(", ")];
  });
  return { answers, complete: answers.every(([, a]) => !isBlank(a)) };
}

// ---- Local state ----

export interface AnsweredHold {
  sessionHandle: string;
  generation: number;
  text: string;
}

export interface AgentLocalState {
  /** null, an active completion key (a response expanded) or a console key. */
  expandedViewKey: string | null;
  expandedQuestionGeneration: number | null;
  questionIndex: number;
  /** Keyed by question text; kept across questions. */
  chosenOptions: ReadonlyMap<string, readonly string[]>;
  freeformAnswers: ReadonlyMap<string, string>;
  submittedAnswers: { generation: number; text: string } | null;
  answeredHold: AnsweredHold | null;
  dwellEndedGeneration: number | null;
  sessionTabFocus: boolean;
}

export const INITIAL_LOCAL: AgentLocalState = Object.freeze({
  expandedViewKey: null,
  expandedQuestionGeneration: null,
  questionIndex: 0,
  chosenOptions: new Map(),
  freeformAnswers: new Map(),
  submittedAnswers: null,
  answeredHold: null,
  dwellEndedGeneration: null,
  sessionTabFocus: false,
});

export interface ReplyDraft {
  phase: "draft_ready" | "editing";
  /** 0 only for a local draft. */
  generation: number;
  text: string;
}

export interface SentReply {
  completion: CompletionEntry;
  completionId: string;
  generation: number;
  text: string;
}

export interface DraftLocalState {
  editorText: string;
  /** The console view's session whose draft.begin went out and whose engine draft is not yet taken over. */
  localDraft: string | null;
  pendingSubmit: { sessionHandle: string; text: string } | null;
  submittedMarker: { sessionHandle: string; generation: number } | null;
  sentHold: SentReply | null;
}

export const INITIAL_DRAFTS: DraftLocalState = Object.freeze({
  editorText: "",
  localDraft: null,
  pendingSubmit: null,
  submittedMarker: null,
  sentHold: null,
});

/** What the agent side reads of the running dictation. */
export interface DictationView {
  composeGeneration: number | null;
  phase: "idle" | "recording" | "processing";
  previewText: string | null;
  stableCharCount: number;
}

export const NO_DICTATION: DictationView = Object.freeze({ composeGeneration: null, phase: "idle", previewText: null, stableCharCount: 0 });

export interface AgentState {
  queue: ResponseQueueState;
  interactions: AgentInteraction[];
  question: QuestionSnapshotState;
  sessions: AgentSessionsState;
  local: AgentLocalState;
  drafts: DraftLocalState;
  dictation: DictationView;
}

export const INITIAL_AGENT_STATE: AgentState = Object.freeze({
  queue: INITIAL_QUEUE,
  interactions: [],
  question: INITIAL_QUESTION,
  sessions: INITIAL_SESSIONS,
  local: INITIAL_LOCAL,
  drafts: INITIAL_DRAFTS,
  dictation: NO_DICTATION,
});

// ---- Derived values ----

export type RailPhase = "live" | "processing" | "draft" | "editing" | "sent";

export interface AgentDerived {
  activeCompletion: CompletionEntry | null;
  activeCompletionKey: string | null;
  selectedSession: SessionEntry | null;
  consoleKey: string | null;
  responseExpanded: boolean;
  consoleView: boolean;
  speaking: boolean;
  /** Whole seconds of the reply window, or null. */
  replyWindow: number | null;
  queuedCount: number;
  shownCompletion: CompletionEntry | null;
  permissionAttention: ClaudeAttention | null;
  activeQuestion: ActiveQuestion | null;
  answeredHoldInForce: boolean;
  questionExpanded: boolean;
  responsePresent: boolean;
  queueDraft: ReplyDraft | null;
  sessionDraft: ReplyDraft | null;
  replyDraft: ReplyDraft | null;
  draftTarget: DraftTarget | null;
  replyPhaseShown: ReplyPhase | null;
  editing: boolean;
  needsKeyboardFocus: boolean;
}

const isDraftPhase = (p: unknown): p is "draft_ready" | "editing" => p === "draft_ready" || p === "editing";

export function holdInForce(local: AgentLocalState, q: ActiveQuestion | null): boolean {
  const h = local.answeredHold;
  return h !== null && q !== null && h.generation === q.generation && h.sessionHandle === q.session_handle;
}

export function deriveAgent(s: AgentState): AgentDerived {
  const { queue, local, drafts } = s;
  const active = queue.active;
  const activeCompletion =
    active && (queue.phase === "active_speaking" || queue.phase === "active_grace")
      ? (queue.queue.find((c) => c.completion_id === active.completion_id) ?? null)
      : null;
  const activeCompletionKey = activeCompletion && active ? `${activeCompletion.completion_id}:${active.generation}` : null;
  const selectedSession = resolveSelectedSession(s.sessions, active);
  const consoleKey = selectedSession ? `managed:${selectedSession.session_handle}` : null;
  const key = local.expandedViewKey;
  const responseExpanded = key !== null && (key === activeCompletionKey || key === consoleKey);
  const consoleView = responseExpanded && key === consoleKey;
  const speaking =
    activeCompletion?.kind === "response" && activeCompletion.spoken_summary != null && queue.phase === "active_speaking";

  let replyWindow: number | null = null;
  if (active && active.routable) {
    const t = Math.max(0, Math.ceil(active.engaged ? active.hard_remaining_seconds : active.passive_remaining_seconds));
    replyWindow = t > 0 ? t : null;
  }
  const queuedCount = Math.max(0, queue.orderedCompletionIds.length - (active ? 1 : 0));

  let shownCompletion: CompletionEntry | null = null;
  if (consoleView && selectedSession) {
    const latest = selectedSession.latest_response;
    shownCompletion = {
      // the console key, which no engine handle can equal
      completion_id: consoleKey as Handle,
      sequence: 0,
      kind: "response",
      text: latest ?? "No response from this session yet.",
      agent: selectedSession.agent,
      source_label: selectedSession.source_name,
      source_name: selectedSession.source_name,
      empty: latest === "",
    };
  } else {
    shownCompletion = activeCompletion ?? drafts.sentHold?.completion ?? null;
  }

  const q = s.question.active;
  const holdOn = holdInForce(local, q);
  let activeQuestion: ActiveQuestion | null = q;
  if (q) {
    if (q.phase === "answered" && !holdOn) activeQuestion = null;
    else if (q.phase === "deferred") activeQuestion = null;
    else if ((q.phase === "expired" || q.phase === "held_failed") && local.dwellEndedGeneration === q.generation) activeQuestion = null;
  }
  const questionExpanded = activeQuestion !== null && !holdOn && local.expandedQuestionGeneration === activeQuestion.generation;
  const responsePresent = activeCompletion !== null || drafts.sentHold !== null || responseExpanded;

  const queueDraft: ReplyDraft | null =
    active && isDraftPhase(active.reply_phase) && typeof active.draft_text === "string"
      ? { phase: active.reply_phase, generation: active.generation, text: active.draft_text }
      : null;
  const sel = selectedSession;
  const sessionDraft: ReplyDraft | null =
    sel && isDraftPhase(sel.reply_phase) && typeof sel.compose_generation === "number" && typeof sel.draft_text === "string"
      ? { phase: sel.reply_phase, generation: sel.compose_generation, text: sel.draft_text }
      : null;
  const localDraftRecord: ReplyDraft | null =
    consoleView && sel && sel.session_handle === drafts.localDraft && !sessionDraft
      ? { phase: "editing", generation: 0, text: drafts.editorText }
      : null;
  const replyDraft = consoleView ? (sessionDraft ?? localDraftRecord ?? queueDraft) : queueDraft;
  const draftTarget: DraftTarget | null =
    consoleView && sel ? { session_handle: sel.session_handle } : active ? { completion_id: active.completion_id } : null;
  const replyPhaseShown = consoleView ? (sel?.reply_phase ?? null) : (active?.reply_phase ?? null);
  const editing = replyDraft?.phase === "editing";

  return {
    activeCompletion,
    activeCompletionKey,
    selectedSession,
    consoleKey,
    responseExpanded,
    consoleView,
    speaking,
    replyWindow,
    queuedCount,
    shownCompletion,
    permissionAttention: currentClaudeAttention(s.interactions),
    activeQuestion,
    answeredHoldInForce: holdOn,
    questionExpanded,
    responsePresent,
    queueDraft,
    sessionDraft,
    replyDraft,
    draftTarget,
    replyPhaseShown,
    editing,
    needsKeyboardFocus: editing || questionExpanded || local.sessionTabFocus,
  };
}

/** The rail of a completion: "sent" during its hold, else from the draft's or the shown reply phase; null rests. */
export function railPhaseOf(completionId: string, d: AgentDerived, drafts: DraftLocalState): RailPhase | null {
  if (drafts.sentHold?.completionId === completionId) return "sent";
  const phase = d.replyDraft ? d.replyDraft.phase : d.replyPhaseShown;
  switch (phase) {
    case "recording":
      return "live";
    case "processing":
      return "processing";
    case "draft_ready":
      return "draft";
    case "editing":
      return "editing";
    default:
      return null;
  }
}

export function railTextOf(phase: RailPhase | null, d: AgentDerived, s: AgentState): string {
  switch (phase) {
    case "draft":
      return d.replyDraft?.text ?? "";
    case "sent":
      return s.drafts.sentHold?.text ?? "";
    case "live":
    case "processing":
      return s.dictation.previewText ?? "";
    default:
      return "";
  }
}

/** What derivePresentation takes of the agent side. */
export function presentationInputsOf(s: AgentState, d: AgentDerived): AgentPresentationInputs {
  return {
    permissionAttention: d.permissionAttention ? { state: "permission" } : null,
    activeQuestion: d.activeQuestion ? { composeGeneration: d.activeQuestion.compose_generation } : null,
    activeResponse: s.queue.active ? { composeGeneration: s.queue.active.compose_generation } : null,
    questionExpanded: d.questionExpanded,
    responsePresent: d.responsePresent,
    selectedSessionComposeGeneration: d.selectedSession?.compose_generation ?? null,
  };
}

export function sameInputs(a: AgentPresentationInputs, b: AgentPresentationInputs): boolean {
  return (
    (a.permissionAttention === null) === (b.permissionAttention === null) &&
    (a.activeQuestion?.composeGeneration ?? "none") === (b.activeQuestion?.composeGeneration ?? "none") &&
    (a.activeQuestion === null) === (b.activeQuestion === null) &&
    (a.activeResponse === null) === (b.activeResponse === null) &&
    (a.activeResponse?.composeGeneration ?? "none") === (b.activeResponse?.composeGeneration ?? "none") &&
    a.questionExpanded === b.questionExpanded &&
    a.responsePresent === b.responsePresent &&
    a.selectedSessionComposeGeneration === b.selectedSessionComposeGeneration
  );
}
