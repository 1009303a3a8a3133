// Dragging the HUD by its root: past 5 px the window follows the pointer,
// snapping to the monitor's centre line; at the release the pill anchor of
// the window's final place is stored under "hud-position".
import { useCallback, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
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
} from "../../../overlay/drag";
import {
  monitorBounds,
  pillAnchorFromWindowPosition,
  storePillAnchor,
  usableScale,
  type HudGeometryMode,
  type LogicalRect,
  type MeasuredCardSize,
  type Point,
} from "../../../overlay/geometry";
import type { WindowHost } from "../../../overlay/window-host";

interface DragStart {
  window: Point;
  /** Where the press happened on the screen. */
  pointer: Point;
  width: number;
  scale: number;
  monitor: LogicalRect;
}

interface DragRecord {
  pointerId: number;
  /** The event's pointer, for the 5 px threshold (the window does not move before it). */
  lastPointer: Point;
  path: number;
  dragging: boolean;
  /** The window's place, size and monitor, read after the press; null when they could not be read. Moves wait for it. */
  start: Promise<DragStart | null>;
  /** The pointer where the button went up, once it has. */
  release: Promise<Point | null> | null;
  mode: HudGeometryMode;
  measured: MeasuredCardSize | null;
  chain: FollowChain;
}

export interface HudDragOptions {
  host: WindowHost;
  /** False while the arming control, a HUD-origin dictation, the finish hold or the expanded preview is shown. */
  enabled: boolean;
  /**
   * The geometry of the size the window has on screen at the press (null when
   * none was set yet). The window's place is turned into the pill anchor with
   * it: during the hide delay, for instance, the window still has the card's
   * size while the presentation is already hidden.
   */
  geometryOnScreen(): { mode: HudGeometryMode; measured: MeasuredCardSize | null } | null;
  /** The presentation's geometry, for a window that has no size of ours yet. */
  mode: HudGeometryMode;
  measured: MeasuredCardSize | null;
}

export function useHudDrag({ host, enabled, geometryOnScreen, mode, measured }: HudDragOptions) {
  const drag = useRef<DragRecord | null>(null);
  const [pressed, setPressed] = useState(false);

  const end = useCallback(
    (e: ReactPointerEvent<HTMLElement>, store: boolean) => {
      const record = drag.current;
      if (!record || record.pointerId !== e.pointerId) return;
      drag.current = null;
      setPressed(false);
      if (record.dragging) record.release = pointerAtRelease(host);
      void hideSnapGuide(host);
      if (!store) return;
      void (async () => {
        await record.chain.settled();
        const start = await record.start;
        if (!start) return;
        try {
          const p = await host.outerPosition();
          storePillAnchor(pillAnchorFromWindowPosition(record.mode, { x: p.x / start.scale, y: p.y / start.scale }, record.measured));
        } catch {
          // the old anchor stays
        }
      })();
    },
    [host],
  );

  const onPointerDown = useCallback(
    (e: ReactPointerEvent<HTMLElement>) => {
      if (!enabled || drag.current || e.button !== 0) return;
      if (isInteractiveTarget(e.target, e.currentTarget)) return;
      try {
        e.currentTarget.setPointerCapture(e.pointerId);
      } catch {
        // no capture: the drag still follows while the pointer stays over the window
      }
      const press = { x: e.clientX, y: e.clientY };
      const readStart = async (): Promise<DragStart | null> => {
        try {
          const [position, size, monitor] = await Promise.all([host.outerPosition(), host.outerSize(), host.currentMonitor()]);
          const scale = usableScale(monitor?.scaleFactor);
          const window = { x: position.x / scale, y: position.y / scale };
          return {
            window,
            pointer: pressOnScreen(window, press),
            width: size.width / scale,
            scale,
            monitor: monitor ? monitorBounds(monitor) : FALLBACK_MONITOR,
          };
        } catch {
          return null;
        }
      };
      const shape = geometryOnScreen() ?? { mode, measured };
      const record: DragRecord = {
        pointerId: e.pointerId,
        lastPointer: press,
        path: 0,
        dragging: false,
        start: readStart(),
        release: null,
        mode: shape.mode,
        measured: shape.measured,
        chain: new FollowChain(),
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
    [enabled, host, geometryOnScreen, mode, measured],
  );

  const onPointerMove = useCallback(
    (e: ReactPointerEvent<HTMLElement>) => {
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
        void record.start.then((start) => {
          if (start) return showSnapGuide(host, start.monitor, () => drag.current === record);
        });
      }
      const fallback = { x: e.screenX, y: e.screenY };
      record.chain.follow(async () => {
        const start = await record.start;
        if (!start) throw new Error("the window's place is unknown");
        const pointer = await dragPointer(host, start.scale, fallback, record.release);
        const y = start.window.y + (pointer.y - start.pointer.y);
        const x = snapToCentre(start.window.x + (pointer.x - start.pointer.x), start.width, start.monitor);
        await host.setPosition({ x, y });
      });
    },
    [host],
  );

  const onPointerUp = useCallback((e: ReactPointerEvent<HTMLElement>) => end(e, true), [end]);
  const onPointerCancel = useCallback((e: ReactPointerEvent<HTMLElement>) => end(e, false), [end]);

  return { pressed, handlers: { onPointerDown, onPointerMove, onPointerUp, onPointerCancel } };
}
