// Coding-agent sessions as the engine shows them to the windows: the managed
// sessions (the relay's, and scenario sessions of either agent), the queue of
// agent responses read aloud, pending permission requests, the question an
// agent asked, speech playback and dictated replies. Every agent message a
// window sends is answered as the engine answers it and recorded; a reply
// submitted for a managed session of the relay is handed to that session's
// pending poll, so the relay types it into the agent.
//
// With test control, scenarios are scripted under /__standin/agents/: add
// sessions, let an agent finish a turn, ask a question, request a
// permission, dictate a reply, and read what the windows sent.
import type { Standin } from "../server.js";
import type { SocketClient, ReceivedFrame } from "../socket.js";
import { HttpError, badRequest, ok, optionalBoolean, optionalInteger, optionalString, requireString } from "../http.js";
import { Timers } from "../timers.js";
import { managedSessionStores, type ManagedSession } from "./managed-sessions.js";
import { recordingIds } from "./dictation.js";

type Message = Record<string, unknown>;
type Agent = "claude" | "codex";
type ReplyPhase = "passive" | "recording" | "processing" | "draft_ready" | "editing";

export interface SessionEntry {
  session_handle: string;
  agent: Agent;
  source_name: string;
  unread: boolean;
  needs_input: boolean;
  can_reply: boolean;
  latest_response: string | null;
  reply_phase: ReplyPhase;
  compose_generation: number | null;
  capture_mode: "push_to_talk" | "toggle" | null;
  draft_text: string | null;
}

interface Completion {
  entry: Message & { completion_id: string };
  agent: Agent;
  sessionHandle: string | null;
  speak: boolean;
  speakMs: number;
  graceMs: number | null;
}

interface ActiveRecord {
  completion: Completion;
  phase: "active_speaking" | "active_grace";
  generation: number;
  reply_phase: ReplyPhase;
  compose_generation: number | null;
  capture_mode: "push_to_talk" | "toggle" | null;
  draft_text: string | null;
  passive_total_seconds: number;
  timer?: NodeJS.Timeout;
}

interface QuestionItem {
  question: string;
  header: string;
  options: Array<{ label: string; description?: string }>;
  multiSelect: boolean;
}

interface ActiveQuestion {
  session_handle: string;
  generation: number;
  phase: string;
  questions: QuestionItem[];
  current_index: number;
  request_id: string | null;
  routable: boolean;
  capture_available: boolean;
  remaining_seconds: number;
  compose_generation: number | null;
  capture_mode: "push_to_talk" | "toggle" | null;
  draft_text: string | null;
  answers: Record<string, string>;
  source_name?: string | null;
}

interface Interaction {
  request_id: string;
  session_handle: string;
  kind: "permission";
  sequence: number;
  status: "pending" | "resolved" | "expired";
  active: boolean;
  engaged: boolean;
  passive_seconds: number;
  remaining_seconds: number;
  hard_remaining_seconds: number;
  source_name?: string | null;
  agent?: Agent;
}

/** A message a window sent, with what the engine made of it. */
export interface ReceivedAgentMessage {
  at: number;
  client: number;
  message: Message;
  effect: string;
}

/** A reply that left for an agent. */
export interface DeliveredReply {
  at: number;
  session_handle: string | null;
  completion_id: string | null;
  text: string;
  /** Handed to the relay's pending poll. */
  relayed: boolean;
}

export interface AgentConfig {
  /** Delay before a session draft that a window began opens. */
  draft_begin_delay_ms: number;
  /** Its text when it opens. */
  draft_begin_text: string;
}

const AGENTS: readonly string[] = ["claude", "codex"];
const TERMINAL_QUESTION_PHASES = ["answered", "deferred", "expired", "held_failed"];
const QUESTION_PHASES = ["surfaced", "speaking", "grace", "recording", "processing", "draft_ready", "editing", ...TERMINAL_QUESTION_PHASES];
const HANDLE = /^[A-Za-z0-9_-]{1,512}$/;
const DEFAULT_CONFIG: AgentConfig = { draft_begin_delay_ms: 0, draft_begin_text: "" };

/** A source name the windows accept: 1 to 120 characters without "/", "\" or control characters. */
export function sourceNameOf(text: string, fallback = "session"): string {
  const clean = Array.from(text.replace(/[\\/\u0000-\u001f\u007f]/g, " ").trim()).slice(0, 120).join("");
  return clean.length > 0 && clean.length <= 120 ? clean : fallback;
}

/** The last folder of a working directory, as the session's name. */
function folderName(cwd: string | undefined): string {
  if (!cwd) return "session";
  const parts = cwd.split(/[\\/]+/).filter(Boolean);
  return sourceNameOf(parts.at(-1) ?? "", "session");
}

export class AgentArea {
  sessions: SessionEntry[] = [];
  private pending: Completion[] = [];
  active: ActiveRecord | null = null;
  private queueRevision = 0;
  private queuePhase: "idle" | "active_speaking" | "active_grace" | "quiet_delay" = "idle";
  private showSummaryText: boolean | undefined;
  private retainedDrafts: Message[] = [];
  question: ActiveQuestion | null = null;
  private questionRevision = 0;
  private questionsWaiting: ActiveQuestion[] = [];
  readonly interactions = new Map<string, Interaction>();
  readonly received: ReceivedAgentMessage[] = [];
  readonly delivered: DeliveredReply[] = [];
  config: AgentConfig = { ...DEFAULT_CONFIG };
  private serial = 0;
  private composeGeneration = 0;
  private replyGeneration = 0;
  private questionGeneration = 0;
  private interactionSequence = 0;
  private readonly timers: Timers;
  private readonly meters = new Set<NodeJS.Timeout>();

