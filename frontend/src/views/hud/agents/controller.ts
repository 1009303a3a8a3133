// The HUD's agent state with its rules and timers: takes the engine's agent
// messages and the person's operations, keeps the state of model.ts, runs
// the rules that react to changes (expansion following the queue, question
// arrival, acknowledgements with their holds and dwell, the draft hand-over,
// the console view closing after a reply, the "Sent" hold), and sends the
// person's decisions through the checked senders. Framework-free: the HUD
// reads its snapshot as an external store.
import type { SendMessage } from "../../../foundation/socket/event-socket-client";
import type { SocketMessage } from "../../../foundation/validation/validate";
import {
  asValidatedAgentMessage,
  sendDraftAck,
  sendDraftEdit,
  sendDraftSubmit,
  sendDraftUpdate,
  sendQuestionAck,
  sendQuestionAnswer,
  sendQuestionDefer,
  type CompletionEntry,
} from "../../../foundation/agents";
import type { AgentPresentationInputs } from "../dictation/model";
import {
  INITIAL_AGENT_STATE,
  SENT_REPLY_HOLD_MS,
  TERMINAL_QUESTION_DWELL_MS,
  buildQuestionAnswers,
  deriveAgent,
  isTerminalQuestionPhase,
  presentationInputsOf,
  reduceAgentSessions,
  reduceInteractions,
  reduceQuestionSnapshot,
  reduceResponseQueue,
  sameInputs,
  selectAgentSession,
  toggleQuestionOption,
  type AgentDerived,
  type AgentLocalState,
  type AgentState,
  type DictationView,
  type DraftLocalState,
} from "./model";

export interface AgentSnapshot {
  state: AgentState;
  derived: AgentDerived;
  inputs: AgentPresentationInputs;
  /** Counts the times the answer field is asked to take the focus. */
  answerFocusRequests: number;
  /** Counts the times the console view closed. */
  consoleClosings: number;
}

export interface AgentControllerOptions {
  send: SendMessage;
  /** POST /api/speech/stop. */
  stopSpeech(): Promise<unknown>;
  log?(line: string): void;
}

/** A key as the reply editor saw it. */
export interface EditorKey {
  key: string;
  shiftKey: boolean;
  isComposing: boolean;
}

interface LastActiveReply {
  completion: CompletionEntry | null;
  generation: number | null;
  phase: string | null;
  text: string;
}

const SETTLE_PASSES = 8;

export class HudAgentController {
  private state: AgentState = INITIAL_AGENT_STATE;
  private snapshot: AgentSnapshot;
  private readonly listeners = new Set<() => void>();
  private disposed = false;

  // what the rules last saw
  private seen = {
    selectedHandle: null as string | null,
    activeCompletionKey: null as string | null,
    consoleKey: null as string | null,
    consoleView: false,
    questionGeneration: null as number | null,
    questionTaken: false,
    question: null as { generation: number; phase: string } | null,
    deferredKey: null as string | null,
    session: { handle: null as string | null, phase: null as string | null, generation: null as number | null, consoleView: false },
    draftKey: "",
    activeReply: { completion: null, generation: null, phase: null, text: "" } as LastActiveReply,
  };
  private holdTimer: ReturnType<typeof setTimeout> | undefined;
  private sentTimer: ReturnType<typeof setTimeout> | undefined;
  private dwell: { generation: number; handle: string; timer: ReturnType<typeof setTimeout> } | null = null;
  /** The texts of the updates sent for a draft generation whose echo has not come back yet. */
  private echoes: { generation: number | null; texts: string[] } = { generation: null, texts: [] };
  private answerFocusRequests = 0;
  private consoleClosings = 0;

  constructor(private readonly options: AgentControllerOptions) {
    const derived = deriveAgent(this.state);
    this.snapshot = { state: this.state, derived, inputs: presentationInputsOf(this.state, derived), answerFocusRequests: 0, consoleClosings: 0 };
  }

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly getSnapshot = (): AgentSnapshot => this.snapshot;

  resume(): void {
    this.disposed = false;
  }

  dispose(): void {
    this.disposed = true;
    clearTimeout(this.holdTimer);
    clearTimeout(this.sentTimer);
    if (this.dwell) clearTimeout(this.dwell.timer);
    this.holdTimer = this.sentTimer = undefined;
    this.dwell = null;
  }

