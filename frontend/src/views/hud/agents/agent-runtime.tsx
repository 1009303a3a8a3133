// The HUD's agent side as it is loaded once an agent message arrives: the
// controller and the view that draws the agent cards for each presentation
// mode, with the window-wide keys (the question's keys, Escape out of the
// console view) and where the keyboard focus goes.
import { useEffect, useRef, type KeyboardEvent } from "react";
import { stopSpeech } from "../../../foundation/api/speech";
import type { MeasuredCardSize } from "../../../overlay/geometry";
import type { AudioLevel } from "../dictation/controller";
import { HudAgentController, type AgentControllerOptions, type AgentSnapshot } from "./controller";
import { railPhaseOf, railTextOf, type RailPhase } from "./model";
import { ResponsePanel, CompactClaudePill, type RailEditor } from "./panels/cards";
import { ClaudeQuestionBadge } from "./panels/pieces";
import { ClaudePermissionPill, QuestionPanel, optionForKey } from "./panels/question";
import { agentDisplayName, compactQuestionPillProps, isResponseTruncated, questionShown } from "./text";

export { HudAgentController };

/** The controller for this window's socket; speech stops through the engine's endpoint. */
export function createAgentController(send: AgentControllerOptions["send"]): HudAgentController {
  return new HudAgentController({ send, stopSpeech });
}

export type AgentViewMode = "question" | "question_pill" | "panel" | "permission";

export interface AgentViewProps {
  mode: AgentViewMode;
  controller: HudAgentController;
  snapshot: AgentSnapshot;
  level: AudioLevel;
  onMeasured(m: MeasuredCardSize): void;
  reducedMotion: boolean;
}

function isEditable(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.tagName === "TEXTAREA" || target.tagName === "INPUT" || target.isContentEditable;
}