  constructor(private readonly s: Standin) {
    this.timers = new Timers(s);
    s.onClose(() => this.stopMeters());
  }

  private stopMeters(): void {
    for (const t of this.meters) clearInterval(t);
    this.meters.clear();
  }

  private send(m: Message, target?: number): void {
    this.s.sockets.broadcast(m, target);
  }

  // ---- The messages the windows get ----

  sessionsMessage(): Message {
    return { type: "agent.sessions", sessions: this.sessions.map((e) => ({ ...e })) };
  }

  queueMessage(): Message {
    const a = this.active;
    const ids = this.pending.map((c) => c.entry.completion_id);
    return {
      type: "agent.response_queue.snapshot",
      version: 1,
      revision: this.queueRevision,
      phase: this.queuePhase,
      ordered_completion_ids: ids,
      completions: this.pending.map((c) => ({ ...c.entry })),
      active: a
        ? {
            completion_id: a.completion.entry.completion_id,
            phase: a.phase,
            request_id: null,
            session_handle: a.completion.sessionHandle,
            generation: a.generation,
            engaged: a.reply_phase !== "passive",
            routable: this.canReply(a.completion.sessionHandle),
            passive_total_seconds: a.passive_total_seconds,
            passive_remaining_seconds: a.passive_total_seconds,
            hard_remaining_seconds: 120,
            reply_phase: a.reply_phase,
            compose_generation: a.compose_generation,
            capture_mode: a.capture_mode,
            draft_text: a.draft_text,
            agent: a.completion.agent,
          }
        : null,
      quiet_delay_remaining_seconds: 0,
      ...(this.retainedDrafts.length > 0 ? { retained_drafts: this.retainedDrafts.map((d) => ({ ...d })) } : {}),
      ...(this.showSummaryText !== undefined ? { show_summary_text: this.showSummaryText } : {}),
    };
  }

  questionMessage(): Message {
    return { type: "agent.question.snapshot", version: 1, revision: this.questionRevision, active: this.question ? structuredClone(this.question) : null };
  }

  private interactionMessage(i: Interaction): Message {
    return { type: "agent.interaction.state", version: 1, interaction: { ...i } };
  }

  pushSessions(): void {
    this.send(this.sessionsMessage());
  }

  pushQueue(): void {
    this.queueRevision++;
    this.send(this.queueMessage());
  }

  pushQuestion(): void {
    this.questionRevision++;
    this.send(this.questionMessage());
  }

  /** A window that connects learns what there is (nothing is sent while there is nothing). */
  greet(client: SocketClient): void {
    if (this.sessions.length > 0) this.send(this.sessionsMessage(), client.id);
    if (this.pending.length > 0 || this.active) this.send(this.queueMessage(), client.id);
    if (this.question) this.send(this.questionMessage(), client.id);
    for (const i of this.interactions.values()) if (i.status === "pending") this.send(this.interactionMessage(i), client.id);
  }

  /** Forgets every session, response, question and request and the logs; the windows are told. Revisions keep counting. */
  reset(): void {
    const had = {
      sessions: this.sessions.length > 0,
      queue: this.pending.length > 0 || this.active !== null || this.retainedDrafts.length > 0 || this.showSummaryText !== undefined,
      question: this.question !== null,
    };
    this.timers.clear();
    this.stopMeters();
    const managed = this.sessions.filter((e) => this.managedSession(e.session_handle));
    this.sessions = managed.map((e) => ({ ...e, unread: false, needs_input: false, latest_response: null, ...passiveReply() }));
    this.pending = [];
    this.active = null;
    this.queuePhase = "idle";
    this.showSummaryText = undefined;
    this.retainedDrafts = [];
    this.question = null;
    this.questionsWaiting = [];
    for (const i of this.interactions.values()) {
      if (i.status === "pending") this.send(this.interactionMessage({ ...i, status: "expired" }));
    }
    this.interactions.clear();
    this.received.length = 0;
    this.delivered.length = 0;
    this.config = { ...DEFAULT_CONFIG };
    if (had.sessions) this.pushSessions();
    if (had.queue) this.pushQueue();
    if (had.question) this.pushQuestion();
  }

  // ---- Sessions ----

  session(handle: string | null | undefined): SessionEntry | undefined {
    return handle ? this.sessions.find((e) => e.session_handle === handle) : undefined;
  }

  private managedSession(handle: string | null | undefined): ManagedSession | undefined {
    return handle ? managedSessionStores.get(this.s)?.sessions.get(handle) : undefined;
  }

  private canReply(handle: string | null): boolean {
    const e = this.session(handle);
    return e ? e.can_reply : handle !== null;
  }