  // ---- Inputs ----

  handleMessage(m: SocketMessage): void {
    if (this.disposed) return;
    if (m.type === "agent-hud-view") {
      (this.options.log ?? console.log)("[HUD] view shortcut received");
      this.toggleAgentView();
      return;
    }
    const v = asValidatedAgentMessage(m);
    if (!v) return;
    const s = this.state;
    switch (v.type) {
      case "agent.response_queue.snapshot": {
        // every listed draft is acknowledged, stale snapshot or not
        for (const d of v.retained_drafts ?? []) sendDraftAck(this.options.send, d.completion_id, d.generation);
        const queue = reduceResponseQueue(s.queue, v);
        if (queue !== s.queue) this.commit({ ...s, queue });
        return;
      }
      case "agent.question.snapshot": {
        const question = reduceQuestionSnapshot(s.question, v.revision, v.active);
        if (question === s.question) return;
        this.seen.questionTaken = true;
        this.commit({ ...s, question });
        return;
      }
      case "agent.sessions":
        this.commit({ ...s, sessions: reduceAgentSessions(s.sessions, v.sessions) });
        return;
      case "agent.interaction.state": {
        const interactions = reduceInteractions(s.interactions, v.interaction);
        if (interactions !== s.interactions) this.commit({ ...s, interactions });
        return;
      }
      default:
        return;
    }
  }

  /** The running dictation, as far as the agent side reads it. */
  setDictation(d: DictationView): void {
    const o = this.state.dictation;
    if (o.composeGeneration === d.composeGeneration && o.phase === d.phase && o.previewText === d.previewText && o.stableCharCount === d.stableCharCount) return;
    this.commit({ ...this.state, dictation: d });
  }

  // ---- Operations ----

  /** T: the double-click on the HUD and the view shortcut. */
  toggleAgentView(): void {
    const d = this.derived();
    const local = this.state.local;
    const q = d.activeQuestion;
    if (q) {
      this.setLocal({ expandedQuestionGeneration: local.expandedQuestionGeneration === q.generation ? null : q.generation });
      return;
    }
    const sel = d.selectedSession;
    const active = this.state.queue.active;
    const target = sel && (!d.activeCompletion || active?.session_handle === sel.session_handle) ? d.consoleKey : d.activeCompletionKey;
    if (!target) return;
    if (local.expandedViewKey === target) {
      this.setLocal({ expandedViewKey: null });
      return;
    }
    let drafts = this.state.drafts;
    if (target === d.consoleKey && sel && sel.can_reply && sel.reply_phase === "passive") drafts = this.openLocalDraft(sel.session_handle);
    this.commit({ ...this.state, drafts, local: { ...this.state.local, expandedViewKey: target } });
  }

  /** S: a session tab, or Ctrl+Tab / Ctrl+digit on the card. */
  selectSession(handle: string): void {
    const consoleBefore = this.derived().consoleView;
    const sessions = selectAgentSession(this.state.sessions, handle);
    this.options.send({ type: "agent.sessions.select", session_handle: handle });
    const chosen = sessions.sessions.find((x) => x.session_handle === handle);
    let drafts = this.state.drafts;
    if (consoleBefore && chosen && chosen.can_reply && chosen.reply_phase === "passive") drafts = this.openLocalDraft(handle);
    this.commit({ ...this.state, sessions, drafts, local: { ...this.state.local, expandedViewKey: `managed:${handle}` } });
  }

  /** A click on the compact question pill's rail while it shows a draft. */
  expandQuestion(): void {
    const q = this.derived().activeQuestion;
    if (q) this.setLocal({ expandedQuestionGeneration: q.generation });
  }

