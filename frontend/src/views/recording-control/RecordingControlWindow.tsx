// The recording control ("/recording-control"): a thin bar at the user's pill
// anchor while the HUD is hidden, opening under the pointer into a Start
// dictation button. A click starts a dictation and the HUD takes over in the
// same place; the bar can be dragged along the desktop and stores the anchor.
import { useCallback, useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { HUD_MAIN_VISIBILITY_EVENT, RECORDING_CONTROL_START_PENDING_EVENT } from "../../foundation/bus";
import { useEventSocket } from "../../foundation/socket/use-event-socket";
import { postHudDictationCommand } from "../../overlay/commands";
import {
  DRAG_THRESHOLD_PX,
  FALLBACK_MONITOR,
  FollowChain,
  distance,
  dragPointer,
  hideSnapGuide,
  isInteractiveTarget,
  pointerAtRelease,
  pressOnScreen,
  showSnapGuide,
  snapToCentre,
} from "../../overlay/drag";
import {
  DEDICATED_RECORDING_CONTROL_WINDOW_H,
  DEDICATED_RECORDING_CONTROL_WINDOW_W,
  dedicatedRecordingControlPositionFromPillAnchor,
  monitorBounds,
  pillAnchorFromDedicatedRecordingControlPosition,
  pillAnchorFromWindowPosition,
  resolveHudGeometry,
  storePillAnchor,
  usableScale,
  type LogicalRect,
  type Point,
} from "../../overlay/geometry";
import { readRecordingControlVisibility, readScreenReaderStatus, useOverlayMirrors } from "../../overlay/mirrors";
import { useHudTheme, useReducedMotionAtMount, useTransparentPage } from "../../overlay/page";
import { hudDesktopBorder, hudPalette, hudPersistentControlHighlight } from "../../overlay/palette";
import { PersistentRecordingControl } from "../../overlay/PersistentRecordingControl";
import { RECORDING_CONTROL_COLLAPSE_MS, RECORDING_CONTROL_START_PENDING_LIMIT_MS } from "../../overlay/timing";
import { appshellWindowHost, reasonOf, type WindowHost } from "../../overlay/window-host";

/** The control shows exactly when it is wanted, no screen reader is known, and the HUD is known to be hidden. */
export function shouldShowRecordingControl(s: {
  recordingControlVisible: boolean;
  screenReaderStatus: boolean | null;
  hudVisible: boolean;
  hudVisibilityKnown: boolean;
}): boolean {
  return s.recordingControlVisible && s.screenReaderStatus === false && s.hudVisibilityKnown && !s.hudVisible;
}

const tMs = () => performance.now().toFixed(1);

interface ControlDragStart {
  window: Point;
  /** Where the press happened on the screen. */
  pointer: Point;
  scale: number;
  monitor: LogicalRect;
}

interface ControlDrag {
  pointerId: number;
  captureTarget: Element;
  /** The event's pointer, for the 5 px threshold (the window does not move before it). */
  lastPointer: Point;
  path: number;
  dragging: boolean;
  captured: boolean;
  chain: FollowChain;
  movedOnce: boolean;
  settledRedraw: boolean;
  /** The window's place and monitor, read after the press; null when they could not be read. Moves wait for it. */
  start: Promise<ControlDragStart | null>;
  /** The pointer where the button went up, once it has. */
  release: Promise<Point | null> | null;
}

export function RecordingControlWindow() {
  const host = useMemo(() => appshellWindowHost(), []);
  useTransparentPage();
  const theme = useHudTheme(host);
  const reducedMotion = useReducedMotionAtMount();
  const { connected } = useEventSocket();

  const [recordingControlVisible, setRecordingControlVisible] = useState(readRecordingControlVisibility);
  const [screenReaderStatus, setScreenReaderStatus] = useState<boolean | null>(readScreenReaderStatus);
  const [hud, setHud] = useState({ visible: true, known: false });
  const [hovered, setHovered] = useState(false);
  const [startPending, setStartPending] = useState(false);
  const pendingRef = useRef(false);
  const pendingTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const collapseTimer = useRef<ReturnType<typeof setTimeout>>(undefined);

  const endStartPending = useCallback(() => {
    pendingRef.current = false;
    clearTimeout(pendingTimer.current);
    setStartPending(false);
  }, []);
  const endHover = useCallback(() => {
    clearTimeout(collapseTimer.current);
    setHovered(false);
  }, []);

  useOverlayMirrors(host, {
    onRecordingControlVisible: (v) => {
      setRecordingControlVisible(v);
      if (!v) {
        endHover();
        endStartPending();
      }
    },
    onScreenReaderStatus: setScreenReaderStatus,
  });

  // ---- Knowing the HUD ----
  const applyHudVisible = useCallback(
    (visible: boolean) => {
      setHud({ visible, known: true });
      if (visible) {
        endHover();
        endStartPending();
      }
    },
    [endHover, endStartPending],
  );
  useEffect(() => {
    let gone = false;
    let stop: (() => void) | undefined;
    host
      .listen(HUD_MAIN_VISIBILITY_EVENT, (payload) => {
        if (!gone && typeof payload === "boolean") applyHudVisible(payload);
      })
      .then(async (off) => {
        if (gone) return off();
        stop = off;
        let visible = false;
        try {
          visible = (await (await host.windowByLabel("hud"))?.isVisible()) ?? false;
        } catch {
          visible = false;
        }
        if (!gone) applyHudVisible(visible);
      })
      .catch(() => {});
    return () => {
      gone = true;
      stop?.();
    };
  }, [host, applyHudVisible]);

  // ---- Visibility runs ----
  const shouldShow = shouldShowRecordingControl({
    recordingControlVisible,
    screenReaderStatus,
    hudVisible: hud.visible,
    hudVisibilityKnown: hud.known,
  });
  const visibility = useRef({ generation: 0, chain: Promise.resolve(), shownBySelf: false });
  useEffect(() => {
    const v = visibility.current;
    const gen = ++v.generation;
    const current = () => gen === v.generation;
    v.chain = v.chain.then(async () => {
      if (!current()) return;
      try {
        if (!shouldShow) {
          if (v.shownBySelf) {
            await host.hide();
            v.shownBySelf = false;
            console.log("[HUD] dedicated control hidden lifecycle=appshell");
          }
          return;
        }
        const hudWindow = await host.windowByLabel("hud");
        const hudVisible = (await hudWindow?.isVisible()) ?? false;
        if (!current()) return;
        if (hudVisible) {
          setHud({ visible: true, known: true });
          return;
        }
        const seed = await resolveHudGeometry("seed", false, 0, null, {
          currentMonitor: () => host.currentMonitor(),
          monitors: () => host.monitors(),
          readAnchor: () => host.readAnchor(),
        });
        if (!current()) return;
        await host.setSize({ width: DEDICATED_RECORDING_CONTROL_WINDOW_W, height: DEDICATED_RECORDING_CONTROL_WINDOW_H });
        if (!current()) return;
        if (seed.position) {
          const anchor = pillAnchorFromWindowPosition("seed", seed.position, null);
          await host.setPosition(dedicatedRecordingControlPositionFromPillAnchor(anchor));
          if (!current()) return;
        }
        await host.show();
        // Recorded whatever happens next, so a later hide run knows the window is up.
        v.shownBySelf = true;
        console.log(
          `[HUD] dedicated control shown lifecycle=appshell window=${DEDICATED_RECORDING_CONTROL_WINDOW_W}x${DEDICATED_RECORDING_CONTROL_WINDOW_H}`,
        );
      } catch (err) {
        if (host.insideShell) {
          console.error(`[HUD] dedicated control visibility failed target=${shouldShow ? "shown" : "hidden"} reason=${reasonOf(err)}`);
        }
      }
    });
  }, [host, shouldShow]);

  // ---- Start ----
  const emitPending = useCallback(
    async (pending: boolean, source?: "rejection" | "timeout") => {
      const suffix = source ? ` source=${source}` : "";
      try {
        await host.emit(RECORDING_CONTROL_START_PENDING_EVENT, pending);
        console.log(`[HUD] dedicated start pending dispatch pending=${pending}${suffix} t_ms=${tMs()}`);
      } catch (err) {
        console.warn(`[HUD] dedicated start pending dispatch failed pending=${pending}${suffix} t_ms=${tMs()} reason=${reasonOf(err)}`);
      }
    },
    [host],
  );
  const onStart = useCallback(() => {
    if (!connected || pendingRef.current) return;
    pendingRef.current = true;
    setStartPending(true);
    console.log(`[HUD] dedicated start click t_ms=${tMs()}`);
    clearTimeout(pendingTimer.current);
    pendingTimer.current = setTimeout(() => {
      if (!pendingRef.current) return;
      void emitPending(false, "timeout");
      endStartPending();
    }, RECORDING_CONTROL_START_PENDING_LIMIT_MS);
    void (async () => {
      await emitPending(true);
      try {
        await postHudDictationCommand("start");
        console.log(`[HUD] dedicated start request settled outcome=accepted t_ms=${tMs()}`);
      } catch (err) {
        console.warn(`[HUD] dedicated start request error t_ms=${tMs()} reason=${reasonOf(err)}`);
        await emitPending(false, "rejection");
        endStartPending();
      }
    })();
  }, [connected, emitPending, endStartPending]);
  useEffect(
    () => () => {
      clearTimeout(pendingTimer.current);
      clearTimeout(collapseTimer.current);
    },
    [],
  );

  // ---- Pointer: hover, redraws, drag ----
  const { handlers, pressed, dragging } = useControlPointer(host, {
    onEnter: () => {
      clearTimeout(collapseTimer.current);
      setHovered(true);
    },
    onLeaveIdle: () => {
      clearTimeout(collapseTimer.current);
      collapseTimer.current = setTimeout(() => setHovered(false), RECORDING_CONTROL_COLLAPSE_MS);
    },
  });
  void dragging;

  return (
    <div
      data-view="recording-control"
      data-testid="recording-control-window-root"
      data-hud-palette={`desktop-${theme}`}
      data-shown={String(shouldShow)}
      {...handlers}
      style={{
        ...hudPalette(theme),
        width: "100%",
        height: "100%",
        display: "flex",
        flexDirection: "column",
        alignItems: "center",
        justifyContent: "flex-end",
        paddingBottom: 2,
        boxSizing: "border-box",
        background: "transparent",
        touchAction: "none",
        cursor: pressed ? "grabbing" : "grab",
      }}
    >
      <PersistentRecordingControl
        expanded={hovered}
        active={false}
        returningFromActive={false}
        desktopBorder={hudDesktopBorder(theme)}
        desktopHighlight={hudPersistentControlHighlight(theme)}
        connected={connected}
        pending={startPending}
        onStart={onStart}
        reducedMotion={reducedMotion}
      />
    </div>
  );
}

function redraw(host: WindowHost): void {
  setTimeout(() => {
    host.command("redraw_current_window").catch((err: unknown) => {
      if (host.insideShell) console.error(`[HUD] dedicated control pointer redraw failed reason=${reasonOf(err)}`);
    });
  }, 0);
}

/**
 * Hover, the redraw after every press and release, and dragging with moves
 * queued one by one. The drag record exists from the press on, so that moves
 * made while the window's place is still being read count towards the 5 px
 * and begin the drag (capturing the pointer) rather than being lost; the
 * moves themselves wait for that read.
 */
function useControlPointer(host: WindowHost, hover: { onEnter(): void; onLeaveIdle(): void }) {
  const drag = useRef<ControlDrag | null>(null);
  const [pressed, setPressed] = useState(false);
  const [dragging, setDragging] = useState(false);
  const hoverRef = useRef(hover);
  hoverRef.current = hover;

  const settledRedraw = (record: ControlDrag) => {
    if (record.settledRedraw) return;
    record.settledRedraw = true;
    void record.chain.settled().then((ok) => {
      if (ok) redraw(host);
    });
  };

  const readStart = async (pressInPage: Point): Promise<ControlDragStart | null> => {
    try {
      const [position, monitor] = await Promise.all([host.outerPosition(), host.currentMonitor()]);
      const scale = usableScale(monitor?.scaleFactor);
      const window = { x: position.x / scale, y: position.y / scale };
      return { window, pointer: pressOnScreen(window, pressInPage), scale, monitor: monitor ? monitorBounds(monitor) : FALLBACK_MONITOR };
    } catch {
      return null;
    }
  };

  const finish = (e: ReactPointerEvent<HTMLElement>, store: boolean) => {
    const record = drag.current;
    if (!record || record.pointerId !== e.pointerId) return;
    drag.current = null;
    setPressed(false);
    setDragging(false);
    if (!record.dragging) return;
    record.release = pointerAtRelease(host);
    if (record.captured) {
      const el = record.captureTarget;
      const onLost = (ev: Event) => {
        if ((ev as PointerEvent).pointerId !== record.pointerId) return;
        el.removeEventListener("lostpointercapture", onLost);
        settledRedraw(record);
      };
      el.addEventListener("lostpointercapture", onLost);
    } else {
      settledRedraw(record);
    }
    void hideSnapGuide(host);
    if (!store) return;
    void (async () => {
      await record.chain.settled();
      const start = await record.start;
      if (!start) return;
      try {
        const p = await host.outerPosition();
        storePillAnchor(pillAnchorFromDedicatedRecordingControlPosition({ x: p.x / start.scale, y: p.y / start.scale }));
      } catch {
        // the old anchor stays
      }
    })();
  };

  const handlers = {
    onPointerDownCapture: () => redraw(host),
    onPointerUpCapture: () => redraw(host),
    onPointerCancelCapture: () => redraw(host),
    onPointerEnter: () => hoverRef.current.onEnter(),
    onPointerLeave: () => {
      if (drag.current?.dragging) return;
      drag.current = null;
      setPressed(false);
      hoverRef.current.onLeaveIdle();
    },
    onPointerDown: (e: ReactPointerEvent<HTMLElement>) => {
      if (e.button !== 0 || drag.current || isInteractiveTarget(e.target, e.currentTarget)) return;
      const press = { x: e.clientX, y: e.clientY };
      const record: ControlDrag = {
        pointerId: e.pointerId,
        captureTarget: e.currentTarget,
        lastPointer: press,
        path: 0,
        dragging: false,
        captured: false,
        chain: new FollowChain(),
        movedOnce: false,
        settledRedraw: false,
        start: readStart(press),
        release: null,
      };
      drag.current = record;
      setPressed(true);
      void record.start.then((start) => {
        if (!start && drag.current === record) {
          drag.current = null;
          setPressed(false);
        }
      });
    },
    onPointerMove: (e: ReactPointerEvent<HTMLElement>) => {
      const record = drag.current;
      if (!record || record.pointerId !== e.pointerId) return;
      const client = { x: e.clientX, y: e.clientY };
      if (!record.dragging) {
        record.path += distance(client, record.lastPointer);
        record.lastPointer = client;
      }
      if (record.path <= DRAG_THRESHOLD_PX) return;
      if (!record.dragging) {
        record.dragging = true;
        setDragging(true);
        try {
          record.captureTarget.setPointerCapture(record.pointerId);
          record.captured = true;
        } catch {
          record.captured = false;
        }
        void record.start.then((start) => {
          if (start) return showSnapGuide(host, start.monitor, () => drag.current === record);
        });
      }
      const fallback = { x: e.screenX, y: e.screenY };
      const queued = record.chain.follow(async () => {
        const start = await record.start;
        if (!start) throw new Error("the window's place is unknown");
        const pointer = await dragPointer(host, start.scale, fallback, record.release);
        const y = start.window.y + (pointer.y - start.pointer.y);
        const x = snapToCentre(start.window.x + (pointer.x - start.pointer.x), DEDICATED_RECORDING_CONTROL_WINDOW_W, start.monitor);
        try {
          await host.command("set_current_window_logical_position", { x, y });
        } catch (err) {
          if (host.insideShell) console.error(`[HUD] dedicated control drag move failed reason=${reasonOf(err)}`);
          throw err;
        }
      });
      if (queued && !record.movedOnce) {
        record.movedOnce = true;
        void queued.then((ok) => {
          if (ok) redraw(host);
        });
      }
    },
    onPointerUp: (e: ReactPointerEvent<HTMLElement>) => finish(e, true),
    onPointerCancel: (e: ReactPointerEvent<HTMLElement>) => finish(e, false),
  };
  return { handlers, pressed, dragging };
}