  addSession(fields: Partial<SessionEntry> & { agent: Agent }): SessionEntry {
    const handle = fields.session_handle ?? `sess_${++this.serial}`;
    const sourceName = sourceNameOf(fields.source_name ?? "", fields.agent === "codex" ? "codex session" : "claude session");
    const existing = this.session(handle);
    if (existing) {
      // named again: what the call gives changes, the reply under way stays
      existing.agent = fields.agent;
      if (fields.source_name !== undefined) existing.source_name = sourceName;
      for (const key of ["unread", "needs_input", "can_reply", "latest_response"] as const) {
        if (fields[key] !== undefined) (existing as unknown as Record<string, unknown>)[key] = fields[key];
      }
      this.pushSessions();
      return existing;
    }
    const entry: SessionEntry = {
      session_handle: handle,
      agent: fields.agent,
      source_name: sourceName,
      unread: fields.unread ?? false,
      needs_input: fields.needs_input ?? false,
      can_reply: fields.can_reply ?? true,
      latest_response: fields.latest_response ?? null,
      ...passiveReply(),
    };
    this.sessions.push(entry);
    this.pushSessions();
    return entry;
  }

  removeSession(handle: string): boolean {
    const before = this.sessions.length;
    this.sessions = this.sessions.filter((e) => e.session_handle !== handle);
    if (this.sessions.length === before) return false;
    this.pushSessions();
    return true;
  }

  /** The relay's sessions come and go with their registration. */
  managedChanged(m: ManagedSession, change: "registered" | "removed"): void {
    if (change === "removed") {
      this.removeSession(m.handle);
      return;
    }
    this.addSession({ session_handle: m.handle, agent: m.agent, source_name: folderName(m.cwd) });
  }

  // ---- Responses ----

  addResponse(c: Omit<Completion, "entry"> & { text: string; spokenSummary?: string | null; sourceName?: string | null }): string {
    const id = `cmp_${++this.serial}`;
    const session = this.session(c.sessionHandle);
    const source = c.sourceName ?? session?.source_name ?? null;
    const entry: Completion["entry"] = {
      completion_id: id,
      sequence: this.serial,
      kind: "response",
      text: c.text,
      agent: c.agent,
      source_label: source ?? c.agent,
      empty: c.text.trim().length === 0,
      ...(c.spokenSummary !== undefined ? { spoken_summary: c.spokenSummary } : {}),
      ...(source !== null ? { source_name: source } : {}),
    };
    this.pending.push({ entry, agent: c.agent, sessionHandle: c.sessionHandle, speak: c.speak, speakMs: c.speakMs, graceMs: c.graceMs });
    // the agent's hook told the engine its turn ended
    this.send({ type: "agent.completion", completion: { kind: "response", agent: c.agent } });
    if (session) {
      session.latest_response = c.text;
      session.unread = true;
      session.needs_input = false;
      this.pushSessions();
    }
    if (!this.active) this.activateNext();
    else this.pushQueue();
    return id;
  }

  private activateNext(): void {
    const next = this.pending[0];
    if (!next) {
      this.active = null;
      this.queuePhase = "idle";
      this.pushQueue();
      return;
    }
    const grace = Math.min(30, Math.max(0, Number(this.s.state.get("claude_reply_grace_seconds")) || 0));
    const a: ActiveRecord = {
      completion: next,
      phase: next.speak ? "active_speaking" : "active_grace",
      generation: ++this.replyGeneration,
      ...passiveReply(),
      passive_total_seconds: grace,
    };
    this.active = a;
    this.queuePhase = a.phase;
    this.pushQueue();
    if (next.speak) {
      this.send({ type: "speech.state", state: "speaking", engine: this.speechEngine() });
      a.timer = this.timers.after(next.speakMs, () => this.speechEnded(a));
    } else {
      this.graceStarts(a);
    }
  }

  private speechEngine(): string {
    const e = this.s.state.get("agent_speech_engine");
    return e === "supertonic" ? "supertonic" : "kokoro";
  }

  private speechEnded(a: ActiveRecord): void {
    if (this.active !== a || a.phase !== "active_speaking") return;
    this.timers.cancel(a.timer);
    a.phase = "active_grace";
    this.queuePhase = "active_grace";
    this.send({ type: "speech.state", state: "idle", engine: this.speechEngine() });
    this.pushQueue();
    this.graceStarts(a);
  }

  private graceStarts(a: ActiveRecord): void {
    if (a.completion.graceMs !== null) a.timer = this.timers.after(a.completion.graceMs, () => this.finishActive(a));
  }

  /** The active response is done with: the next one becomes active, or the queue goes idle. */
  finishActive(a: ActiveRecord | null = this.active): boolean {
    if (!a || this.active !== a) return false;
    this.timers.cancel(a.timer);
    if (a.phase === "active_speaking") this.send({ type: "speech.state", state: "idle", engine: this.speechEngine() });
    this.pending.shift();
    this.active = null;
    this.activateNext();
    return true;
  }

  /** The engine reading a response aloud now, or null. */
  speakingEngine(): string | null {
    return this.active?.phase === "active_speaking" ? this.speechEngine() : null;
  }

  activeCompletionId(): string | null {
    return this.active?.completion.entry.completion_id ?? null;
  }

