// Small pieces shared by the agent cards: the agent mark, the speaking
// indicator, the stop buttons, the queue chip, the spine, the identity row,
// the question badge and a session tab's status glyph; and the measured-size
// report every card sends to the window geometry.
import { useLayoutEffect, useRef, type CSSProperties, type ReactNode, type RefObject } from "react";
import type { AgentKind, SessionEntry } from "../../../../foundation/agents";
import type { CardSurface, MeasuredCardSize } from "../../../../overlay/geometry";
import { CrossFade } from "../../../../overlay/motion";
import { agentDisplayName } from "../text";
import "./agents.css";

export const CLAUDE_PILL_H = 36;
export const DEFAULT_AGENT_MARK_VARIANT = "terminal-frame";

/** Stops a press from reaching the HUD's drag. */
export const interactive = {
  "data-hud-interactive": "",
  onPointerDown: (e: { stopPropagation(): void }) => e.stopPropagation(),
} as const;

export const LABEL_TEXT: CSSProperties = { fontFamily: "var(--font-agent)", fontSize: 11, fontWeight: 500 };

/** The agent's mark: a rounded frame with a prompt and an underline, the same for both agents. */
export function AgentMark({ agent, size = 12, breathing = false, reducedMotion }: { agent: AgentKind; size?: number; breathing?: boolean; reducedMotion: boolean }) {
  const style: CSSProperties = breathing
    ? reducedMotion
      ? { opacity: 0.85 }
      : { animation: "tq-agent-breathe 1.6s ease-in-out infinite" }
    : { opacity: 1 };
  return (
    <svg
      data-agent-mark={agent}
      data-agent-mark-variant={DEFAULT_AGENT_MARK_VARIANT}
      aria-hidden="true"
      width={size}
      height={size}
      viewBox="0 0 14 14"
      fill="none"
      stroke="var(--color-frost-deep)"
      strokeWidth={1.3}
      strokeLinecap="round"
      strokeLinejoin="round"
      style={{ flexShrink: 0, ...style }}
    >
      <rect x="1.2" y="1.6" width="11.6" height="10.8" rx="2.6" />
      <path d="M4 5.4 6 7 4 8.6M7.4 9.2h2.6" />
    </svg>
  );
}

function StopSquare({ size }: { size: number }) {
  return <span aria-hidden="true" style={{ width: size, height: size, borderRadius: size / 3.5, background: "var(--color-frost-deep)", display: "block" }} />;
}

/** The identity row's stop button: out of the tab order, its hit area 4 px wider than the circle. */
export function ClaudeStopSpeechButton({ onStop, reducedMotion }: { onStop(): void; reducedMotion: boolean }) {
  return (
    <button
      type="button"
      aria-label="Stop speaking"
      title="Stop speaking"
      tabIndex={-1}
      {...interactive}
      onClick={onStop}
      className={reducedMotion ? "tq-agent-stop" : "tq-agent-stop tq-agent-stop-motion"}
      style={{ width: 16, height: 16, padding: 0, border: "none", borderRadius: 999, display: "flex", alignItems: "center", justifyContent: "center", cursor: "pointer", flexShrink: 0, position: "relative" }}
    >
      <StopSquare size={6} />
    </button>
  );
}

/** Three pulsing bars, "Speaking" and a round stop button. */
export function SpeakingIndicator({ onStop, reducedMotion }: { onStop(): void; reducedMotion: boolean }) {
  return (
    <div data-testid="claude-speaking-indicator" style={{ display: "flex", alignItems: "center", gap: 6, animation: reducedMotion ? undefined : "tq-rise-in 0.18s ease-out both" }}>
      <span aria-hidden="true" style={{ display: "flex", alignItems: "center", gap: 2, height: 9 }}>
        {[5, 9, 6].map((h, i) => (
          <span
            key={i}
            style={{
              width: 2,
              height: h,
              borderRadius: 999,
              background: "var(--frost-muted)",
              transformOrigin: "center",
              animation: reducedMotion ? undefined : `tq-agent-bar 0.9s ease-in-out ${(0.15 * i).toFixed(2)}s infinite`,
            }}
          />
        ))}
      </span>
      <span style={{ fontFamily: "var(--font-agent)", fontSize: 9, fontWeight: 600, letterSpacing: "0.08em", textTransform: "uppercase", color: "var(--color-steel)" }}>
        Speaking
      </span>
      <button
        type="button"
        aria-label="Stop speaking"
        title="Stop speaking"
        tabIndex={-1}
        {...interactive}
        onClick={onStop}
        className={reducedMotion ? "tq-agent-stop" : "tq-agent-stop tq-agent-stop-motion"}
        style={{ width: 18, height: 18, padding: 0, border: "none", borderRadius: 999, display: "flex", alignItems: "center", justifyContent: "center", cursor: "pointer" }}
      >
        <StopSquare size={7} />
      </button>
    </div>
  );
}

