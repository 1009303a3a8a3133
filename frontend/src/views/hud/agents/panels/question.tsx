// The question card an agent's question opens into, the compact question
// pill, and the permission pill.
import { useRef, type KeyboardEvent, type RefObject } from "react";
import type { ActiveQuestion, AgentKind } from "../../../../foundation/agents";
import {
  CLAUDE_CARD_RADIUS,
  CLAUDE_CARD_W,
  CLAUDE_PERMISSION_MAX_H,
  CLAUDE_PERMISSION_MIN_H,
  CLAUDE_PERMISSION_PILL_RADIUS,
  CLAUDE_PERMISSION_PILL_W,
  QUESTION_MAX_H,
  QUESTION_MIN_H,
  claudeCardCeiling,
  type MeasuredCardSize,
} from "../../../../overlay/geometry";
import type { AudioLevel } from "../../dictation/controller";
import { CLAUDE_FALLBACK_NAME, agentDisplayName, agentSourceLabel, questionActionText, questionShown } from "../text";
import { ClaudeIdentityRow, Spine, interactive, useMeasuredCard } from "./pieces";
import { ReplyRail } from "./reply-rail";

export interface QuestionPanelProps {
  active: ActiveQuestion;
  questionIndex: number;
  selected: ReadonlyMap<string, readonly string[]>;
  freeform: ReadonlyMap<string, string>;
  interimText: string | null;
  interimStableCharCount: number;
  replyPhase: "recording" | "processing" | "idle";
  level: AudioLevel;
  onOption(question: string, label: string): void;
  onFreeform(question: string, text: string): void;
  onSubmit(): void;
  inputRef: RefObject<HTMLTextAreaElement | null>;
  onMeasured?: (m: MeasuredCardSize) => void;
  reducedMotion: boolean;
}

/** The digit keys 1 to n choose an option instead of being typed. */
export function optionForKey(key: string, count: number): number | null {
  if (!/^[1-9]$/.test(key)) return null;
  const n = Number(key);
  return n <= count ? n - 1 : null;
}

export function QuestionPanel(p: QuestionPanelProps) {
  const q = p.active;
  const source = q.source_name ?? CLAUDE_FALLBACK_NAME;
  const shown = questionShown(q, p.questionIndex);
  const typed = p.freeform.get(shown.question);
  const field = typed ?? (p.questionIndex === q.current_index ? (q.draft_text ?? "") : "");
  const chosen = p.selected.get(shown.question) ?? [];
  const card = useRef<HTMLDivElement>(null);
  useMeasuredCard(card, "question", undefined, p.onMeasured);
  const railPhase = p.replyPhase === "recording" ? "live" : p.replyPhase === "processing" ? "processing" : "editing";

  const onFieldKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (!e.altKey && !e.ctrlKey && !e.metaKey) {
      const option = optionForKey(e.key, shown.options.length);
      if (option !== null) {
        e.preventDefault();
        e.stopPropagation();
        p.onOption(shown.question, shown.options[option]!.label);
        return;
      }
    }
    if (e.key === "Enter" && !e.shiftKey) {
      e.preventDefault();
      e.stopPropagation();
      p.onSubmit();
    }
  };

  return (
    <div
      ref={card}
      data-testid="agent-question-panel"
      data-claude-card-measure="question"
      data-question-generation={q.generation}
      role="group"
      aria-label={`${agentSourceLabel("claude", source)} asked a question`}
      {...interactive}
      style={{
        width: CLAUDE_CARD_W,
        minHeight: QUESTION_MIN_H,
        maxHeight: claudeCardCeiling(QUESTION_MIN_H, QUESTION_MAX_H),
        borderRadius: CLAUDE_CARD_RADIUS,
        padding: "20px 22px 16px",
        boxSizing: "border-box",
        background: "var(--surface-overlay)",
        border: "1px solid var(--hud-desktop-border)",
        boxShadow: "var(--hud-desktop-elevation)",
        display: "flex",
        flexDirection: "column",
        overflow: "hidden",
        flexShrink: 0,
        cursor: "default",
      }}
    >
      <ClaudeIdentityRow variant="card" agent="claude" sourceName={source} speaking={false} reducedMotion={p.reducedMotion} />
      <div style={{ position: "relative", marginTop: 16, paddingLeft: 14, flexShrink: 0 }}>
        <Spine segments={[1]} />
        <p
          data-testid="agent-question-copy"
          style={{ margin: 0, fontFamily: "var(--font-quote)", fontSize: 14, lineHeight: 1.5, letterSpacing: "-0.006em", color: "var(--color-slate)", whiteSpace: "pre-wrap", overflowWrap: "anywhere" }}
        >
          {shown.question}
        </p>
      </div>
      <div role="group" aria-label="Options" style={{ marginTop: 18, maxHeight: 172, overflowY: "auto", display: "flex", flexDirection: "column", gap: 6, flexShrink: 1, minHeight: 0 }}>
        {shown.options.map((o, i) => {
          const on = chosen.includes(o.label);
          return (
            <button
              key={`${i}:${o.label}`}
              type="button"
              data-question-option={o.label}
              aria-pressed={on}
              {...interactive}
              onClick={() => p.onOption(shown.question, o.label)}
              className="tq-agent-option"
              style={{
                position: "relative",
                display: "flex",
                alignItems: "flex-start",
                gap: 10,
                textAlign: "left",
                borderRadius: 12,
                padding: "8px 10px",
                border: "1px solid var(--border-hairline)",
                background: on ? "var(--surface-control)" : "transparent",
                cursor: "pointer",
                overflow: "hidden",
                flexShrink: 0,
              }}
            >
              {on && <span aria-hidden="true" style={{ position: "absolute", left: 0, top: 6, bottom: 6, width: 2, borderRadius: 999, background: "var(--color-frost-deep)" }} />}
              <span aria-hidden="true" style={{ fontSize: 10.5, fontVariantNumeric: "tabular-nums", color: "var(--color-steel)", lineHeight: "17px", minWidth: 8 }}>
                {i + 1}
              </span>
              <span style={{ display: "flex", flexDirection: "column", minWidth: 0 }}>
                <span style={{ fontFamily: "var(--font-agent)", fontSize: 13, lineHeight: "17px", color: "var(--color-slate)" }}>{o.label}</span>
                {o.description !== undefined && o.description !== "" && (
                  <span style={{ fontFamily: "var(--font-agent)", fontSize: 11, lineHeight: "14px", color: "var(--color-steel)" }}>{o.description}</span>
                )}
              </span>
            </button>
          );
        })}
      </div>
      <div style={{ marginTop: 14, flexShrink: 0 }}>
        <ReplyRail
          phase={railPhase}
          text={railPhase === "editing" ? field : (p.interimText ?? "")}
          level={p.level}
          editorValue={field}
          onEditorChange={(v) => p.onFreeform(shown.question, v)}
          onEditorKeyDown={onFieldKey}
          editorRef={p.inputRef}
          editorAutoFocus
          editorAttributes={{ "data-question-freeform": "true" }}
          reducedMotion={p.reducedMotion}
        />
      </div>
      <div style={{ marginTop: 10, display: "flex", justifyContent: "space-between", gap: 8, fontSize: 10.5, fontWeight: 500, letterSpacing: "0.01em", color: "var(--color-steel)", flexShrink: 0 }}>
        <span data-testid="agent-question-action">{questionActionText(q.phase, p.replyPhase)}</span>
        <span>Esc to cancel</span>
      </div>
    </div>
  );
}

