// The agent response cards: the compact pill, the expanded card (also as the
// summary card and as a managed session's console view) with its session
// tabs, and ResponsePanel, which picks one for the shown completion.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode, type RefObject } from "react";
import type { AgentKind, CompletionEntry, SessionEntry } from "../../../../foundation/agents";
import { CLAUDE_CARD_RADIUS, CLAUDE_CARD_W, CLAUDE_RAIL_PILL_RADIUS, RESPONSE_MAX_H, RESPONSE_MIN_H, claudeCardCeiling, type MeasuredCardSize } from "../../../../overlay/geometry";
import { PILL_SPRING, useAnimatedStyle } from "../../../../overlay/motion";
import type { AudioLevel } from "../../dictation/controller";
import type { RailPhase, ReplyDraft } from "../model";
import {
  agentDisplayName,
  agentSourceLabel,
  formatReplyCountdown,
  measureCompactPillWidth,
  queueLabel,
  sessionTabAccessibleName,
  spineSegmentsFromSpokenSummary,
  stripSpokenSummaryLine,
} from "../text";
import { AgentMark, ClaudeIdentityRow, SessionTabStatusGlyph, Spine, interactive, useMeasuredCard } from "./pieces";
import { ReplyRail, type RailShown } from "./reply-rail";

export const CLAUDE_PILL_RADIUS = 18;
export const CLAUDE_RAIL_PILL_W = 300;
export const SESSION_TAB_H = 22;

/** The editor the rails share: its text, its operations and its element. */
export interface RailEditor {
  value: string;
  onChange(value: string): void;
  onKeyDown(e: KeyboardEvent<HTMLTextAreaElement>): void;
  ref: RefObject<HTMLTextAreaElement | null>;
}

// ---- The compact pill ----

/** The pill's width for a source name, measured again once the fonts have loaded. */
function usePillWidth(sourceName: string): number {
  const [fontsReady, setFontsReady] = useState(0);
  useEffect(() => {
    let gone = false;
    document.fonts?.ready.then(() => !gone && setFontsReady((n) => n + 1)).catch(() => {});
    return () => {
      gone = true;
    };
  }, []);
  const [width, setWidth] = useState(() => measureCompactPillWidth(sourceName));
  useLayoutEffect(() => setWidth(measureCompactPillWidth(sourceName)), [sourceName, fontsReady]);
  return width;
}

export interface CompactClaudePillProps {
  agent: AgentKind;
  sourceName: string;
  railPhase: RailPhase | null;
  railText: string;
  level: AudioLevel;
  label: string;
  title?: string;
  speaking: boolean;
  onStop?: () => void;
  trailing?: ReactNode;
  queuedCount: number;
  onRailClick?: () => void;
  editor: RailEditor;
  onMeasured?: (m: MeasuredCardSize) => void;
  reducedMotion: boolean;
}

export function CompactClaudePill(p: CompactClaudePillProps) {
  const nameWidth = usePillWidth(p.sourceName);
  const rail = p.railPhase !== null;
  const width = rail ? CLAUDE_RAIL_PILL_W : nameWidth;
  const radius = rail ? CLAUDE_RAIL_PILL_RADIUS : CLAUDE_PILL_RADIUS;
  const frame = useAnimatedStyle<HTMLDivElement>({ width, borderRadius: radius }, PILL_SPRING, p.reducedMotion);
  useMeasuredCard(frame, "panel", radius, p.onMeasured);
  return (
    <div
      ref={frame}
      role="status"
      aria-atomic="true"
      aria-label={p.label}
      title={p.title}
      data-testid="compact-claude-pill"
      data-claude-card-measure="panel"
      data-rail-phase={p.railPhase ?? "none"}
      style={{
        background: "var(--surface-overlay)",
        border: "1px solid var(--hud-desktop-border)",
        boxShadow: "var(--hud-desktop-elevation)",
        boxSizing: "border-box",
        overflow: "hidden",
        flexShrink: 0,
      }}
    >
      <ClaudeIdentityRow
        variant="compact"
        agent={p.agent}
        sourceName={p.sourceName}
        speaking={p.speaking}
        onStop={p.onStop}
        trailing={p.trailing}
        queuedCount={p.queuedCount}
        reducedMotion={p.reducedMotion}
      />
      {rail && (
        <div style={{ animation: p.reducedMotion ? undefined : "tq-fade-in 0.18s ease both" }}>
          <div style={{ height: 1, margin: "0 14px", background: "var(--divider)" }} />
          <div style={{ padding: "6px 14px 10px" }}>
            <ReplyRail
              phase={p.railPhase!}
              text={p.railText}
              level={p.level}
              onStartEditing={p.onRailClick}
              editorValue={p.editor.value}
              onEditorChange={p.editor.onChange}
              onEditorKeyDown={p.editor.onKeyDown}
              editorRef={p.editor.ref}
              editorAutoFocus
              reducedMotion={p.reducedMotion}
            />
          </div>
        </div>
      )}
    </div>
  );
}