/** Q6: the question's keys while it is expanded. */
function useQuestionKeys(active: boolean, c: HudAgentController, snapshot: AgentSnapshot, card: () => HTMLElement | null): void {
  const latest = useRef(snapshot);
  latest.current = snapshot;
  useEffect(() => {
    if (!active) return;
    const onKey = (e: globalThis.KeyboardEvent) => {
      const s = latest.current;
      const q = s.derived.activeQuestion;
      if (!q) return;
      if (e.key === "Escape") {
        e.preventDefault();
        c.deferQuestion();
        return;
      }
      if (isEditable(e.target)) return;
      const shown = questionShown(q, s.state.local.questionIndex);
      const option = optionForKey(e.key, shown.options.length);
      if (option !== null) {
        e.preventDefault();
        c.chooseOption(shown.question, shown.options[option]!.label);
        return;
      }
      if (e.key === "ArrowDown" || e.key === "ArrowUp") {
        e.preventDefault();
        const root = card();
        const list = root ? Array.from(root.querySelectorAll<HTMLElement>("[data-question-option], [data-question-freeform]")) : [];
        if (list.length === 0) return;
        const current = list.indexOf(document.activeElement as HTMLElement);
        const next = e.key === "ArrowDown" ? (current + 1 + list.length) % list.length : (current - 1 + list.length) % list.length;
        list[next]!.focus();
        return;
      }
      if (e.key === " " && document.activeElement instanceof HTMLButtonElement) {
        e.preventDefault();
        document.activeElement.click();
        return;
      }
      if (e.key === "Enter") {
        e.preventDefault();
        c.submitAnswers();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [active, c, card]);
}

export function AgentView({ mode, controller: c, snapshot, level, onMeasured, reducedMotion }: AgentViewProps) {
  const { state: s, derived: d } = snapshot;
  const editorRef = useRef<HTMLTextAreaElement | null>(null);
  const answerRef = useRef<HTMLTextAreaElement | null>(null);
  const questionCard = useRef<() => HTMLElement | null>(() => answerRef.current?.closest<HTMLElement>("[data-testid=agent-question-panel]") ?? null);

  useQuestionKeys(mode === "question" && d.questionExpanded, c, snapshot, questionCard.current);

  // C: Escape leaves the console view.
  useEffect(() => {
    if (!d.consoleView) return;
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      c.leaveConsoleView();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [d.consoleView, c]);

  // K: the focus goes to the reply being edited, else to the question's answer field.
  const q = d.activeQuestion;
  useEffect(() => {
    if (!d.needsKeyboardFocus) return;
    if (d.editing) editorRef.current?.focus({ preventScroll: true });
    else if (d.questionExpanded) answerRef.current?.focus({ preventScroll: true });
  }, [d.needsKeyboardFocus, d.editing, d.questionExpanded, d.replyDraft?.generation, d.replyDraft?.phase, q?.phase, snapshot.answerFocusRequests]);

  const editor: RailEditor = {
    value: s.drafts.editorText,
    onChange: (v) => c.editorChange(v),
    onKeyDown: (e: KeyboardEvent<HTMLTextAreaElement>) => {
      if (c.editorKey({ key: e.key, shiftKey: e.shiftKey, isComposing: e.nativeEvent.isComposing })) {
        e.preventDefault();
        e.stopPropagation();
      }
    },
    ref: editorRef,
  };
  const dictationBelongsTo = (composeGeneration: number | null) =>
    composeGeneration !== null && s.dictation.composeGeneration === composeGeneration;

  if (mode === "permission") {
    const a = d.permissionAttention;
    if (!a) return null;
    return (
      <ClaudePermissionPill
        provider={a.agent}
        sourceName={a.sourceName ?? agentDisplayName(a.agent)}
        onAllow={() => c.decidePermission("allow")}
        onDeny={() => c.decidePermission("deny")}
        onDefer={() => c.decidePermission("defer")}
        onMeasured={onMeasured}
        reducedMotion={reducedMotion}
      />
    );
  }

  if (mode === "question") {
    if (!q) return null;
    const mine = dictationBelongsTo(q.compose_generation);
    return (
      <QuestionPanel
        active={q}
        questionIndex={s.local.questionIndex}
        selected={s.local.chosenOptions}
        freeform={s.local.freeformAnswers}
        interimText={mine ? (s.dictation.previewText ?? "") : null}
        interimStableCharCount={mine ? s.dictation.stableCharCount : 0}
        replyPhase={mine && s.dictation.phase !== "idle" ? s.dictation.phase : "idle"}
        level={level}
        onOption={(question, label) => c.chooseOption(question, label)}
        onFreeform={(question, text) => c.setFreeform(question, text)}
        onSubmit={() => c.submitAnswers()}
        inputRef={answerRef}
        onMeasured={onMeasured}
        reducedMotion={reducedMotion}
      />
    );
  }

  if (mode === "question_pill") {
    if (!q) return null;
    const props = compactQuestionPillProps(q);
    const hold = d.answeredHoldInForce ? s.local.answeredHold : null;
    let railPhase: RailPhase | null = null;
    if (hold) railPhase = "sent";
    else if (q.phase === "recording") railPhase = "live";
    else if (q.phase === "processing") railPhase = "processing";
    else if (q.phase === "draft_ready" || q.phase === "editing") railPhase = "draft";
    const mine = dictationBelongsTo(q.compose_generation);
    const railText =
      railPhase === "sent" ? hold!.text : railPhase === "live" || railPhase === "processing" ? (mine ? (s.dictation.previewText ?? "") : "") : railPhase === "draft" ? (q.draft_text ?? "") : "";
    const speaking = q.phase === "speaking" && !hold;
    return (
      <CompactClaudePill
        agent="claude"
        sourceName={props.sourceName}
        railPhase={railPhase}
        railText={railText}
        level={level}
        label={props.accessibleLabel}
        title={props.title}
        speaking={speaking}
        onStop={() => c.stopSpeech()}
        trailing={<ClaudeQuestionBadge />}
        queuedCount={0}
        onRailClick={railPhase === "draft" ? () => c.expandQuestion() : undefined}
        editor={editor}
        onMeasured={onMeasured}
        reducedMotion={reducedMotion}
      />
    );
  }

  const completion = d.shownCompletion;
  if (!completion) return null;
  const isResponse = completion.kind === "response";
  const railPhase = railPhaseOf(completion.completion_id, d, s.drafts);
  return (
    <ResponsePanel
      completion={completion}
      remainingCount={d.queuedCount}
      truncated={isResponseTruncated(completion.text)}
      level={level}
      speaking={d.speaking}
      onStopSpeech={() => c.stopSpeech()}
      spokenSummary={isResponse ? (completion.spoken_summary ?? null) : null}
      markerKnown={isResponse && "spoken_summary" in completion}
      replyWindow={d.replyWindow}
      replyDraft={d.replyDraft}
      railPhase={railPhase}
      railText={railTextOf(railPhase, d, s)}
      expanded={d.responseExpanded}
      showSummaryText={s.queue.showSummaryText}
      sessions={s.sessions.sessions}
      activeSessionHandle={d.selectedSession?.session_handle ?? null}
      onSelectSession={(h) => c.selectSession(h)}
      onCardFocusChange={(f) => c.setSessionTabFocus(f)}
      compactConsole={d.consoleView}
      editor={editor}
      onDraftEdit={() => c.startEditing()}
      onMeasured={onMeasured}
      reducedMotion={reducedMotion}
    />
  );
}