export function ClaudeQueueChip({ count }: { count: number }) {
  if (count <= 0) return null;
  return (
    <span
      data-testid="claude-queue-chip"
      aria-hidden="true"
      style={{
        minWidth: 16,
        height: 16,
        borderRadius: 999,
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
        fontSize: 10.5,
        fontVariantNumeric: "tabular-nums",
        color: "var(--color-steel)",
        background: "var(--surface-control)",
        flexShrink: 0,
      }}
    >
      {count}
    </span>
  );
}

/** A 2 px column beside a text block, one rounded segment per weight. */
export function Spine({ segments }: { segments: readonly number[] }) {
  return (
    <span data-testid="claude-spine" aria-hidden="true" style={{ position: "absolute", left: 0, top: 2, bottom: 2, width: 2, display: "flex", flexDirection: "column", gap: 2 }}>
      {segments.map((w, i) => (
        <span key={i} style={{ flexGrow: w, flexBasis: 0, minHeight: 2, borderRadius: 999, background: "var(--color-frost-deep)", opacity: 0.3 }} />
      ))}
    </span>
  );
}

/** The speech-bubble badge of the compact question pill. */
export function ClaudeQuestionBadge() {
  return (
    <span
      data-testid="claude-question-badge"
      aria-hidden="true"
      style={{ width: 16, height: 16, borderRadius: 999, background: "color-mix(in srgb, var(--color-frost) 30%, transparent)", display: "flex", alignItems: "center", justifyContent: "center", flexShrink: 0 }}
    >
      <BubbleGlyph size={10} />
    </span>
  );
}

function BubbleGlyph({ size }: { size: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 10 10" fill="none" stroke="var(--color-frost-deep)" strokeWidth={1.1} strokeLinejoin="round" aria-hidden="true">
      <path d="M2.2 1.6h5.6a1.4 1.4 0 0 1 1.4 1.4v3a1.4 1.4 0 0 1-1.4 1.4H5L3 8.9V7.4h-.8A1.4 1.4 0 0 1 .8 6V3a1.4 1.4 0 0 1 1.4-1.4Z" />
    </svg>
  );
}

export function SessionTabStatusGlyph({ session }: { session: SessionEntry }) {
  const box: CSSProperties = { width: 8, height: 8, display: "flex", alignItems: "center", justifyContent: "center", flexShrink: 0 };
  let glyph: ReactNode = null;
  if (session.needs_input) glyph = <BubbleGlyph size={8} />;
  else if (!session.can_reply)
    glyph = <span style={{ width: 5.5, height: 5.5, borderRadius: 999, border: "1px solid var(--color-steel)", opacity: 0.55, boxSizing: "border-box" }} />;
  else if (session.unread) glyph = <span style={{ width: 5, height: 5, borderRadius: 999, background: "var(--color-steel)" }} />;
  return (
    <span aria-hidden="true" data-status={session.needs_input ? "needs" : !session.can_reply ? "blocked" : session.unread ? "unread" : "none"} style={box}>
      {glyph}
    </span>
  );
}

export interface IdentityRowProps {
  variant: "compact" | "card";
  agent: AgentKind;
  sourceName: string | null;
  speaking: boolean;
  onStop?: () => void;
  trailing?: ReactNode;
  queuedCount?: number;
  reducedMotion: boolean;
}

