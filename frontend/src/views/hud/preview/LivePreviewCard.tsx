// The live preview card: the words of the running dictation as they are
// recognised, in a compact card with a three-line well, or expanded into a
// large card centred on the work area.
import { useEffect, useLayoutEffect, useRef, type CSSProperties } from "react";
import { PILL_SPRING, useAnimatedStyle } from "../../../overlay/motion";
import { ProfileMark } from "../../../overlay/profile-mark/ProfileMark";
import { ExpandGlyph } from "../../../overlay/glyphs";
import {
  PREVIEW_CARD_CHROME_H,
  PREVIEW_CARD_H,
  PREVIEW_CARD_RADIUS,
  PREVIEW_CARD_W,
  PREVIEW_COMPACT_WELL_H,
  PREVIEW_EXPANDED_CARD_W,
  PREVIEW_LINE_HEIGHT,
  PREVIEW_TEXT_SIZE,
  type Size,
} from "../../../overlay/geometry";
import { HUD_HIDE_DELAY_MS } from "../../../overlay/timing";
import type { AudioLevel } from "../dictation/controller";
import { normalizePreviewText, type DictationProfile, type HudDictationPhase } from "../dictation/model";
import { LevelMeter } from "../parts/LevelMeter";
import { ProcessingSpinner } from "../parts/ProcessingSpinner";
import { RecordingControls } from "../parts/RecordingControls";
import { GraphemeText } from "./GraphemeText";

/** Within this many pixels of its end the well counts as scrolled to the end. */
const END_SLACK = 4;
const CARD_PADDING = { top: 12, side: 16, bottom: 13 };

export const PREVIEW_TEXT_STYLE: CSSProperties = {
  fontFamily: "var(--font-quote)",
  fontSize: PREVIEW_TEXT_SIZE,
  fontWeight: 480,
  lineHeight: PREVIEW_LINE_HEIGHT,
  letterSpacing: "-0.005em",
  overflowWrap: "anywhere",
  wordBreak: "break-word",
  whiteSpace: "normal",
  margin: 0,
};

/** The laid-out height of the whole text at the expanded card's text width. */
export function measureNaturalTextHeight(text: string): number {
  const p = document.createElement("p");
  Object.assign(p.style, PREVIEW_TEXT_STYLE, {
    position: "absolute",
    left: "-10000px",
    top: "0",
    visibility: "hidden",
    width: `${PREVIEW_EXPANDED_CARD_W - 2 * CARD_PADDING.side}px`,
    fontSize: `${PREVIEW_TEXT_SIZE}px`,
  });
  p.textContent = text;
  document.body.appendChild(p);
  const height = Math.round(Math.max(p.scrollHeight, p.getBoundingClientRect().height));
  p.remove();
  return height;
}

export interface LivePreviewCardProps {
  phase: HudDictationPhase;
  text: string;
  level: AudioLevel;
  expanded: boolean;
  /** The expanded card's size (from the window geometry); compact is 320 x 160. */
  expandedSize: Size;
  closing: boolean;
  hudOriginRecording: boolean;
  commandsDisabled: boolean;
  onCancel(): void;
  onFinish(): void;
  agentReply: boolean;
  profile: DictationProfile | null;
  onNaturalTextHeight(height: number): void;
  onExpandedChange(expanded: boolean): void;
  reducedMotion: boolean;
}