  /** Q2. */
  chooseOption(questionText: string, label: string): void {
    const d = this.derived();
    const q = d.activeQuestion;
    if (!q) return;
    const item = q.questions.find((x) => x.question === questionText);
    const local = this.state.local;
    const chosen = new Map(local.chosenOptions);
    chosen.set(questionText, item?.multiSelect ? toggleQuestionOption(local.chosenOptions.get(questionText) ?? [], label) : [label]);
    const freeform = new Map(local.freeformAnswers);
    freeform.set(questionText, "");
    let questionIndex = local.questionIndex;
    if (item && !item.multiSelect) {
      const built = buildQuestionAnswers(q.questions, chosen, freeform);
      if (built.complete) {
        sendQuestionAnswer(this.options.send, q.session_handle, q.generation, Object.fromEntries(built.answers));
      } else if (local.questionIndex + 1 < q.questions.length) {
        questionIndex = local.questionIndex + 1;
      }
    }
    this.setLocal({ chosenOptions: chosen, freeformAnswers: freeform, questionIndex });
  }

  /** The answer field of a question: its typed answer replaces its chosen options. */
  setFreeform(questionText: string, text: string): void {
    const local = this.state.local;
    const freeform = new Map(local.freeformAnswers);
    freeform.set(questionText, text);
    const chosen = new Map(local.chosenOptions);
    chosen.set(questionText, []);
    this.setLocal({ freeformAnswers: freeform, chosenOptions: chosen });
  }

  /** Q3 (Enter). */
  submitAnswers(): void {
    const q = this.derived().activeQuestion;
    if (!q || isTerminalQuestionPhase(q.phase)) return;
    const local = this.state.local;
    const built = buildQuestionAnswers(q.questions, local.chosenOptions, local.freeformAnswers);
    if (!built.complete) {
      if (local.questionIndex + 1 < q.questions.length) this.setLocal({ questionIndex: local.questionIndex + 1 });
      else {
        this.answerFocusRequests++;
        this.publish();
      }
      return;
    }
    const text = built.answers.map(([, a]) => a).join(", ");
    this.setLocal({ submittedAnswers: { generation: q.generation, text } });
    sendQuestionAnswer(this.options.send, q.session_handle, q.generation, Object.fromEntries(built.answers));
  }

  /** Q4 (Escape on the expanded question). */
  deferQuestion(): void {
    const q = this.derived().activeQuestion;
    if (!q) return;
    sendQuestionDefer(this.options.send, q.session_handle, q.generation);
    this.setLocal({ expandedQuestionGeneration: null });
  }

  /** P: the permission pill's buttons; the pill stays until the engine settles the request. */
  decidePermission(decision: "allow" | "deny" | "defer"): void {
    const a = this.derived().permissionAttention;
    if (!a) return;
    const type = decision === "allow" ? "agent.permission.allow" : decision === "deny" ? "agent.permission.deny" : "agent.interaction.defer";
    this.options.send({ type, version: 1, request_id: a.requestId });
  }

  stopSpeech(): void {
    this.options.stopSpeech().catch(() => {});
  }

  /** C: Escape in the console view. */
  leaveConsoleView(): void {
    if (this.derived().consoleView) this.setLocal({ expandedViewKey: null });
  }

  setSessionTabFocus(focus: boolean): void {
    if (this.state.local.sessionTabFocus !== focus) this.setLocal({ sessionTabFocus: focus });
  }

  /** A click on the reply rail. */
  startEditing(): void {
    const d = this.derived();
    if (d.replyDraft?.phase === "draft_ready") {
      sendDraftEdit(this.options.send, d.replyDraft.generation, d.draftTarget ?? undefined);
      return;
    }
    const sel = d.selectedSession;
    if (d.consoleView && sel && sel.can_reply && sel.reply_phase === "passive") {
      this.options.send({ type: "agent.sessions.draft.begin", session_handle: sel.session_handle });
    }
  }

  editorChange(text: string): void {
    const d = this.derived();
    if (!d.editing || !d.replyDraft) return;
    this.commit({ ...this.state, drafts: { ...this.state.drafts, editorText: text } });
    if (d.replyDraft.generation !== 0) this.sendUpdate(d.replyDraft.generation, text, d.draftTarget ?? undefined);
  }

  private sendUpdate(generation: number, text: string, target: Parameters<typeof sendDraftUpdate>[3]): void {
    if (!sendDraftUpdate(this.options.send, generation, text, target)) return;
    if (this.echoes.generation !== generation) this.echoes = { generation, texts: [] };
    this.echoes.texts.push(text);
  }