// ---- Session tabs ----

export interface SessionTabsProps {
  sessions: SessionEntry[];
  selectedHandle: string | null;
  locked: boolean;
  onSelect(handle: string): void;
  holdsKeyboard: boolean;
  reducedMotion: boolean;
}

export function SessionTabs({ sessions, selectedHandle, locked, onSelect, holdsKeyboard, reducedMotion }: SessionTabsProps) {
  const strip = useRef<HTMLDivElement>(null);
  const [edges, setEdges] = useState({ left: false, right: false });
  const manyAgents = new Set(sessions.map((s) => s.agent)).size > 1;
  const readEdges = () => {
    const el = strip.current;
    if (!el) return;
    setEdges({ left: el.scrollLeft > 1, right: el.scrollWidth - el.clientWidth - el.scrollLeft > 1 });
  };
  const [indicator, setIndicator] = useState<{ left: number; width: number } | null>(null);
  useLayoutEffect(() => {
    const el = strip.current;
    const tab = el?.querySelector<HTMLElement>('[aria-selected="true"]');
    if (!el || !tab) {
      setIndicator(null);
      return;
    }
    tab.scrollIntoView?.({ block: "nearest", inline: "nearest" });
    setIndicator({ left: tab.offsetLeft, width: tab.offsetWidth });
    readEdges();
  }, [selectedHandle, sessions.length]);
  const slide = useAnimatedStyle<HTMLSpanElement>(
    { left: indicator?.left ?? 0, width: indicator?.width ?? 0 },
    { kind: "spring", stiffness: 400, damping: 30 },
    reducedMotion,
  );
  const fade = (side: "left" | "right") => ({
    position: "absolute" as const,
    top: 0,
    bottom: 0,
    [side]: 0,
    width: 14,
    pointerEvents: "none" as const,
    background: `linear-gradient(to ${side === "left" ? "right" : "left"}, var(--surface-overlay), transparent)`,
  });
  return (
    <div style={{ position: "relative", minWidth: 0, maxWidth: "100%", borderRadius: 11, outline: holdsKeyboard ? "1.5px solid var(--color-frost)" : "none", outlineOffset: 2 }}>
      <div
        ref={strip}
        role="tablist"
        aria-label="Coding agent sessions"
        data-testid="hud-session-tabs"
        data-holds-keyboard={String(holdsKeyboard)}
        className="tq-agent-tabs"
        onScroll={readEdges}
        style={{ position: "relative", height: SESSION_TAB_H, display: "flex", gap: 6, overflowX: "auto", overflowY: "hidden" }}
      >
        {indicator && (
          <span
            ref={slide}
            aria-hidden="true"
            style={{ position: "absolute", top: 0, height: SESSION_TAB_H, borderRadius: 11, background: "var(--surface-control)", border: "1px solid var(--border-hairline)", boxSizing: "border-box" }}
          />
        )}
        {sessions.map((s, i) => {
          const selected = s.session_handle === selectedHandle;
          return (
            <button
              key={s.session_handle}
              type="button"
              role="tab"
              aria-selected={selected}
              aria-disabled={locked || undefined}
              aria-label={sessionTabAccessibleName(s, selected)}
              tabIndex={-1}
              {...interactive}
              onClick={() => !locked && onSelect(s.session_handle)}
              style={{
                position: "relative",
                height: SESSION_TAB_H,
                maxWidth: selected ? 132 : 96,
                flexShrink: 0,
                padding: "0 9px 0 7px",
                borderRadius: 11,
                border: "none",
                background: "transparent",
                display: "flex",
                alignItems: "center",
                gap: 6,
                cursor: locked ? "default" : "pointer",
                animation: reducedMotion ? undefined : "tq-fade-in 0.2s ease both",
              }}
            >
              <SessionTabStatusGlyph session={s} />
              {manyAgents && <AgentMark agent={s.agent} size={9} reducedMotion={reducedMotion} />}
              <span
                style={{
                  fontFamily: "var(--font-agent)",
                  fontSize: 10.5,
                  fontWeight: 500,
                  color: "var(--color-slate)",
                  opacity: !s.can_reply ? 0.62 : selected ? 1 : 0.78,
                  whiteSpace: "nowrap",
                  overflow: "hidden",
                  textOverflow: "ellipsis",
                  minWidth: 0,
                }}
              >
                {s.source_name}
              </span>
              {i < 9 && (
                <span aria-hidden="true" style={{ fontSize: 9, fontWeight: 600, opacity: 0.75, color: "var(--color-steel)", fontVariantNumeric: "tabular-nums" }}>
                  {i + 1}
                </span>
              )}
            </button>
          );
        })}
      </div>
      {edges.left && <span aria-hidden="true" style={fade("left")} />}
      {edges.right && <span aria-hidden="true" style={fade("right")} />}
    </div>
  );
}

