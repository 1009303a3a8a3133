// The HUD ("/hud"): follows every dictation from the engine's event socket,
// derives what to show, brings its own window to that size, place, shape and
// visibility, and draws the pill, the in-HUD recording control or the live
// preview card.
import "./hud.css";
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import { RECORDING_CONTROL_START_PENDING_EVENT } from "../../foundation/bus";
import { useEventSocket } from "../../foundation/socket/use-event-socket";
import { postHudDictationCommand } from "../../overlay/commands";
import { isHudControlFamilyMode, type HudGeometryMode, type Size } from "../../overlay/geometry";
import { readRecordingControlVisibility, readScreenReaderStatus, useOverlayMirrors } from "../../overlay/mirrors";
import { useFrameworkEvent, useHudTheme, useReducedMotionAtMount, useTransparentPage } from "../../overlay/page";
import { hudDesktopBorder, hudDesktopElevation, hudPalette, hudPersistentControlHighlight } from "../../overlay/palette";
import { PersistentRecordingControl } from "../../overlay/PersistentRecordingControl";
import {
  HUD_OUTCOME_COLLAPSE_SETTLE_MS,
  RECORDING_CONTROL_CARD_SETTLE_MS,
  RECORDING_CONTROL_CARD_SETTLE_REDUCED_MS,
  RECORDING_CONTROL_COLLAPSE_MS,
} from "../../overlay/timing";
import { appshellWindowHost } from "../../overlay/window-host";
import { useAnimatedStyle, type MotionSpec } from "../../overlay/motion";
import { HUD_DICTATION_MESSAGE_TYPES, HudDictationController, type HudDictationSnapshot } from "./dictation/controller";
import { isHudOriginActive, isHudOriginRecording, type HudPresentation } from "./dictation/model";
import { MicrophoneGlyph } from "../../overlay/glyphs";
import { PillContent, PillVessel, pillWidth, type PillPresentation } from "./parts/Pill";
import { RecordingControls } from "./parts/RecordingControls";
import { LivePreviewCard } from "./preview/LivePreviewCard";
import { HudWindowReconciler } from "./presentation/reconcile";
import { useHudDrag } from "./presentation/use-hud-drag";
import { agentCardShape, useAgentMeasure, type AgentCardShape } from "./agents/shape";
import { useHudAgents } from "./use-hud-agents";

/** The geometry mode of a presentation. */
export function geometryModeOf(
  p: HudPresentation,
  s: Pick<HudDictationSnapshot, "dictation" | "finishHold">,
  agent: AgentCardShape = { responseExpanded: false, summary: false },
): HudGeometryMode {
  switch (p.mode) {
    case "control":
      return "arming";
    case "panel":
      return agent.responseExpanded ? "response" : agent.summary ? "summary" : "panel";
    case "question_pill":
      return "panel";
    case "question":
      return "question";
    case "preview":
      return "preview";
    case "pill":
      if (p.state === "permission") return "permission";
      if ((p.state === "recording" || p.state === "processing") && (isHudOriginActive(s.dictation) || s.finishHold)) return "active";
      return "pill";
    case "hidden":
      return "pill";
  }
}

/** The dictation and the console view are shown by the framework's own window calls. */
export function wantsCleanPresentation(p: HudPresentation, consoleView = false): boolean {
  return consoleView || p.mode === "preview" || p.mode === "control" || (p.mode === "pill" && (p.state === "recording" || p.state === "processing"));
}

const ARMING_FADE: MotionSpec = { kind: "timed", duration: 0.1 };
const COMPACT_EXPANDED_CARD: Size = { width: 520, height: 160 };