  /**
   * Whether the draft's text is the engine's echo of an update the editor
   * sent: then the editor, which may have moved on since, keeps its text (the
   * echoes of quick typing come back after newer keys).
   */
  private isOwnEcho(generation: number, text: string): boolean {
    if (this.echoes.generation !== generation) return false;
    const at = this.echoes.texts.indexOf(text);
    if (at < 0) return false;
    this.echoes.texts.splice(0, at + 1);
    return true;
  }

  /** D3: Enter submits the draft being edited. True when the key was taken (its default then prevented). */
  editorKey(e: EditorKey): boolean {
    if (e.key !== "Enter" || e.shiftKey || e.isComposing) return false;
    const d = this.derived();
    const draft = d.consoleView && d.sessionDraft ? d.sessionDraft : d.replyDraft;
    if (!draft || draft.phase !== "editing") return false;
    const drafts = this.state.drafts;
    const sel = d.selectedSession;
    if (draft.generation === 0 && d.consoleView && sel) {
      this.commit({ ...this.state, drafts: { ...drafts, pendingSubmit: { sessionHandle: sel.session_handle, text: drafts.editorText } } });
      return true;
    }
    if (d.consoleView && sel) {
      this.commit({ ...this.state, drafts: { ...drafts, submittedMarker: { sessionHandle: sel.session_handle, generation: draft.generation } } });
    }
    sendDraftSubmit(this.options.send, draft.generation, this.state.drafts.editorText, d.draftTarget ?? undefined);
    return true;
  }

  // ---- Internals ----

  private derived(): AgentDerived {
    return this.snapshot.state === this.state ? this.snapshot.derived : deriveAgent(this.state);
  }

  private openLocalDraft(handle: string): DraftLocalState {
    this.options.send({ type: "agent.sessions.draft.begin", session_handle: handle });
    return { ...this.state.drafts, editorText: "", localDraft: handle };
  }

  private setLocal(patch: Partial<AgentLocalState>): void {
    this.commit({ ...this.state, local: { ...this.state.local, ...patch } });
  }

  private setDrafts(patch: Partial<DraftLocalState>): void {
    this.state = { ...this.state, drafts: { ...this.state.drafts, ...patch } };
  }

  private commit(next: AgentState): void {
    if (this.disposed) return;
    this.state = next;
    for (let i = 0; i < SETTLE_PASSES; i++) {
      const before = this.state;
      this.runRules();
      if (this.state === before) break;
    }
    this.publish();
  }

  private publish(): void {
    const derived = deriveAgent(this.state);
    const inputs = presentationInputsOf(this.state, derived);
    this.snapshot = {
      state: this.state,
      derived,
      inputs: sameInputs(inputs, this.snapshot.inputs) ? this.snapshot.inputs : inputs,
      answerFocusRequests: this.answerFocusRequests,
      consoleClosings: this.consoleClosings,
    };
    for (const l of [...this.listeners]) l();
  }