export interface ClaudePermissionPillProps {
  provider: AgentKind;
  sourceName: string;
  onAllow(): void;
  onDeny(): void;
  onDefer(): void;
  onMeasured?: (m: MeasuredCardSize) => void;
  reducedMotion: boolean;
}

export function ClaudePermissionPill(p: ClaudePermissionPillProps) {
  const pill = useRef<HTMLDivElement>(null);
  useMeasuredCard(pill, "permission", CLAUDE_PERMISSION_PILL_RADIUS, p.onMeasured);
  const button = { height: 26, borderRadius: 13, fontFamily: "var(--font-agent)", fontSize: 12, fontWeight: 600, cursor: "pointer", boxSizing: "border-box" as const };
  return (
    <div
      ref={pill}
      role="status"
      aria-atomic="true"
      aria-label={`${agentSourceLabel(p.provider, p.sourceName)} needs approval`}
      data-testid="claude-permission-pill"
      data-claude-card-measure="permission"
      style={{
        width: CLAUDE_PERMISSION_PILL_W,
        minHeight: CLAUDE_PERMISSION_MIN_H,
        maxHeight: CLAUDE_PERMISSION_MAX_H,
        borderRadius: CLAUDE_PERMISSION_PILL_RADIUS,
        background: "var(--surface-overlay)",
        border: "1px solid var(--hud-desktop-border)",
        boxShadow: "var(--hud-desktop-elevation)",
        boxSizing: "border-box",
        overflow: "hidden",
        flexShrink: 0,
      }}
    >
      <ClaudeIdentityRow variant="compact" agent={p.provider} sourceName={p.sourceName} speaking={false} trailing={<span />} reducedMotion={p.reducedMotion} />
      <div style={{ height: 1, margin: "0 14px", background: "var(--divider)" }} />
      <div style={{ padding: "6px 14px 10px", display: "flex", alignItems: "center", gap: 8 }}>
        <button
          type="button"
          tabIndex={-1}
          {...interactive}
          onClick={p.onDefer}
          style={{ border: "none", background: "none", padding: 0, fontFamily: "var(--font-agent)", fontSize: 10.5, fontWeight: 500, color: "var(--color-steel)", cursor: "pointer" }}
        >
          Decide in {agentDisplayName(p.provider)}
        </button>
        <span style={{ flex: 1 }} />
        <button
          type="button"
          tabIndex={-1}
          {...interactive}
          onClick={p.onDeny}
          className={p.reducedMotion ? undefined : "tq-press"}
          style={{ ...button, padding: "0 12px", color: "var(--color-steel)", background: "var(--surface-control)", border: "1px solid var(--border-hairline)" }}
        >
          Deny
        </button>
        <button
          type="button"
          tabIndex={-1}
          {...interactive}
          onClick={p.onAllow}
          className={p.reducedMotion ? undefined : "tq-press"}
          style={{ ...button, padding: "0 14px", color: "#fff", background: "var(--accent-fill)", border: "1px solid var(--border-accent)" }}
        >
          Allow
        </button>
      </div>
    </div>
  );
}