export function LivePreviewCard(props: LivePreviewCardProps) {
  const { phase, expanded, closing, reducedMotion } = props;
  const text = normalizePreviewText(props.text);
  const size = expanded ? props.expandedSize : { width: PREVIEW_CARD_W, height: PREVIEW_CARD_H };
  const wellHeight = expanded ? Math.max(0, size.height - PREVIEW_CARD_CHROME_H) : PREVIEW_COMPACT_WELL_H;
  const well = useRef<HTMLDivElement>(null);
  const textBox = useRef<HTMLParagraphElement>(null);
  const scroll = useRef({ atEnd: true, top: 0 });
  const frame = useAnimatedStyle<HTMLDivElement>(
    { width: size.width, height: size.height, borderRadius: PREVIEW_CARD_RADIUS },
    PILL_SPRING,
    reducedMotion,
  );

  // A well at its end stays there: when the text changes, and when the text
  // grows without changing (the preview's font arriving after the first
  // words, lines breaking anew, the well resized). Otherwise the reader's
  // place is kept.
  const pin = (el: HTMLDivElement) => {
    el.scrollTop = el.scrollHeight;
    scroll.current = { atEnd: true, top: el.scrollTop };
  };
  useLayoutEffect(() => {
    const el = well.current;
    if (!el) return;
    if (scroll.current.atEnd) pin(el);
    else el.scrollTop = scroll.current.top;
  }, [text, wellHeight]);
  useEffect(() => {
    const el = well.current;
    const content = textBox.current;
    if (!el || !content || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => {
      if (scroll.current.atEnd) pin(el);
    });
    observer.observe(content);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  const onScroll = (el: HTMLDivElement) => {
    const atEnd = el.scrollHeight - el.scrollTop - el.clientHeight <= END_SLACK;
    // Only the reader moves a pinned well up: a scroll that finds the text
    // grown under a pinned well whose place did not move up pins it again.
    if (!atEnd && scroll.current.atEnd && el.scrollTop >= scroll.current.top - 1) {
      pin(el);
      return;
    }
    scroll.current = { atEnd, top: el.scrollTop };
  };

  const centre =
    phase === "processing" ? (
      <ProcessingSpinner reducedMotion={reducedMotion} />
    ) : props.hudOriginRecording ? null : (
      <LevelMeter running level={props.level} reducedMotion={reducedMotion} />
    );

  return (
    <div
      ref={frame}
      data-testid="live-preview-card"
      data-phase={phase}
      data-expanded={String(expanded)}
      data-closing={String(closing)}
      data-agent-compose={String(props.agentReply)}
      style={{
        background: "var(--surface-overlay)",
        boxShadow: "inset 0 1px 0 var(--rim-specular), inset 0 -1px 0 rgba(255,255,255,0.2), var(--shadow-glass-sm)",
        padding: `${CARD_PADDING.top}px ${CARD_PADDING.side}px ${CARD_PADDING.bottom}px`,
        boxSizing: "border-box",
        overflow: "hidden",
        display: "flex",
        flexDirection: "column",
        flexShrink: 0,
        opacity: closing ? 0 : 1,
        transition: reducedMotion ? "none" : closing ? `opacity ${HUD_HIDE_DELAY_MS}ms ease` : "opacity 120ms ease",
      }}
    >
      <div data-testid="preview-view-controls" style={{ position: "relative", height: 20, flexShrink: 0, display: "flex", alignItems: "center", justifyContent: "center" }}>
        {props.profile && (
          <span style={{ position: "absolute", left: 0, top: 2 }}>
            <ProfileMark profileId={props.profile.profileId} name={props.profile.name} iconKey={props.profile.icon} size={16} testId="hud-profile-mark" />
          </span>
        )}
        {centre}
        <button
          type="button"
          aria-label={expanded ? "Collapse preview" : "Expand preview"}
          title={expanded ? "Collapse preview" : "Expand preview"}
          data-hud-interactive=""
          onPointerDown={(e) => e.stopPropagation()}
          onClick={() => {
            if (expanded) {
              props.onExpandedChange(false);
            } else {
              props.onNaturalTextHeight(measureNaturalTextHeight(text));
              props.onExpandedChange(true);
            }
          }}
          className={reducedMotion ? undefined : "tq-press"}
          style={{
            position: "absolute",
            right: 0,
            top: 0,
            width: 20,
            height: 20,
            padding: 0,
            borderRadius: 999,
            display: "flex",
            alignItems: "center",
            justifyContent: "center",
            color: "var(--color-steel)",
            background: "var(--surface-control)",
            border: "1px solid var(--border-hairline)",
            boxShadow: "inset 0 1px 0 rgba(255,255,255,0.35)",
            boxSizing: "border-box",
            cursor: "pointer",
          }}
        >
          <ExpandGlyph size={12} collapse={expanded} />
        </button>
      </div>
      <div
        ref={well}
        data-testid="preview-well"
        aria-hidden="true"
        {...(expanded ? { "data-hud-interactive": "" } : {})}
        onScroll={(e) => onScroll(e.currentTarget)}
        style={{
          marginTop: 9,
          height: wellHeight,
          flexShrink: 0,
          overflowX: "hidden",
          overflowY: "auto",
          overscrollBehavior: "contain",
          // the well keeps its own place (pinned to the end or the reader's), never the browser's anchor
          overflowAnchor: "none",
          scrollBehavior: "auto",
          touchAction: "pan-y",
          ...(expanded
            ? {}
            : {
                maskImage: "linear-gradient(to bottom, transparent 0, black 10px)",
                WebkitMaskImage: "linear-gradient(to bottom, transparent 0, black 10px)",
              }),
        }}
      >
        <p
          ref={textBox}
          data-testid="preview-text"
          style={{
            ...PREVIEW_TEXT_STYLE,
            color: props.agentReply ? "var(--color-steel)" : "var(--color-slate)",
            opacity: props.agentReply || phase === "processing" ? 0.72 : 1,
          }}
        >
          <GraphemeText text={text} reducedMotion={reducedMotion} />
        </p>
      </div>
      {phase === "recording" && props.hudOriginRecording && (
        <div data-testid="preview-recording-controls" style={{ height: 24, marginTop: 8, flexShrink: 0 }}>
          <RecordingControls
            testId="preview-outcome-controls"
            disabled={props.commandsDisabled}
            level={props.level}
            onCancel={props.onCancel}
            onFinish={props.onFinish}
            reducedMotion={reducedMotion}
          />
        </div>
      )}
    </div>
  );
}