  /** One pass of every rule that reacts to a change; each compares with what it saw last. */
  private runRules(): void {
    const send = this.options.send;
    const seen = this.seen;
    let d = deriveAgent(this.state);
    const local = () => this.state.local;
    const patchLocal = (patch: Partial<AgentLocalState>) => {
      this.state = { ...this.state, local: { ...this.state.local, ...patch } };
      d = deriveAgent(this.state);
    };

    // The selected session's handle changed: the engine is told.
    const selected = d.selectedSession?.session_handle ?? null;
    if (selected !== seen.selectedHandle) {
      seen.selectedHandle = selected;
      if (selected !== null) send({ type: "agent.sessions.select", session_handle: selected });
    }

    // E: expansion follows the queue.
    if (d.activeCompletionKey !== seen.activeCompletionKey || d.consoleKey !== seen.consoleKey) {
      seen.activeCompletionKey = d.activeCompletionKey;
      seen.consoleKey = d.consoleKey;
      const key = local().expandedViewKey !== null && d.selectedSession ? d.consoleKey : null;
      if (key !== local().expandedViewKey) patchLocal({ expandedViewKey: key });
    }

    // C: the console view ended.
    if (seen.consoleView && !d.consoleView) {
      this.consoleClosings++;
      patchLocal({ sessionTabFocus: false });
      this.setDrafts({ localDraft: null, pendingSubmit: null });
      d = deriveAgent(this.state);
    }
    seen.consoleView = d.consoleView;

    // Q1: a question arrives, changes or goes.
    const aq = d.activeQuestion;
    const aqGeneration = aq?.generation ?? null;
    if ((seen.questionTaken && aq) || aqGeneration !== seen.questionGeneration) {
      seen.questionGeneration = aqGeneration;
      if (!aq) {
        if (local().expandedQuestionGeneration !== null) patchLocal({ expandedQuestionGeneration: null });
      } else if (!isTerminalQuestionPhase(aq.phase)) {
        const chosen = new Map(local().chosenOptions);
        for (const name of Object.keys(aq.answers)) chosen.set(name, [Object.getOwnPropertyDescriptor(aq.answers, name)!.value as string]);
        const freeform = new Map(local().freeformAnswers);
        if (aq.draft_text !== null) freeform.set((aq.questions[aq.current_index] ?? aq.questions[0]!).question, aq.draft_text);
        patchLocal({ questionIndex: aq.current_index, chosenOptions: chosen, freeformAnswers: freeform });
      }
    }
    seen.questionTaken = false;

    // Q5: acknowledgements, the answered hold and the terminal dwell.
    this.questionAcks();
    d = deriveAgent(this.state);

    // D5: the console view closes once the reply went out.
    const sel = d.selectedSession;
    const now = { handle: sel?.session_handle ?? null, phase: sel?.reply_phase ?? null, generation: sel?.compose_generation ?? null, consoleView: d.consoleView };
    const before = seen.session;
    if (now.handle !== before.handle || now.phase !== before.phase || now.generation !== before.generation || now.consoleView !== before.consoleView) {
      const marker = this.state.drafts.submittedMarker;
      if (
        d.consoleView &&
        now.handle !== null &&
        now.handle === before.handle &&
        now.phase === "passive" &&
        (before.phase === "processing" ||
          (before.phase === "editing" && marker === null) ||
          (before.phase === "editing" && marker?.sessionHandle === now.handle && marker.generation === before.generation))
      ) {
        this.setDrafts({ submittedMarker: null });
        patchLocal({ expandedViewKey: null });
      }
      seen.session = now;
    }

    // D4: the hand-over of a local draft.
    const dr = this.state.drafts;
    const draftKey = JSON.stringify([dr.localDraft, d.sessionDraft, d.replyDraft, sel?.session_handle ?? null]);
    if (draftKey !== seen.draftKey) {
      seen.draftKey = draftKey;
      if (d.replyDraft?.phase === "editing") this.handOver(d);
      d = deriveAgent(this.state);
    }

    // D6: the "Sent" hold.
    this.sentHold(d);
  }

  private handOver(d: AgentDerived): void {
    const dr = this.state.drafts;
    const sel = d.selectedSession;
    const sd = d.sessionDraft;
    if (sd && sel && sel.session_handle === dr.localDraft) {
      const target = { session_handle: sel.session_handle };
      const pending = dr.pendingSubmit?.sessionHandle === sel.session_handle ? dr.pendingSubmit : null;
      if (dr.editorText !== "" && dr.editorText !== sd.text) {
        if (!this.isOwnEcho(sd.generation, sd.text)) this.sendUpdate(sd.generation, dr.editorText, target);
        if (!pending) return;
      }
      if (pending) {
        this.setDrafts({ submittedMarker: { sessionHandle: sel.session_handle, generation: sd.generation }, pendingSubmit: null });
        sendDraftSubmit(this.options.send, sd.generation, pending.text, target);
        return;
      }
      this.setDrafts({ localDraft: null });
      return;
    }
    const rd = d.replyDraft;
    if (rd && dr.editorText !== rd.text && !(rd.generation !== 0 && this.isOwnEcho(rd.generation, rd.text))) {
      this.echoes = { generation: null, texts: [] };
      this.setDrafts({ editorText: rd.text });
    }
  }