  /** Sends the active response's dictated draft, as the HUD does when Enter is pressed; false without one. */
  submitActiveDraft(): boolean {
    const a = this.active;
    if (!a || (a.reply_phase !== "draft_ready" && a.reply_phase !== "editing") || !a.draft_text?.trim()) return false;
    this.deliver(a.completion.sessionHandle, a.completion.entry.completion_id, a.draft_text);
    Object.assign(a, passiveReply());
    this.pushQueue();
    return true;
  }

  stopSpeech(): void {
    const a = this.active;
    this.send({ type: "speech.state", state: "idle", engine: this.speechEngine() });
    if (a && a.phase === "active_speaking") {
      this.timers.cancel(a.timer);
      a.phase = "active_grace";
      this.queuePhase = "active_grace";
      this.pushQueue();
      this.graceStarts(a);
    }
  }

  setQueueOptions(showSummaryText: boolean | null | undefined, retainedDrafts: Message[] | undefined): void {
    if (showSummaryText !== undefined) this.showSummaryText = showSummaryText ?? undefined;
    if (retainedDrafts !== undefined) this.retainedDrafts = retainedDrafts;
    this.pushQueue();
  }

  // ---- Questions ----

  ask(q: Omit<ActiveQuestion, "generation" | "phase" | "current_index" | "compose_generation" | "capture_mode" | "draft_text" | "answers" | "request_id"> & { phase?: string }): number {
    const question: ActiveQuestion = {
      ...q,
      generation: ++this.questionGeneration,
      phase: q.phase ?? "surfaced",
      current_index: 0,
      request_id: `req_q${this.questionGeneration}`,
      compose_generation: null,
      capture_mode: null,
      draft_text: null,
      answers: {},
    };
    const session = this.session(q.session_handle);
    if (session && !session.needs_input) {
      session.needs_input = true;
      this.pushSessions();
    }
    if (this.question && !TERMINAL_QUESTION_PHASES.includes(this.question.phase)) {
      this.questionsWaiting.push(question);
      return question.generation;
    }
    this.question = question;
    this.pushQuestion();
    return question.generation;
  }

  /** Takes back every question of a session (the one shown and those waiting); the windows are told. */
  dropQuestionsOf(sessionHandle: string): void {
    this.questionsWaiting = this.questionsWaiting.filter((q) => q.session_handle !== sessionHandle);
    if (this.question?.session_handle !== sessionHandle) return;
    this.question = this.questionsWaiting.shift() ?? null;
    this.pushQuestion();
  }

  setQuestionPhase(phase: string, fields: Partial<ActiveQuestion> = {}): void {
    if (!this.question) throw new HttpError(409, "no_question", "no question is active");
    Object.assign(this.question, fields, { phase });
    this.pushQuestion();
  }

  private questionDone(q: ActiveQuestion): void {
    const session = this.session(q.session_handle);
    if (session?.needs_input) {
      session.needs_input = false;
      this.pushSessions();
    }
  }

  // ---- Permission requests ----

  requestPermission(fields: { session_handle: string; agent?: Agent; source_name?: string | null; sequence?: number }): Interaction {
    const sequence = fields.sequence ?? ++this.interactionSequence;
    this.interactionSequence = Math.max(this.interactionSequence, sequence);
    const i: Interaction = {
      request_id: `perm_${++this.serial}`,
      session_handle: fields.session_handle,
      kind: "permission",
      sequence,
      status: "pending",
      active: true,
      engaged: false,
      passive_seconds: 30,
      remaining_seconds: 60,
      hard_remaining_seconds: 120,
      ...(fields.source_name !== undefined ? { source_name: fields.source_name } : {}),
      ...(fields.agent !== undefined ? { agent: fields.agent } : {}),
    };
    this.interactions.set(i.request_id, i);
    this.send(this.interactionMessage(i));
    return i;
  }

  resolveInteraction(requestId: string, status: "resolved" | "expired"): boolean {
    const i = this.interactions.get(requestId);
    if (!i || i.status !== "pending") return false;
    i.status = status;
    this.send(this.interactionMessage(i));
    return true;
  }

  // ---- Replies ----

  /** Hands a reply to its agent: to the relay's pending poll for a managed session. */
  deliver(sessionHandle: string | null, completionId: string | null, text: string): DeliveredReply {
    const store = managedSessionStores.get(this.s);
    const relayed = sessionHandle !== null && store?.sessions.has(sessionHandle) === true;
    if (relayed) store!.queueReply(sessionHandle!, text);
    const d: DeliveredReply = { at: Date.now(), session_handle: sessionHandle, completion_id: completionId, text, relayed };
    this.delivered.push(d);
    this.s.log(`[standin] agent reply delivered session=${sessionHandle ?? "none"} relayed=${relayed} chars=${text.length}`);
    return d;
  }

  /** The draft a message names: a session's ({session_handle}) or the active response's ({completion_id} or none). */
  private draftOf(m: Message): { kind: "session"; entry: SessionEntry } | { kind: "queue"; active: ActiveRecord } | null {
    if (typeof m.session_handle === "string") {
      const entry = this.session(m.session_handle);
      return entry ? { kind: "session", entry } : null;
    }
    const a = this.active;
    if (!a) return null;
    if (m.completion_id !== undefined && m.completion_id !== a.completion.entry.completion_id) return null;
    return { kind: "queue", active: a };
  }