/** The session that Ctrl+Tab (or with Shift) or Ctrl+digit chooses, or null. */
export function sessionForKey(sessions: readonly SessionEntry[], selectedHandle: string | null, key: string, shift: boolean): string | null {
  if (sessions.length === 0) return null;
  if (key === "Tab") {
    const at = Math.max(0, sessions.findIndex((s) => s.session_handle === selectedHandle));
    const next = (at + (shift ? -1 : 1) + sessions.length) % sessions.length;
    return sessions[next]!.session_handle;
  }
  if (/^[1-9]$/.test(key)) return sessions[Number(key) - 1]?.session_handle ?? null;
  return null;
}

// ---- The expanded card ----

export interface ExpandedResponseCardProps {
  agent: AgentKind;
  sourceName: string | null;
  speaking: boolean;
  onStop(): void;
  body: string;
  spineSegments: number[];
  railPhase: RailShown;
  railText: string;
  level: AudioLevel;
  countdownHint: string | null;
  canReply: boolean;
  editor: RailEditor;
  onStartEditing(): void;
  editorAutoFocus: boolean;
  queuedCount: number;
  sessions: SessionEntry[];
  selectedHandle: string | null;
  onSelectSession(handle: string): void;
  onCardFocusChange(focus: boolean): void;
  consoleView: boolean;
  summary: boolean;
  label: string;
  onMeasured?: (m: MeasuredCardSize) => void;
  reducedMotion: boolean;
}

const PILL_SHAPE = { width: 108, height: 36, radius: 18 };