export function HUD() {
  const host = useMemo(() => appshellWindowHost(), []);
  useTransparentPage();
  const theme = useHudTheme(host);
  const reducedMotion = useReducedMotionAtMount();
  const socket = useEventSocket();

  const [controller] = useState(
    () =>
      new HudDictationController({
        post: postHudDictationCommand,
        recordingControlVisible: readRecordingControlVisibility(),
        screenReaderStatus: readScreenReaderStatus(),
      }),
  );
  useEffect(() => {
    controller.resume();
    return () => controller.dispose();
  }, [controller]);
  const snap = useSyncExternalStore(controller.subscribe, controller.getSnapshot, controller.getSnapshot);
  const { dictation, presentation } = snap;

  const reconciler = useRef<HudWindowReconciler | null>(null);
  useEffect(
    () =>
      socket.subscribe((m) => {
        // Queued ahead of the render that the message may cause: once every
        // listener has had the message, the window's run gets a head start
        // on what the view is about to draw.
        queueMicrotask(() => reconciler.current?.prepare(controller.getSnapshot().presentation.mode));
        controller.handleMessage(m);
      }, HUD_DICTATION_MESSAGE_TYPES),
    [socket.subscribe, controller],
  );
  useEffect(() => controller.setConnected(socket.connected), [socket.connected, controller]);
  useOverlayMirrors(host, {
    onRecordingControlVisible: (v) => controller.setRecordingControlVisible(v),
    onScreenReaderStatus: (v) => controller.setScreenReaderStatus(v),
  });
  useFrameworkEvent(
    host,
    RECORDING_CONTROL_START_PENDING_EVENT,
    useCallback((payload: unknown) => controller.handleStartPendingEvent(payload), [controller]),
  );

  // ---- The agent side (loaded with the first agent message) ----
  const agents = useHudAgents(socket, controller);
  const agentView = agents.snapshot?.derived;
  useFrameworkEvent(
    host,
    "agent-hud-view",
    useCallback(() => agents.controller?.toggleAgentView(), [agents.controller]),
  );

  // ---- Preview card state held by the root ----
  const [expandedMark, setExpandedMark] = useState<number | null>(null);
  const [naturalTextHeight, setNaturalTextHeight] = useState(0);
  const [expandedCard, setExpandedCard] = useState<Size>(COMPACT_EXPANDED_CARD);
  const [appliedMode, setAppliedMode] = useState<HudGeometryMode | null>(null);
  const [windowRuns, setWindowRuns] = useState(0);
  // the agent cards report their laid-out size
  const [measured, reportMeasured] = useAgentMeasure();

  const closingPreview = presentation.mode === "hidden" && appliedMode === "preview";
  const previewExpanded =
    expandedMark !== null && expandedMark === dictation.recordingId && (dictation.phase !== "idle" || closingPreview);

  // ---- The window ----
  const geometryMode = geometryModeOf(presentation, snap, agentCardShape(agents.snapshot));
  const consoleView = agentView?.consoleView ?? false;
  const clean = wantsCleanPresentation(presentation, consoleView);
  // The console view has just closed: the window hides at once, and nothing is drawn meanwhile.
  const consoleClosings = agents.snapshot?.consoleClosings ?? 0;
  const [consoleClosingsSeen, setConsoleClosingsSeen] = useState(0);
  const consoleJustClosed = presentation.mode === "hidden" && consoleClosings !== consoleClosingsSeen;
  useEffect(() => {
    // (only when it differs: even an unchanged value costs the HUD another render pass)
    if (presentation.mode !== "hidden" && consoleClosings !== consoleClosingsSeen) setConsoleClosingsSeen(consoleClosings);
  }, [presentation.mode, consoleClosings, consoleClosingsSeen]);
  const park = snap.recordingControlVisible && snap.screenReaderStatus !== true;
  useEffect(() => {
    const r = new HudWindowReconciler({
      host,
      onAppliedMode: setAppliedMode,
      onPreviewCard: setExpandedCard,
      onRunEnd: () => setWindowRuns((n) => n + 1),
    });
    reconciler.current = r;
    return () => r.dispose();
  }, [host]);
  const previewTextHeight = presentation.mode === "preview" && previewExpanded ? naturalTextHeight : 0;
  useEffect(() => {
    reconciler.current?.request({
      target: presentation.mode,
      mode: geometryMode,
      clean,
      expanded: previewExpanded,
      naturalTextHeight: previewTextHeight,
      measured,
      park,
      consoleJustClosed,
    });
  }, [presentation.mode, geometryMode, clean, previewExpanded, previewTextHeight, measured, park, consoleJustClosed]);

  // Keyboard focus: the agent panels need it while a reply is edited, the question is expanded or the session tabs hold it.
  // The window asks for the keyboard once it stands in the mode that needs it:
  // the console view's window is mapped afresh by its clean re-show, and an
  // activation asked for before that map would be lost with it.
  const keyboardFocusNeeded = agentView?.needsKeyboardFocus ?? false;
  const focusable = keyboardFocusNeeded && appliedMode === geometryMode;
  useEffect(() => {
    if (host.insideShell) host.command("set_hud_window_focusable", { focusable }).catch(() => {});
  }, [host, focusable]);

  // ---- Hover of the in-HUD control and its returning-from-active flag ----
  const [returning, setReturning] = useState(false);
  const [hovered, setHovered] = useState(false);
  const hoverTimers = useRef<{ collapse?: ReturnType<typeof setTimeout>; settle?: ReturnType<typeof setTimeout> }>({});
  const lastShowedHudOrigin = useRef(false);
  const hudOriginShown = presentation.mode !== "control" && presentation.mode !== "hidden" && (isHudOriginActive(dictation) || snap.finishHold);
  useEffect(() => {
    if (presentation.mode === "control" && lastShowedHudOrigin.current) {
      setReturning(true);
      setHovered(false);
    }
    lastShowedHudOrigin.current = hudOriginShown;
  }, [presentation.mode, hudOriginShown]);
  const clearHoverTimers = () => {
    clearTimeout(hoverTimers.current.collapse);
    clearTimeout(hoverTimers.current.settle);
  };
  useEffect(() => {
    if (!snap.recordingControlVisible) {
      clearHoverTimers();
      setHovered(false);
      setReturning(false);
    }
  }, [snap.recordingControlVisible]);
  useEffect(() => clearHoverTimers, []);

  // ---- Dragging ----
  const armingShown = presentation.mode === "control";
  const dragEnabled = !armingShown && !isHudOriginActive(dictation) && !snap.finishHold && !previewExpanded;
  const geometryOnScreen = useCallback(() => reconciler.current?.geometryOnScreen ?? null, []);
  const { pressed, handlers } = useHudDrag({ host, enabled: dragEnabled, geometryOnScreen, mode: geometryMode, measured });

  const onPointerEnter = () => {
    if (presentation.mode !== "control") return;
    clearHoverTimers();
    setHovered(true);
    setReturning(false);
  };
  const onPointerLeave = () => {
    if (presentation.mode !== "control" || pressed) return;
    clearHoverTimers();
    hoverTimers.current.collapse = setTimeout(() => {
      setHovered(false);
      const settle = reducedMotion
        ? RECORDING_CONTROL_CARD_SETTLE_REDUCED_MS
        : returning
          ? HUD_OUTCOME_COLLAPSE_SETTLE_MS
          : RECORDING_CONTROL_CARD_SETTLE_MS;
      hoverTimers.current.settle = setTimeout(() => setReturning(false), settle);
    }, RECORDING_CONTROL_COLLAPSE_MS);
  };
  void hovered;

  // ---- What the root shows ----
  // Each showing after a hidden spell mounts a fresh pill vessel.
  const showing = useRef({ count: 0, hidden: true });
  if (showing.current.hidden && presentation.mode !== "hidden") showing.current.count++;
  showing.current.hidden = presentation.mode === "hidden";
  const lastPill = useRef<PillPresentation>({ mode: "pill", state: "idle", pin: null });
  if (presentation.mode === "pill") lastPill.current = presentation;
  const pill = lastPill.current;
  const hudOriginOrHold = isHudOriginActive(dictation) || snap.finishHold;
  const commandsDisabled = snap.pendingCommand !== null || !snap.connected;
  const onCancel = useCallback(() => controller.requestCommand("cancel"), [controller]);
  const onFinish = useCallback(() => controller.requestCommand("complete"), [controller]);

  const contentHidden =
    consoleJustClosed ||
    (isHudControlFamilyMode(appliedMode) &&
      (presentation.mode === "preview" ||
        (presentation.mode === "pill" &&
          (presentation.state === "recording" || presentation.state === "processing") &&
          !isHudOriginActive(dictation))));
  const AgentView = agents.View;
  const agentCard = (mode: "question" | "question_pill" | "panel" | "permission") =>
    AgentView && agents.controller && agents.snapshot ? (
      <AgentView
        mode={mode}
        controller={agents.controller}
        snapshot={agents.snapshot}
        level={controller.level}
        onMeasured={reportMeasured}
        reducedMotion={reducedMotion}
      />
    ) : null;

  let content: ReactNode;
  if (presentation.mode === "control" || (presentation.mode === "pill" && hudOriginOrHold)) {
    const activeKey =
      presentation.mode === "control" ? "arming" : isHudOriginRecording(dictation) ? "recording" : `pill-${pill.state}-${pill.pin ?? ""}`;
    content = (
      <PersistentRecordingControl
        expanded
        active
        activeKey={activeKey}
        returningFromActive={returning}
        desktopBorder={hudDesktopBorder(theme)}
        desktopHighlight={hudPersistentControlHighlight(theme)}
        connected={snap.connected}
        pending={snap.pendingCommand !== null}
        reducedMotion={reducedMotion}
        activeContent={
          activeKey === "arming" ? (
            <ArmingIndicator reducedMotion={reducedMotion} />
          ) : activeKey === "recording" ? (
            <RecordingControls disabled={commandsDisabled} level={controller.level} onCancel={onCancel} onFinish={onFinish} reducedMotion={reducedMotion} />
          ) : (
            <PillContent presentation={pill} dictation={dictation} level={controller.level} reducedMotion={reducedMotion} />
          )
        }
      />
    );
  } else if (presentation.mode === "question" || presentation.mode === "question_pill" || presentation.mode === "panel") {
    content = agentCard(presentation.mode);
  } else if (presentation.mode === "preview" || closingPreview) {
    content = (
      <LivePreviewCard
        phase={presentation.mode === "preview" ? presentation.phase : "processing"}
        text={dictation.preview?.text ?? ""}
        level={controller.level}
        expanded={previewExpanded}
        expandedSize={expandedCard}
        closing={presentation.mode !== "preview"}
        hudOriginRecording={isHudOriginRecording(dictation)}
        commandsDisabled={commandsDisabled}
        onCancel={onCancel}
        onFinish={onFinish}
        agentReply={dictation.composePreview}
        profile={!isHudOriginActive(dictation) && !snap.finishHold && !dictation.composePreview ? dictation.profile : null}
        onNaturalTextHeight={setNaturalTextHeight}
        onExpandedChange={(expand) => {
          if (expand) {
            setExpandedMark(dictation.recordingId);
            setExpandedCard(COMPACT_EXPANDED_CARD);
          } else {
            setExpandedMark(null);
            setNaturalTextHeight(0);
          }
        }}
        reducedMotion={reducedMotion}
      />
    );
  } else {
    content = (
      <PillVessel
        key={showing.current.count}
        shown={presentation.mode !== "hidden"}
        width={pillWidth(pill, dictation, hudOriginOrHold)}
        presentation={pill}
        dictation={dictation}
        level={controller.level}
        desktopBorder={hudDesktopBorder(theme)}
        elevation={hudDesktopElevation(theme)}
        reducedMotion={reducedMotion}
        permission={pill.state === "permission" ? agentCard("permission") : null}
      />
    );
  }

  const defaultCursor = armingShown || hudOriginOrHold || previewExpanded;
  const controlMode = isHudControlFamilyMode(geometryMode);
  return (
    <div
      data-view="hud"
      data-testid="hud-root"
      data-hud-palette={`desktop-${theme}`}
      data-presentation={presentation.mode}
      data-applied-mode={appliedMode ?? "none"}
      data-window-runs={windowRuns}
      {...handlers}
      onDoubleClick={consoleView ? undefined : () => agents.controller?.toggleAgentView()}
      onPointerEnter={onPointerEnter}
      onPointerLeave={onPointerLeave}
      style={{
        ...hudPalette(theme),
        width: "100%",
        height: "100%",
        display: "flex",
        flexDirection: "column",
        alignItems: "center",
        justifyContent: controlMode ? "flex-end" : "center",
        paddingBottom: controlMode ? 8 : 0,
        boxSizing: "border-box",
        background: "transparent",
        touchAction: "none",
        cursor: defaultCursor ? "default" : pressed ? "grabbing" : "grab",
        visibility: contentHidden ? "hidden" : "visible",
      }}
    >
      {content}
    </div>
  );
}

/** The launcher's microphone, fading out as the vessel grows into the arming control. */
function ArmingIndicator({ reducedMotion }: { reducedMotion: boolean }) {
  const glyph = useAnimatedStyle<HTMLDivElement>({ opacity: 0, scale: 0.86 }, ARMING_FADE, reducedMotion, { opacity: 1, scale: 1 });
  return (
    <div data-testid="hud-arming-indicator" style={{ display: "flex", alignItems: "center", justifyContent: "center" }}>
      <div
        ref={glyph}
        data-testid="hud-arming-glyph"
        style={{ width: 32, height: 32, display: "flex", alignItems: "center", justifyContent: "center", color: "var(--color-steel)" }}
      >
        <MicrophoneGlyph size={18} />
      </div>
    </div>
  );
}