  /** A dictated reply: the compose messages of a dictation tied to a response, a session or the question. */
  dictate(to: "response" | "session" | "question", handle: string | undefined, text: string, timing: { word_ms: number; processing_ms: number; auto_submit: boolean }): { recording_id: number; generation: number } {
    const take = recordingIds.get(this.s);
    if (!take) throw new HttpError(500, "no_dictation", "the dictation area is missing");
    const g = ++this.composeGeneration;
    let sessionHandle: string;
    type Reply = { reply_phase: ReplyPhase; compose_generation: number | null; capture_mode: "push_to_talk" | null; draft_text: string | null };
    let set: (r: Reply) => void;
    if (to === "response") {
      const a = this.active;
      if (!a) throw new HttpError(409, "no_response", "no response is active");
      sessionHandle = a.completion.sessionHandle ?? "sess_standin";
      set = (r) => {
        if (this.active !== a) return;
        Object.assign(a, r);
        this.pushQueue();
      };
    } else if (to === "session") {
      const entry = this.session(handle) ?? this.sessions[0];
      if (!entry) throw new HttpError(409, "no_session", "no agent session");
      sessionHandle = entry.session_handle;
      set = (r) => {
        Object.assign(entry, r);
        this.pushSessions();
      };
    } else {
      const q = this.question;
      if (!q || TERMINAL_QUESTION_PHASES.includes(q.phase)) throw new HttpError(409, "no_question", "no open question");
      sessionHandle = q.session_handle;
      set = (r) => {
        if (this.question !== q) return;
        q.phase = r.reply_phase === "passive" ? q.phase : r.reply_phase;
        q.compose_generation = r.compose_generation;
        q.capture_mode = r.capture_mode;
        q.draft_text = r.draft_text;
        this.pushQuestion();
      };
    }
    const recordingId = take();
    const lifecycle = (phase: string) => ({
      type: "dictation.state",
      version: 1,
      recording_id: recordingId,
      phase,
      origin: "push_to_talk",
      hud_enabled: true,
      preview_enabled: false,
      screen_reader_detected: false,
    });
    const compose = { version: 1, session_handle: sessionHandle, generation: g };
    this.send(lifecycle("recording"));
    this.send({ type: "agent.compose.state", ...compose, state: "recording", recording_id: recordingId });
    set({ reply_phase: "recording", compose_generation: g, capture_mode: "push_to_talk", draft_text: null });
    const levels = setInterval(() => {
      const rms = 0.05 + Math.random() * 0.25;
      this.send({ type: "audio.levels", rms: Number(rms.toFixed(4)), peak: Number(Math.min(1, rms * 1.6).toFixed(4)) });
    }, 80);
    this.meters.add(levels);
    const words = text.split(/\s+/).filter(Boolean);
    const stepAt = (i: number) => (i + 1) * timing.word_ms;
    words.forEach((_, i) => {
      this.timers.after(stepAt(i), () => {
        const shown = words.slice(0, i + 1).join(" ");
        const stable = i > 0 ? Array.from(words.slice(0, i).join(" ")).length + 1 : 0;
        this.send({
          type: "agent.compose.preview",
          ...compose,
          recording_id: recordingId,
          revision: i + 1,
          text: shown,
          stable_char_count: stable,
          presentation_version: 1,
          mutable_start_char_count: stable,
          freeze: false,
        });
      });
    });
    this.timers.after(stepAt(words.length), () => {
      clearInterval(levels);
      this.meters.delete(levels);
      this.send(lifecycle("processing"));
      set({ reply_phase: "processing", compose_generation: g, capture_mode: "push_to_talk", draft_text: null });
      this.timers.after(timing.processing_ms, () => {
        this.send(lifecycle("idle"));
        this.send({ type: "agent.compose.state", ...compose, state: "idle", recording_id: recordingId });
        this.send({ type: "agent.compose.final", ...compose, recording_id: recordingId, text });
        if (to === "question") {
          const q = this.question;
          if (timing.auto_submit && q) {
            const shown = q.questions[q.current_index] ?? q.questions[0]!;
            this.setQuestionPhase("answered", { answers: { ...q.answers, [shown.question]: text }, compose_generation: null, capture_mode: null, draft_text: null });
          } else {
            set({ reply_phase: "draft_ready", compose_generation: g, capture_mode: null, draft_text: text });
          }
          return;
        }
        if (timing.auto_submit) {
          const a = this.active;
          this.deliver(sessionHandle, to === "response" && a ? a.completion.entry.completion_id : null, text);
          set({ reply_phase: "passive", compose_generation: null, capture_mode: null, draft_text: null });
        } else {
          set({ reply_phase: "draft_ready", compose_generation: g, capture_mode: null, draft_text: text });
        }
      });
    });
    return { recording_id: recordingId, generation: g };
  }

  // ---- What the windows send ----

  handle(client: SocketClient, frame: ReceivedFrame): void {
    const m = frame.json;
    if (typeof m !== "object" || m === null || Array.isArray(m)) return;
    const message = m as Message;
    if (typeof message.type !== "string" || !message.type.startsWith("agent")) return;
    const effect = this.answer(message);
    this.received.push({ at: frame.at, client: client.id, message, effect });
    if (this.received.length > 2000) this.received.shift();
  }