export function ExpandedResponseCard(p: ExpandedResponseCardProps) {
  const tabsShown = p.sessions.length >= 2;
  const locked = p.railPhase !== "resting" && !p.consoleView;
  const [stripFocus, setStripFocus] = useState(false);
  const holdsKeyboard = tabsShown && (stripFocus || p.consoleView);

  // The strip's keyboard focus: a click on the card takes it, a window blur drops it.
  useEffect(() => {
    if (!tabsShown) setStripFocus(false);
  }, [tabsShown]);
  useEffect(() => {
    const blur = () => setStripFocus(false);
    window.addEventListener("blur", blur);
    return () => window.removeEventListener("blur", blur);
  }, []);
  const report = useRef(p.onCardFocusChange);
  report.current = p.onCardFocusChange;
  useEffect(() => report.current(holdsKeyboard), [holdsKeyboard]);
  useEffect(() => () => report.current(false), []);

  // Ctrl+Tab, Ctrl+Shift+Tab and Ctrl+1 to Ctrl+9 while the strip holds the keyboard.
  const keys = useRef({ sessions: p.sessions, selected: p.selectedHandle, select: p.onSelectSession, locked });
  keys.current = { sessions: p.sessions, selected: p.selectedHandle, select: p.onSelectSession, locked };
  useEffect(() => {
    if (!holdsKeyboard) return;
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (!e.ctrlKey || e.isComposing || keys.current.locked) return;
      if (e.key !== "Tab" && !/^[1-9]$/.test(e.key)) return;
      e.preventDefault();
      const handle = sessionForKey(keys.current.sessions, keys.current.selected, e.key, e.shiftKey);
      if (handle) keys.current.select(handle);
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [holdsKeyboard]);

  // Height: the ceiling less the chrome around the well.
  const ceiling = claudeCardCeiling(p.consoleView || p.summary ? 0 : RESPONSE_MIN_H, RESPONSE_MAX_H);
  const header = useRef<HTMLDivElement>(null);
  const railBox = useRef<HTMLDivElement>(null);
  const queueLine = useRef<HTMLDivElement>(null);
  const [chrome, setChrome] = useState(0);
  const showQueue = p.queuedCount > 0;
  useLayoutEffect(() => {
    const measure = () => {
      const h = (r: RefObject<HTMLElement | null>) => r.current?.getBoundingClientRect().height ?? 0;
      setChrome(20 + h(header) + 16 + 18 + 1 + 14 + h(railBox) + (showQueue ? 10 + h(queueLine) : 0) + 16);
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const o = new ResizeObserver(measure);
    for (const r of [header, railBox, queueLine]) if (r.current) o.observe(r.current);
    return () => o.disconnect();
  }, [p.railPhase, p.queuedCount, tabsShown, showQueue]);
  const wellMax = Math.max(44, ceiling - chrome);

  // The well: back to the top for another session; a fade at its foot while more lies below.
  const well = useRef<HTMLDivElement>(null);
  const [fadeShown, setFadeShown] = useState(false);
  const readWell = () => {
    const el = well.current;
    if (!el) return;
    const overflows = el.scrollHeight - el.clientHeight > 1;
    const atBottom = el.scrollHeight - el.clientHeight - el.scrollTop <= 12;
    setFadeShown(overflows && !atBottom);
  };
  useLayoutEffect(() => {
    if (well.current) well.current.scrollTop = 0;
    readWell();
  }, [p.selectedHandle]);
  useLayoutEffect(readWell, [p.body, wellMax]);

  // Entrance from the compact pill's shape (not for the console view).
  const [entry] = useState(() => (p.consoleView ? undefined : { width: PILL_SHAPE.width, maxHeight: PILL_SHAPE.height, borderRadius: PILL_SHAPE.radius }));
  const frame = useAnimatedStyle<HTMLDivElement>({ width: CLAUDE_CARD_W, maxHeight: ceiling, borderRadius: CLAUDE_CARD_RADIUS }, PILL_SPRING, p.reducedMotion, entry);
  useMeasuredCard(frame, "response", undefined, p.onMeasured);
  const animateIn = !p.consoleView && !p.reducedMotion;
  const sessionKey = p.selectedHandle ?? "";

  return (
    <div
      ref={frame}
      data-testid="claude-expanded-card"
      data-claude-card-measure="response"
      data-console-view={String(p.consoleView)}
      data-summary={String(p.summary)}
      aria-label={p.label}
      role="group"
      onClick={() => tabsShown && setStripFocus(true)}
      style={{
        minHeight: p.consoleView || p.summary ? undefined : RESPONSE_MIN_H,
        background: "var(--surface-overlay)",
        border: "1px solid var(--hud-desktop-border)",
        boxShadow: "var(--hud-desktop-elevation)",
        padding: "20px 22px 16px",
        boxSizing: "border-box",
        overflow: "hidden",
        display: "flex",
        flexDirection: "column",
        flexShrink: 0,
      }}
    >
      <div style={{ display: "flex", flexDirection: "column", minHeight: 0, flex: 1, animation: animateIn ? "tq-agent-rise 0.18s ease-out 0.06s both" : undefined }}>
        <div ref={header}>
          <ClaudeIdentityRow
            variant="card"
            agent={p.agent}
            sourceName={tabsShown ? null : p.sourceName}
            speaking={p.speaking}
            onStop={p.onStop}
            trailing={
              tabsShown ? (
                <SessionTabs
                  sessions={p.sessions}
                  selectedHandle={p.selectedHandle}
                  locked={locked}
                  onSelect={p.onSelectSession}
                  holdsKeyboard={holdsKeyboard}
                  reducedMotion={p.reducedMotion}
                />
              ) : undefined
            }
            reducedMotion={p.reducedMotion}
          />
        </div>
        <div style={{ position: "relative", marginTop: 16, minHeight: 44, flexShrink: 1 }}>
          <div
            ref={well}
            data-testid="claude-well"
            onScroll={readWell}
            style={{ maxHeight: wellMax, overflowY: "auto", overflowX: "hidden", position: "relative", paddingLeft: 14 }}
          >
            <Spine segments={p.spineSegments} />
            <p
              key={sessionKey}
              data-testid="claude-response-text"
              style={{ margin: 0, fontFamily: "var(--font-quote)", fontSize: 14, lineHeight: 1.5, letterSpacing: "-0.006em", color: "var(--color-slate)", whiteSpace: "pre-wrap", overflowWrap: "anywhere", animation: p.reducedMotion ? undefined : "tq-fade-in 0.15s ease both" }}
            >
              {p.body}
            </p>
          </div>
          {fadeShown && (
            <span
              data-testid="claude-well-fade"
              aria-hidden="true"
              style={{ position: "absolute", left: 0, right: 0, bottom: 0, height: 24, pointerEvents: "none", background: "linear-gradient(to bottom, transparent, var(--surface-overlay))" }}
            />
          )}
        </div>
        <div style={{ height: 1, marginTop: 18, background: "var(--divider)", flexShrink: 0 }} />
        <div ref={railBox} key={sessionKey} style={{ marginTop: 14, flexShrink: 0, animation: p.reducedMotion ? undefined : "tq-fade-in 0.15s ease both" }}>
          <ReplyRail
            phase={p.railPhase}
            text={p.railText}
            level={p.level}
            countdownHint={p.countdownHint}
            canReply={p.canReply}
            onStartEditing={p.onStartEditing}
            editorValue={p.editor.value}
            onEditorChange={p.editor.onChange}
            onEditorKeyDown={p.editor.onKeyDown}
            editorRef={p.editor.ref}
            editorAutoFocus={p.editorAutoFocus}
            reducedMotion={p.reducedMotion}
          />
        </div>
        {showQueue && (
          <div ref={queueLine} style={{ marginTop: 10, textAlign: "right", fontSize: 10.5, fontWeight: 500, letterSpacing: "0.01em", color: "var(--color-steel)", flexShrink: 0 }}>
            {queueLabel(p.queuedCount)}
          </div>
        )}
      </div>
    </div>
  );
}

// ---- ResponsePanel ----

export interface ResponsePanelProps {
  completion: CompletionEntry;
  remainingCount: number;
  truncated: boolean;
  level: AudioLevel;
  speaking: boolean;
  onStopSpeech(): void;
  spokenSummary: string | null;
  markerKnown: boolean;
  replyWindow: number | null;
  replyDraft: ReplyDraft | null;
  railPhase: RailPhase | null;
  railText: string;
  expanded: boolean;
  showSummaryText: boolean;
  sessions: SessionEntry[];
  activeSessionHandle: string | null;
  onSelectSession(handle: string): void;
  onCardFocusChange(focus: boolean): void;
  compactConsole: boolean;
  editor: RailEditor;
  onDraftEdit(): void;
  onMeasured?: (m: MeasuredCardSize) => void;
  reducedMotion: boolean;
}

export type ResponseIntent = "full" | "summary" | "compact";

export function responseIntent(p: Pick<ResponsePanelProps, "completion" | "spokenSummary" | "expanded" | "showSummaryText">): ResponseIntent {
  const hasSummary = p.completion.kind === "response" && p.spokenSummary !== null && p.spokenSummary.trim() !== "";
  return p.expanded ? "full" : p.showSummaryText && hasSummary ? "summary" : "compact";
}

/** The spoken label of each intent: its non-empty items joined with ". ". */
export function responseLabel(p: Omit<ResponsePanelProps, "editor" | "onDraftEdit" | "onStopSpeech" | "onSelectSession" | "onCardFocusChange" | "level" | "reducedMotion">): string {
  const c = p.completion;
  const isResponse = c.kind === "response";
  const agent = isResponse ? c.agent : "claude";
  const name = agentDisplayName(agent);
  const source = (isResponse ? c.source_name : null) ?? name;
  const stripped = isResponse ? stripSpokenSummaryLine(c.text) : c.text;
  const responseText = stripped.trim() !== "" ? stripped : `${name} finished.`;
  const countdown = p.replyWindow !== null ? `Reply for ${formatReplyCountdown(p.replyWindow)}` : "";
  const queue = p.remainingCount > 0 ? queueLabel(p.remainingCount) : "";
  const draftHints = p.replyDraft?.phase === "draft_ready" ? ["Press Enter to submit", "Click to edit"] : [];
  const intent = responseIntent(p);
  let items: string[];
  if (intent === "compact") {
    const hasSummary = isResponse && p.spokenSummary !== null && p.spokenSummary.trim() !== "";
    let body: string;
    if (p.showSummaryText && !hasSummary) body = "No summary for this reply";
    else {
      const text =
        p.replyDraft?.text || (!isResponse ? c.text : "") || (isResponse && stripped.trim() !== "" ? stripped : "") || p.spokenSummary || `${name} finished.`;
      body = (p.spokenSummary !== null ? "Spoken summary. " : "") + text;
    }
    items = [
      agentSourceLabel(agent, source),
      body,
      !p.showSummaryText && isResponse && p.markerKnown && p.spokenSummary === null ? "No audio for this reply" : "",
      p.truncated && isResponse ? "Response continues" : "",
      queue,
      countdown,
      ...draftHints,
    ];
  } else if (intent === "summary") {
    items = [agentSourceLabel(agent, source), `Summary. ${p.spokenSummary!.trim()}`, queue, countdown, ...draftHints];
  } else {
    items = [
      agentSourceLabel(agent, source),
      responseText,
      p.markerKnown && p.spokenSummary === null ? "No audio for this reply" : "",
      p.truncated ? "Response continues" : "",
      queue,
      countdown,
    ];
  }
  return items.filter((s) => s !== "").join(". ");
}

export function ResponsePanel(p: ResponsePanelProps) {
  const c = p.completion;
  const isResponse = c.kind === "response";
  const agent = isResponse ? c.agent : "claude";
  const name = agentDisplayName(agent);
  const source = (isResponse ? c.source_name : null) ?? name;
  const intent = responseIntent(p);
  const label = responseLabel(p);
  const countdown = p.replyWindow !== null ? formatReplyCountdown(p.replyWindow) : null;
  const selected = p.sessions.find((s) => s.session_handle === p.activeSessionHandle);
  const canReply = selected ? selected.can_reply : true;

  if (intent === "compact") {
    return (
      <CompactClaudePill
        agent={agent}
        sourceName={source}
        railPhase={p.railPhase}
        railText={p.railText}
        level={p.level}
        label={label}
        speaking={p.speaking}
        onStop={p.onStopSpeech}
        queuedCount={p.remainingCount}
        onRailClick={p.railPhase === "draft" ? p.onDraftEdit : undefined}
        editor={p.editor}
        onMeasured={p.onMeasured}
        reducedMotion={p.reducedMotion}
      />
    );
  }
  const stripped = isResponse ? stripSpokenSummaryLine(c.text) : c.text;
  const summary = intent === "summary";
  return (
    <ExpandedResponseCard
      agent={agent}
      sourceName={source}
      speaking={p.speaking}
      onStop={p.onStopSpeech}
      body={summary ? p.spokenSummary!.trim() : stripped.trim() !== "" ? stripped : `${name} finished.`}
      spineSegments={spineSegmentsFromSpokenSummary(p.spokenSummary)}
      railPhase={p.railPhase ?? "resting"}
      railText={p.railText}
      level={p.level}
      countdownHint={countdown}
      canReply={canReply}
      editor={p.editor}
      onStartEditing={p.onDraftEdit}
      editorAutoFocus={p.compactConsole && !summary}
      queuedCount={p.remainingCount}
      sessions={p.sessions}
      selectedHandle={p.activeSessionHandle}
      onSelectSession={p.onSelectSession}
      onCardFocusChange={p.onCardFocusChange}
      consoleView={p.compactConsole}
      summary={summary}
      label={label}
      onMeasured={p.onMeasured}
      reducedMotion={p.reducedMotion}
    />
  );
}