  private questionAcks(): void {
    const send = this.options.send;
    const q = this.state.question.active;
    const last = this.seen.question;
    const local = this.state.local;

    if (q && q.phase === "answered" && !(last && last.generation === q.generation && last.phase === "answered")) {
      const submitted = local.submittedAnswers;
      const text = (
        submitted && submitted.generation === q.generation
          ? submitted.text
          : Object.keys(q.answers)
              .map((k) => Object.getOwnPropertyDescriptor(q.answers, k)!.value as string)
              .join(", ")
      ).trim();
      clearTimeout(this.holdTimer);
      this.holdTimer = undefined;
      if (text === "") {
        sendQuestionAck(send, q.session_handle, q.generation);
        if (local.answeredHold) this.state = { ...this.state, local: { ...local, answeredHold: null } };
      } else {
        const hold = { sessionHandle: q.session_handle, generation: q.generation, text };
        this.state = { ...this.state, local: { ...this.state.local, answeredHold: hold } };
        this.holdTimer = setTimeout(() => {
          this.holdTimer = undefined;
          sendQuestionAck(this.options.send, hold.sessionHandle, hold.generation);
          const h = this.state.local.answeredHold;
          if (h && h.generation === hold.generation && h.sessionHandle === hold.sessionHandle) this.setLocal({ answeredHold: null });
        }, SENT_REPLY_HOLD_MS);
      }
    }

    if (q && q.phase === "deferred") {
      const key = `${q.generation}|${q.session_handle}`;
      if (key !== this.seen.deferredKey) {
        this.seen.deferredKey = key;
        sendQuestionAck(send, q.session_handle, q.generation);
      }
    } else {
      this.seen.deferredKey = null;
    }

    const dwelling = q !== null && (q.phase === "expired" || q.phase === "held_failed") && this.state.local.dwellEndedGeneration !== q.generation;
    if (dwelling) {
      if (!this.dwell || this.dwell.generation !== q.generation || this.dwell.handle !== q.session_handle) {
        if (this.dwell) clearTimeout(this.dwell.timer);
        const generation = q.generation;
        const handle = q.session_handle;
        const timer = setTimeout(() => {
          if (this.dwell?.timer !== timer) return;
          this.dwell = null;
          sendQuestionAck(this.options.send, handle, generation);
          this.setLocal({ dwellEndedGeneration: generation });
        }, TERMINAL_QUESTION_DWELL_MS);
        this.dwell = { generation, handle, timer };
      }
    } else if (this.dwell) {
      clearTimeout(this.dwell.timer);
      this.dwell = null;
    }

    this.seen.question = q ? { generation: q.generation, phase: q.phase } : null;
  }

  private sentHold(d: AgentDerived): void {
    const s = this.state;
    const active = s.queue.active;
    const ac = d.activeCompletion;
    const last = this.seen.activeReply;
    const dr = s.drafts;

    if (
      last.completion &&
      (last.phase === "processing" || last.phase === "draft_ready" || last.phase === "editing") &&
      last.text.trim() !== "" &&
      ((ac !== null && active !== null && ac.completion_id === last.completion.completion_id && active.generation === last.generation && active.reply_phase === "passive") ||
        (ac === null && active === null && (s.queue.phase === "idle" || s.queue.phase === "quiet_delay")))
    ) {
      const hold = { completion: last.completion, completionId: last.completion.completion_id, generation: last.generation!, text: last.text };
      this.setDrafts({ sentHold: hold });
      clearTimeout(this.sentTimer);
      this.sentTimer = setTimeout(() => {
        this.sentTimer = undefined;
        const h = this.state.drafts.sentHold;
        if (h && h.completionId === hold.completionId && h.generation === hold.generation) {
          this.commit({ ...this.state, drafts: { ...this.state.drafts, sentHold: null } });
        }
      }, SENT_REPLY_HOLD_MS);
    }

    const hold = this.state.drafts.sentHold;
    if (hold && ac?.kind === "response" && active && (ac.completion_id !== hold.completionId || active.generation !== hold.generation)) {
      clearTimeout(this.sentTimer);
      this.sentTimer = undefined;
      this.setDrafts({ sentHold: null });
    }

    const phase = active?.reply_phase ?? null;
    const dd = deriveAgent(this.state);
    let text = last.text;
    if (phase === "editing") text = dr.editorText;
    else if (dd.replyDraft) text = dd.replyDraft.text;
    else if (phase === "recording" || phase === "processing") text = s.dictation.previewText ?? active?.draft_text ?? last.text;
    this.seen.activeReply = {
      completion: ac?.kind === "response" ? ac : null,
      generation: active?.generation ?? null,
      phase,
      text,
    };
  }
}