  private answer(m: Message): string {
    const generation = typeof m.generation === "number" ? m.generation : null;
    switch (m.type) {
      case "agent.sessions.select":
        return this.session(m.session_handle as string) ? "selected" : "ignored: unknown session";
      case "agent.sessions.draft.begin": {
        const entry = this.session(m.session_handle as string);
        if (!entry || !entry.can_reply) return "ignored: no session that takes replies";
        if (entry.reply_phase !== "passive") return "ignored: a draft is under way";
        const open = () => {
          if (entry.reply_phase !== "passive" || !this.sessions.includes(entry)) return;
          Object.assign(entry, { reply_phase: "editing", compose_generation: ++this.composeGeneration, capture_mode: null, draft_text: this.config.draft_begin_text });
          this.pushSessions();
        };
        if (this.config.draft_begin_delay_ms > 0) this.timers.after(this.config.draft_begin_delay_ms, open);
        else open();
        return "draft opened";
      }
      case "agent.response.draft.edit": {
        const d = this.draftOf(m);
        if (!d) return "ignored: no such draft";
        if (d.kind === "session") {
          if (d.entry.compose_generation !== generation || d.entry.reply_phase !== "draft_ready") return "ignored: stale draft";
          d.entry.reply_phase = "editing";
          this.pushSessions();
        } else {
          if (d.active.generation !== generation || d.active.reply_phase !== "draft_ready") return "ignored: stale draft";
          d.active.reply_phase = "editing";
          this.pushQueue();
        }
        return "editing";
      }
      case "agent.response.draft.update": {
        const d = this.draftOf(m);
        if (!d || typeof m.text !== "string") return "ignored: no such draft";
        if (d.kind === "session") {
          if (d.entry.compose_generation !== generation || d.entry.reply_phase !== "editing") return "ignored: stale draft";
          d.entry.draft_text = m.text;
          this.pushSessions();
        } else {
          if (d.active.generation !== generation || d.active.reply_phase !== "editing") return "ignored: stale draft";
          d.active.draft_text = m.text;
          this.pushQueue();
        }
        return "updated";
      }
      case "agent.response.draft.submit": {
        const d = this.draftOf(m);
        if (!d || typeof m.text !== "string" || m.text.trim() === "") return "ignored: no such draft";
        if (d.kind === "session") {
          const e = d.entry;
          if (e.compose_generation !== generation || (e.reply_phase !== "editing" && e.reply_phase !== "draft_ready")) return "ignored: stale draft";
          this.deliver(e.session_handle, null, m.text);
          Object.assign(e, passiveReply());
          this.pushSessions();
        } else {
          const a = d.active;
          if (a.generation !== generation || (a.reply_phase !== "editing" && a.reply_phase !== "draft_ready")) return "ignored: stale draft";
          this.deliver(a.completion.sessionHandle, a.completion.entry.completion_id, m.text);
          Object.assign(a, passiveReply());
          this.pushQueue();
        }
        return "delivered";
      }
      case "agent.response.draft.ack": {
        const before = this.retainedDrafts.length;
        this.retainedDrafts = this.retainedDrafts.filter((d) => !(d.completion_id === m.completion_id && d.generation === generation));
        return before === this.retainedDrafts.length ? "ignored: no such retained draft" : "retained draft dropped";
      }
      case "agent.question.answer": {
        const q = this.question;
        if (!q || q.session_handle !== m.session_handle || q.generation !== generation) return "ignored: stale question";
        if (TERMINAL_QUESTION_PHASES.includes(q.phase)) return "ignored: question closed";
        if (typeof m.answers !== "object" || m.answers === null) return "ignored: no answers";
        Object.assign(q, { phase: "answered", answers: { ...(m.answers as Record<string, string>) }, compose_generation: null, capture_mode: null, draft_text: null });
        this.pushQuestion();
        return "answered";
      }
      case "agent.question.ack": {
        const q = this.question;
        if (!q || q.session_handle !== m.session_handle || q.generation !== generation) return "ignored: stale question";
        if (!TERMINAL_QUESTION_PHASES.includes(q.phase)) return "ignored: question open";
        this.questionDone(q);
        this.question = this.questionsWaiting.shift() ?? null;
        this.pushQuestion();
        return "acknowledged";
      }
      case "agent.interaction.defer": {
        if (typeof m.request_id === "string") return this.decide(m.request_id, "deferred");
        const q = this.question;
        if (!q || q.session_handle !== m.session_handle || q.generation !== generation) return "ignored: stale question";
        if (TERMINAL_QUESTION_PHASES.includes(q.phase)) return "ignored: question closed";
        q.phase = "deferred";
        this.pushQuestion();
        return "deferred";
      }
      case "agent.permission.allow":
        return this.decide(m.request_id, "allowed");
      case "agent.permission.deny":
        return this.decide(m.request_id, "denied");
      default:
        return "ignored: unknown type";
    }
  }

  private decide(requestId: unknown, decision: string): string {
    if (typeof requestId !== "string" || !this.resolveInteraction(requestId, "resolved")) return "ignored: no pending request";
    return decision;
  }
}

function passiveReply() {
  return { reply_phase: "passive" as ReplyPhase, compose_generation: null, capture_mode: null, draft_text: null };
}

export const agentAreas = new WeakMap<Standin, AgentArea>();

