// The reply rail: where a reply to the agent shows while it is dictated,
// processed, ready as a draft, edited and sent; and its voice coil.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type RefObject } from "react";
import { useAnimatedStyle, type MotionSpec } from "../../../../overlay/motion";
import type { AudioLevel } from "../../dictation/controller";
import { ProcessingSpinner } from "../../parts/ProcessingSpinner";
import { GraphemeText } from "../../preview/GraphemeText";
import type { RailPhase } from "../model";
import { interactive } from "./pieces";

export const REPLY_RAIL_TEXT_MAX_H = Math.round(13 * 1.45 * 3);
export const REPLY_EDITOR_MAX_H = 92;
/** The longest draft the engine takes (UTF-16 code units, as the browser counts maxLength). */
export const REPLY_EDITOR_MAX_LENGTH = 50_000;

export type RailShown = RailPhase | "resting";

const COIL_HEIGHTS = [5, 9, 12, 8, 5];
const COIL_SPRING: MotionSpec = { kind: "spring", stiffness: 260, damping: 24 };
const COIL_TICK_MS = 60;

/** The scale of bar i (0 to 4) for a level. */
export function coilBarScale(level: AudioLevel, i: number): number {
  const v = Math.min(1, Math.sqrt(Math.max(level.rms, 0.6 * level.peak, 0)));
  const s = 0.25 + (Number.isFinite(v) ? v : 0) * (0.56 + 0.07 * i);
  return Math.max(0.25, Math.min(1, s));
}

function CoilBar({ height, reducedMotion }: { height: number; reducedMotion: boolean }) {
  const ref = useAnimatedStyle<HTMLSpanElement>({ height }, COIL_SPRING, reducedMotion);
  return <span ref={ref} style={{ width: 2, borderRadius: 999, background: "var(--color-frost-deep)", display: "block" }} />;
}

/** Five bars grown from the bottom with the voice's level. */
export function ReplyVoiceCoil({ level, reducedMotion }: { level: AudioLevel; reducedMotion: boolean }) {
  const [scales, setScales] = useState(() => COIL_HEIGHTS.map((_, i) => coilBarScale(level, i)));
  useEffect(() => {
    const t = setInterval(() => setScales(COIL_HEIGHTS.map((_, i) => coilBarScale(level, i))), COIL_TICK_MS);
    return () => clearInterval(t);
    // level is a live object read at each tick
  }, [level]);
  return (
    <span data-testid="reply-voice-coil" aria-hidden="true" style={{ width: 14, height: 12, display: "flex", alignItems: "flex-end", gap: 1 }}>
      {COIL_HEIGHTS.map((h, i) => (
        <CoilBar key={i} height={Math.max(1, h * scales[i]!)} reducedMotion={reducedMotion} />
      ))}
    </span>
  );
}

function RailGlyph({ phase, level, reducedMotion }: { phase: RailShown; level: AudioLevel; reducedMotion: boolean }) {
  let glyph = null;
  if (phase === "live") glyph = <ReplyVoiceCoil level={level} reducedMotion={reducedMotion} />;
  else if (phase === "processing") glyph = <ProcessingSpinner reducedMotion={reducedMotion} />;
  else if (phase === "draft")
    glyph = (
      <svg width={14} height={14} viewBox="0 0 14 14" fill="none" stroke="var(--color-frost-deep)" strokeWidth={1.4} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
        <path d="M11.5 3v3.2a2 2 0 0 1-2 2H3M5.4 5.8 3 8.2l2.4 2.4" />
      </svg>
    );
  else if (phase === "sent")
    glyph = (
      <svg width={14} height={14} viewBox="0 0 14 14" fill="none" stroke="var(--color-frost-deep)" strokeWidth={1.6} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
        <path d="m3 7.4 2.6 2.6L11 4.2" strokeDasharray={14} style={{ animation: reducedMotion ? undefined : "tq-agent-check 0.18s ease-out both" }} />
      </svg>
    );
  return (
    <span aria-hidden="true" style={{ width: 14, height: 18, display: "flex", alignItems: "center", justifyContent: "center", flexShrink: 0, marginTop: 1 }}>
      {glyph}
    </span>
  );
}

