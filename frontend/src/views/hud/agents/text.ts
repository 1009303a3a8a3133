// Texts of the agent panels: names, labels, the reply countdown, and how a
// response's text is cleaned and measured. Pure.
import type { ActiveQuestion, AgentKind, SessionEntry } from "../../../foundation/agents";

export const CLAUDE_PILL_MIN_W = 108;
export const CLAUDE_PILL_MAX_W = 256;
export const CLAUDE_FALLBACK_NAME = "Claude";

export function agentDisplayName(agent: AgentKind | null | undefined): string {
  return agent === "codex" ? "Codex" : "Claude";
}

/** "-", "_" and "/" read as blanks, a blank before an upper-case letter that follows a lower-case one or a digit. */
export function humanizeSourceName(name: string): string {
  return name
    .replace(/[-_/]/g, " ")
    .replace(/([\p{Ll}\p{Nd}])(\p{Lu})/gu, "$1 $2")
    .replace(/\s+/g, " ")
    .trim();
}

export function agentSourceLabel(agent: AgentKind | null | undefined, sourceName: string | null | undefined): string {
  const display = agentDisplayName(agent);
  if (!sourceName || sourceName === display) return display;
  return `${display}, ${humanizeSourceName(sourceName)}`;
}

/** Minutes and two-digit seconds of the whole seconds left: 75.2 reads 1:16. */
export function formatReplyCountdown(seconds: number): string {
  const s = Math.max(0, Math.ceil(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

export const queueLabel = (n: number) => `${n} in queue`;

/** More than four lines, or more than four rows of 45 characters. */
export function isResponseTruncated(text: string): boolean {
  if (text.trim() === "") return false;
  const lines = text.split("\n");
  if (lines.length > 4) return true;
  return lines.reduce((rows, line) => rows + Math.max(1, Math.ceil(line.length / 45)), 0) > 4;
}

// The speaker glyph, and the two forms it takes when its UTF-8 bytes are read
// as code page 437 or as Windows-1252.
const SPEAKER_MARKS = ["\u{1F50A}", "\u2261\u0192\u00F6\u00E8", "\u00F0\u0178\u201D\u0160"];

/** The text without the line of the spoken summary the agent ends it with. */
export function stripSpokenSummaryLine(text: string): string {
  const lines = text.split(/\r?\n/);
  while (lines.length > 0 && lines[lines.length - 1]!.trim() === "") lines.pop();
  const last = lines[lines.length - 1]?.trim();
  if (last !== undefined && SPEAKER_MARKS.some((m) => last.startsWith(m))) lines.pop();
  return lines.join("\n").replace(/\s+$/u, "");
}

/** The spine's segments: one per sentence of the summary, weighted by its length. */
export function spineSegmentsFromSpokenSummary(text: string | null | undefined): number[] {
  if (!text || text.trim() === "") return [1];
  const sentences = (text.match(/[^.!?]+[.!?]*/g) ?? [text]).map((s) => s.trim()).filter((s) => s !== "");
  return sentences.length === 0 ? [1] : sentences.map((s) => Math.max(1, s.length));
}

/** The width of a text at the compact pill's name style, measured off screen. */
export type TextMeasurer = (text: string) => number;

let canvas: HTMLCanvasElement | null = null;
export const measureSourceName: TextMeasurer = (text) => {
  if (typeof document === "undefined") return 0;
  canvas ??= document.createElement("canvas");
  const ctx = canvas.getContext?.("2d");
  if (!ctx) return 0;
  const family = getComputedStyle(document.documentElement).getPropertyValue("--font-agent").trim() || "sans-serif";
  ctx.font = `500 11px ${family}`;
  return ctx.measureText(text).width;
};

/** The compact pill's width for a source name: 108 to 256, even. */
export function measureCompactPillWidth(sourceName: string, measure: TextMeasurer = measureSourceName): number {
  if (typeof document === "undefined") return CLAUDE_PILL_MIN_W;
  const a = measure(sourceName) + 68;
  const d = Math.ceil(Math.min(CLAUDE_PILL_MAX_W, Math.max(CLAUDE_PILL_MIN_W, a)));
  return Math.min(CLAUDE_PILL_MAX_W, d % 2 === 0 ? d : d + 1);
}

export function sessionTabAccessibleName(s: SessionEntry, selected: boolean): string {
  let state: string;
  if (s.needs_input) state = "Waiting for your answer.";
  else if (s.can_reply) state = s.unread ? "New response you have not read." : "Nothing new in this session.";
  else state = "Read only for now. Reply in your terminal.";
  return `${agentDisplayName(s.agent)}, ${s.source_name}. ${state}${selected ? " Current session." : ""}`;
}

// ---- The question panels ----

export function questionShown(q: ActiveQuestion, index: number) {
  return q.questions[index] ?? q.questions[0]!;
}

/** The compact question pill's status. */
export function compactQuestionStatus(q: ActiveQuestion): string {
  switch (q.phase) {
    case "surfaced":
      return "Waiting for Claude";
    case "answered":
      return "Answer sent";
    case "speaking":
      return "Speaking";
    case "expired":
      return "Answer in Claude Code";
    case "held_failed":
      return "Claude was not ready. Answer in Claude Code.";
  }
  if (q.remaining_seconds > 0) return `${Math.ceil(q.remaining_seconds)}s to answer`;
  return questionShown(q, q.current_index).question;
}

export function compactQuestionPillProps(q: ActiveQuestion): { sourceName: string; accessibleLabel: string; title: string } {
  const sourceName = q.source_name ?? CLAUDE_FALLBACK_NAME;
  const text = questionShown(q, q.current_index).question;
  return {
    sourceName,
    accessibleLabel: `${agentSourceLabel("claude", sourceName)} asked. ${compactQuestionStatus(q)}. ${text}`,
    title: text,
  };
}

/** The question card's footer: what is happening now. */
export function questionActionText(phase: string, replyPhase: "recording" | "processing" | "idle"): string {
  if (replyPhase === "recording") return "Listening";
  if (replyPhase === "processing") return "Processing";
  switch (phase) {
    case "surfaced":
      return "Waiting for Claude";
    case "expired":
      return "Answer in Claude Code";
    case "held_failed":
      return "Claude was not ready";
    default:
      return "";
  }
}