export function registerAgents(s: Standin): void {
  const area = new AgentArea(s);
  agentAreas.set(s, area);
  s.sockets.onMessage((client, frame) => area.handle(client, frame));
  s.sockets.onClientOpen((client) => area.greet(client));
  managedSessionStores.get(s)?.changes.add((m, change) => area.managedChanged(m, change));

  s.router.post("/api/speech/stop", () => {
    area.stopSpeech();
    return ok({ ok: true });
  });

  if (!s.options.testControl) return;

  const r = s.router;
  const agentOf = (body: Message, fallback: Agent = "claude"): Agent => {
    const a = optionalString(body, "agent") ?? fallback;
    if (!AGENTS.includes(a)) throw badRequest("invalid_field", "agent must be claude or codex");
    return a as Agent;
  };
  const handleOf = (body: Message, key = "session_handle"): string | undefined => {
    const h = optionalString(body, key);
    if (h !== undefined && !HANDLE.test(h)) throw badRequest("invalid_field", `${key} must be a handle`);
    return h;
  };
  /** The session a call names by handle or by the relay's session token; else none. */
  const sessionOf = (body: Message): SessionEntry | undefined => {
    const token = optionalString(body, "session_token");
    if (token !== undefined) {
      const m = [...(managedSessionStores.get(s)?.sessions.values() ?? [])].find((x) => x.sessionToken === token);
      if (!m) throw new HttpError(404, "unknown_session", "no managed session with that token");
      return area.session(m.handle);
    }
    const handle = handleOf(body);
    if (handle === undefined) return undefined;
    const entry = area.session(handle);
    if (!entry) throw new HttpError(404, "unknown_session", `no agent session ${handle}`);
    return entry;
  };

  r.get("/__standin/agents", () =>
    ok({
      sessions: area.sessions,
      queue: area.queueMessage(),
      question: area.questionMessage(),
      interactions: [...area.interactions.values()],
      received: area.received,
      delivered: area.delivered,
      config: area.config,
    }),
  );
  r.delete("/__standin/agents", () => {
    area.reset();
    return ok({ reset: true });
  });
  r.put("/__standin/agents/config", (ctx) => {
    const body = ctx.object();
    const delay = optionalInteger(body, "draft_begin_delay_ms", 0, 600_000);
    if (delay !== undefined) area.config.draft_begin_delay_ms = delay;
    const text = optionalString(body, "draft_begin_text");
    if (text !== undefined) area.config.draft_begin_text = text;
    return ok({ config: area.config });
  });

  // {agent, source_name?, session_handle?, can_reply?, needs_input?, unread?, latest_response?}
  r.post("/__standin/agents/sessions", (ctx) => {
    const body = ctx.object();
    const latest = body.latest_response;
    if (latest !== undefined && latest !== null && typeof latest !== "string") throw badRequest("invalid_field", "latest_response must be text or null");
    const entry = area.addSession({
      agent: agentOf(body),
      session_handle: handleOf(body),
      source_name: optionalString(body, "source_name"),
      can_reply: optionalBoolean(body, "can_reply"),
      needs_input: optionalBoolean(body, "needs_input"),
      unread: optionalBoolean(body, "unread"),
      latest_response: latest as string | null | undefined,
    });
    return ok({ session_handle: entry.session_handle });
  });
  r.delete("/__standin/agents/sessions/:handle", (ctx) => ok({ removed: area.removeSession(ctx.params.handle!) }));

  // An agent finished a turn: {text, session_handle? | session_token?, agent?, spoken_summary?, source_name?, speak?, speak_ms?, grace_ms?}
  r.post("/__standin/agents/responses", (ctx) => {
    const body = ctx.object();
    const text = requireString(body, "text");
    const session = sessionOf(body);
    const summary = body.spoken_summary;
    if (summary !== undefined && summary !== null && typeof summary !== "string") throw badRequest("invalid_field", "spoken_summary must be text or null");
    const sourceName = optionalString(body, "source_name");
    const id = area.addResponse({
      text,
      agent: agentOf(body, session?.agent ?? "claude"),
      sessionHandle: session?.session_handle ?? null,
      spokenSummary: summary as string | null | undefined,
      sourceName: sourceName === undefined ? undefined : sourceNameOf(sourceName),
      speak: optionalBoolean(body, "speak") ?? false,
      speakMs: optionalInteger(body, "speak_ms", 0, 600_000) ?? 1500,
      graceMs: optionalInteger(body, "grace_ms", 0, 600_000) ?? null,
    });
    return ok({ completion_id: id, session_handle: session?.session_handle ?? null });
  });
  // The active response is over: the next one becomes active, or the queue goes idle.
  r.post("/__standin/agents/responses/finish", () => ok({ finished: area.finishActive() }));
  // {show_summary_text?: boolean | null, retained_drafts?: [...]}
  r.put("/__standin/agents/queue", (ctx) => {
    const body = ctx.object();
    const show = body.show_summary_text;
    if (show !== undefined && show !== null && typeof show !== "boolean") throw badRequest("invalid_field", "show_summary_text must be a boolean or null");
    const drafts = body.retained_drafts;
    if (drafts !== undefined && !Array.isArray(drafts)) throw badRequest("invalid_field", "retained_drafts must be a list");
    area.setQueueOptions(show as boolean | null | undefined, drafts as Message[] | undefined);
    return ok({ queue: area.queueMessage() });
  });

  // {questions: [{question, header?, options: [{label, description?}], multiSelect?}], session_handle?, source_name?, remaining_seconds?, phase?}
  r.post("/__standin/agents/questions", (ctx) => {
    const body = ctx.object();
    if (!Array.isArray(body.questions) || body.questions.length === 0) throw badRequest("invalid_field", "questions must be a non-empty list");
    const questions = body.questions.map((q, i) => readQuestion(q, i));
    const session = sessionOf(body) ?? area.sessions[0];
    const phase = optionalString(body, "phase");
    if (phase !== undefined && !QUESTION_PHASES.includes(phase)) throw badRequest("invalid_field", "phase is not a question phase");
    const sourceName = optionalString(body, "source_name");
    const generation = area.ask({
      session_handle: session?.session_handle ?? "sess_standin",
      questions,
      routable: true,
      capture_available: true,
      remaining_seconds: optionalInteger(body, "remaining_seconds", 0, 3600) ?? 45,
      source_name: sourceName !== undefined ? sourceNameOf(sourceName) : (session?.source_name ?? null),
      phase,
    });
    return ok({ generation });
  });
  // {phase, remaining_seconds?}: moves the active question on (expired, held_failed, speaking …).
  r.post("/__standin/agents/questions/phase", (ctx) => {
    const body = ctx.object();
    const phase = requireString(body, "phase");
    if (!QUESTION_PHASES.includes(phase)) throw badRequest("invalid_field", "phase is not a question phase");
    const remaining = optionalInteger(body, "remaining_seconds", 0, 3600);
    area.setQuestionPhase(phase, remaining !== undefined ? { remaining_seconds: remaining } : {});
    return ok({ question: area.questionMessage() });
  });

  // {session_handle? | session_token?, agent?, source_name?, sequence?}
  r.post("/__standin/agents/permissions", (ctx) => {
    const body = ctx.object();
    const session = sessionOf(body) ?? area.sessions[0];
    const sourceName = optionalString(body, "source_name");
    const i = area.requestPermission({
      session_handle: session?.session_handle ?? "sess_standin",
      agent: body.agent === undefined ? session?.agent : agentOf(body),
      source_name: sourceName !== undefined ? sourceNameOf(sourceName) : session?.source_name,
      sequence: optionalInteger(body, "sequence", 0, Number.MAX_SAFE_INTEGER),
    });
    return ok({ request_id: i.request_id });
  });
  // {request_id, status: "resolved" | "expired"}: the agent settled it by itself.
  r.post("/__standin/agents/permissions/settle", (ctx) => {
    const body = ctx.object();
    const status = optionalString(body, "status") ?? "resolved";
    if (status !== "resolved" && status !== "expired") throw badRequest("invalid_field", "status is resolved or expired");
    return ok({ settled: area.resolveInteraction(requireString(body, "request_id"), status) });
  });

  // {state: "speaking" | "idle" | other, engine?}: a raw speech.state.
  r.post("/__standin/agents/speech", (ctx) => {
    const body = ctx.object();
    const message: Message = { type: "speech.state", state: requireString(body, "state") };
    if (body.engine !== undefined) message.engine = body.engine;
    s.sockets.broadcast(message);
    return ok({ sent: message });
  });

  // A dictated reply: {to: "response" | "session" | "question", session_handle?, text, word_ms?, processing_ms?, auto_submit?}
  r.post("/__standin/agents/dictate", (ctx) => {
    const body = ctx.object();
    const to = optionalString(body, "to") ?? "response";
    if (to !== "response" && to !== "session" && to !== "question") throw badRequest("invalid_field", "to is response, session or question");
    const text = requireString(body, "text", { nonEmpty: true });
    return ok(
      area.dictate(to, handleOf(body), text, {
        word_ms: optionalInteger(body, "word_ms", 0, 60_000) ?? 120,
        processing_ms: optionalInteger(body, "processing_ms", 0, 60_000) ?? 300,
        auto_submit: optionalBoolean(body, "auto_submit") ?? s.state.get("claude_reply_auto_submit") === true,
      }),
    );
  });
}

function readQuestion(value: unknown, i: number): QuestionItem {
  if (typeof value !== "object" || value === null) throw badRequest("invalid_field", `questions[${i}] must be an object`);
  const q = value as Message;
  if (typeof q.question !== "string" || q.question.trim() === "") throw badRequest("invalid_field", `questions[${i}].question must be text`);
  if (!Array.isArray(q.options) || q.options.length < 1 || q.options.length > 9) throw badRequest("invalid_field", `questions[${i}].options must hold 1 to 9 options`);
  const options = q.options.map((o, j) => {
    const opt = (typeof o === "string" ? { label: o } : o) as Message;
    if (typeof opt.label !== "string" || opt.label.trim() === "") throw badRequest("invalid_field", `questions[${i}].options[${j}].label must be text`);
    return { label: opt.label, ...(typeof opt.description === "string" ? { description: opt.description } : {}) };
  });
  return { question: q.question, header: typeof q.header === "string" ? q.header : "", options, multiSelect: q.multiSelect === true };
}