export interface ReplyRailProps {
  phase: RailShown;
  text: string;
  level: AudioLevel;
  countdownHint?: string | null;
  onStartEditing?: () => void;
  editorValue: string;
  onEditorChange(value: string): void;
  onEditorKeyDown(e: KeyboardEvent<HTMLTextAreaElement>): void;
  editorRef?: RefObject<HTMLTextAreaElement | null>;
  editorAutoFocus?: boolean;
  canReply?: boolean;
  /** Extra attributes of the editor (the question card marks its answer field). */
  editorAttributes?: Record<string, string>;
  reducedMotion: boolean;
}

export function ReplyRail(props: ReplyRailProps) {
  const { phase, text, canReply = true, reducedMotion } = props;
  const editing = phase === "editing";
  const clickable = phase === "draft" || (phase === "resting" && canReply);
  const textBox = useRef<HTMLDivElement>(null);
  const ownEditor = useRef<HTMLTextAreaElement>(null);
  const editor = props.editorRef ?? ownEditor;

  useLayoutEffect(() => {
    const el = textBox.current;
    if (el && (phase === "live" || phase === "processing")) el.scrollTop = el.scrollHeight;
  }, [text, phase]);
  useLayoutEffect(() => {
    const el = editor.current;
    if (!el) return;
    el.style.height = "19px";
    el.style.height = `${Math.min(el.scrollHeight, REPLY_EDITOR_MAX_H)}px`;
  }, [editing, props.editorValue, editor]);
  useEffect(() => {
    if (editing && props.editorAutoFocus) editor.current?.focus({ preventScroll: true });
  }, [editing, props.editorAutoFocus, editor]);

  const textStyle = { fontFamily: "var(--font-agent)", fontSize: 13, lineHeight: 1.45, color: "var(--color-slate)", opacity: phase === "processing" || phase === "sent" ? 0.72 : 1 };
  let body;
  if (editing) {
    body = (
      <textarea
        ref={editor}
        aria-label="Edit your reply"
        placeholder="Speak or type"
        tabIndex={-1}
        rows={1}
        maxLength={REPLY_EDITOR_MAX_LENGTH}
        value={props.editorValue}
        {...props.editorAttributes}
        {...interactive}
        className="tq-agent-editor"
        onChange={(e) => {
          const el = e.currentTarget;
          el.style.height = "19px";
          el.style.height = `${Math.min(el.scrollHeight, REPLY_EDITOR_MAX_H)}px`;
          props.onEditorChange(el.value);
        }}
        onKeyDown={props.onEditorKeyDown}
        style={{ ...textStyle, width: "100%", height: 19, resize: "none", border: "none", outline: "none", background: "transparent", padding: 0, margin: 0, display: "block", overflowY: "auto" }}
      />
    );
  } else if (phase === "live") {
    body = <GraphemeText text={text} reducedMotion={reducedMotion} />;
  } else if (text !== "") {
    body = text;
  } else {
    body = <span style={{ color: "var(--color-steel)" }}>{phase === "resting" && !canReply ? "Reply in your terminal for now" : "Speak or type"}</span>;
  }
  const hint = phase === "sent" ? "Sent" : phase === "resting" ? (props.countdownHint ?? null) : null;

  return (
    <div
      data-testid="claude-reply-rail"
      data-rail-phase={phase}
      {...interactive}
      onClick={clickable ? props.onStartEditing : undefined}
      style={{
        display: "flex",
        alignItems: "flex-start",
        gap: 8,
        minHeight: 30,
        boxSizing: "border-box",
        cursor: clickable ? "text" : "default",
        ...(editing
          ? { padding: "5px 10px", borderRadius: 14, background: "var(--surface-control)", border: "1px solid var(--border-hairline)" }
          : { padding: "6px 0" }),
      }}
    >
      {/* The editor draws no glyph: its empty box would push the placeholder and the text in from the field's edge. */}
      {!editing && <RailGlyph phase={phase} level={props.level} reducedMotion={reducedMotion} />}
      <div
        ref={textBox}
        data-testid="claude-reply-rail-text"
        style={{ ...(editing ? {} : textStyle), flex: 1, minWidth: 0, maxHeight: editing ? undefined : REPLY_RAIL_TEXT_MAX_H, overflowY: editing ? "visible" : "auto", whiteSpace: "pre-wrap", overflowWrap: "anywhere" }}
      >
        {body}
      </div>
      {hint && (
        <span style={{ fontSize: 10.5, fontVariantNumeric: "tabular-nums", color: "var(--color-steel)", flexShrink: 0, marginTop: 3 }}>{hint}</span>
      )}
    </div>
  );
}