/** The agent mark, the name and what ends the row. */
export function ClaudeIdentityRow({ variant, agent, sourceName, speaking, onStop, trailing, queuedCount = 0, reducedMotion }: IdentityRowProps) {
  if (variant === "compact") {
    const end = speaking && onStop ? <ClaudeStopSpeechButton onStop={onStop} reducedMotion={reducedMotion} /> : (trailing ?? <ClaudeQueueChip count={queuedCount} />);
    return (
      <div data-testid="claude-identity-row" style={{ height: CLAUDE_PILL_H, padding: "0 14px 0 12px", display: "flex", alignItems: "center", gap: 6, boxSizing: "border-box" }}>
        <AgentMark agent={agent} breathing={speaking} reducedMotion={reducedMotion} />
        <span style={{ position: "relative", flex: 1, minWidth: 0, height: 16, overflow: "hidden" }}>
          <CrossFade id={sourceName ?? ""} duration={0.15} reducedMotion={reducedMotion}>
            <span style={{ ...LABEL_TEXT, color: "var(--color-slate)", whiteSpace: "nowrap", overflow: "hidden", textOverflow: "ellipsis", width: "100%", display: "block", textAlign: "left" }}>
              {sourceName}
            </span>
          </CrossFade>
        </span>
        {end}
      </div>
    );
  }
  const display = agentDisplayName(agent);
  const suffix = sourceName && sourceName !== display ? sourceName : null;
  return (
    <div data-testid="claude-identity-row" style={{ minHeight: 22, display: "flex", alignItems: "center", gap: 6 }}>
      <AgentMark agent={agent} breathing={speaking} reducedMotion={reducedMotion} />
      <span style={{ ...LABEL_TEXT, color: "var(--color-slate)", flexShrink: 0 }}>{display}</span>
      {suffix && (
        <span style={{ display: "flex", alignItems: "center", gap: 3, minWidth: 0, animation: reducedMotion ? undefined : "tq-fade-in 0.15s ease both" }}>
          <span aria-hidden="true" style={{ fontSize: 10.5, color: "var(--color-steel)" }}>
            ·
          </span>
          <span style={{ fontFamily: "var(--font-agent)", fontSize: 10.5, color: "var(--color-steel)", whiteSpace: "nowrap", overflow: "hidden", textOverflow: "ellipsis", minWidth: 0 }}>
            {suffix}
          </span>
        </span>
      )}
      {trailing ? (
        <div data-testid="claude-card-header-trailing" style={{ flex: 1, minWidth: 0, display: "flex", justifyContent: "flex-end" }}>
          {trailing}
        </div>
      ) : (
        <span style={{ flex: 1 }} />
      )}
      {speaking && onStop && <SpeakingIndicator onStop={onStop} reducedMotion={reducedMotion} />}
    </div>
  );
}

/**
 * Reports a card's laid-out size whenever it changes: width and height
 * rounded, with the surface and (for the compact pill) the radius.
 */
export function useMeasuredCard(
  ref: RefObject<HTMLElement | null>,
  surface: CardSurface,
  radius: number | undefined,
  report: ((m: MeasuredCardSize) => void) | undefined,
): void {
  const last = useRef("");
  const latest = useRef({ surface, radius, report });
  latest.current = { surface, radius, report };
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const send = () => {
      const { surface: s, radius: r, report: fn } = latest.current;
      const box = el.getBoundingClientRect();
      const m: MeasuredCardSize = { surface: s, width: Math.round(box.width), height: Math.round(box.height), ...(r !== undefined ? { radius: r } : {}) };
      const key = JSON.stringify(m);
      if (key === last.current) return;
      last.current = key;
      fn?.(m);
    };
    send();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(send);
    observer.observe(el);
    return () => observer.disconnect();
  }, [ref]);
  // a new surface or radius is reported at once
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const box = el.getBoundingClientRect();
    const m: MeasuredCardSize = { surface, width: Math.round(box.width), height: Math.round(box.height), ...(radius !== undefined ? { radius } : {}) };
    const key = JSON.stringify(m);
    if (key !== last.current) {
      last.current = key;
      report?.(m);
    }
  }, [surface, radius]);
}
