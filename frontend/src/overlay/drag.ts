// Dragging the HUD windows along the desktop: a 5 px threshold before a press
// becomes a drag, snapping to the monitor's vertical centre line with the
// snap guide shown there, and moves queued one after another so that the
// window never gets two position commands at once and the position read at
// the end is the one the last move left.
import { SNAP_THRESHOLD, type LogicalRect, type Point } from "./geometry";
import type { WindowHost } from "./window-host";

export const DRAG_THRESHOLD_PX = 5;
export const SNAP_GUIDE_LABEL = "snap-guide";

/** x of a window of this width, snapped to the monitor's centre when its centre is within the threshold. */
export function snapToCentre(x: number, windowWidth: number, monitor: LogicalRect): number {
  const centre = monitor.x + monitor.width / 2;
  return Math.abs(x + windowWidth / 2 - centre) <= SNAP_THRESHOLD ? centre - windowWidth / 2 : x;
}

/** A 1920 x 1080 monitor at the origin, for a window with no monitor. */
export const FALLBACK_MONITOR: LogicalRect = Object.freeze({ x: 0, y: 0, width: 1920, height: 1080 });

/** Moves run one after another; each reports whether it succeeded. */
export class MoveChain {
  private tail: Promise<boolean> = Promise.resolve(true);

  push(move: () => Promise<unknown>): Promise<boolean> {
    this.tail = this.tail.then(() =>
      move().then(
        () => true,
        () => false,
      ),
    );
    return this.tail;
  }

  /** The last move's outcome, once every queued move has landed. */
  settled(): Promise<boolean> {
    return this.tail;
  }
}

/**
 * Moves that follow the pointer: each reads where the pointer is when it runs,
 * and at most one waits behind the move under way, so a fast pointer never
 * builds a queue of stale positions.
 */
export class FollowChain {
  private readonly chain = new MoveChain();
  private waiting = false;

  follow(move: () => Promise<unknown>): Promise<boolean> | null {
    if (this.waiting) return null;
    this.waiting = true;
    return this.chain.push(() => {
      this.waiting = false;
      return move();
    });
  }

  settled(): Promise<boolean> {
    return this.chain.settled();
  }
}

/**
 * The pointer on the screen in logical pixels: from the shell, which knows it
 * exactly (a page's own screen coordinates follow a moving window late), else
 * from the event.
 */
export async function pointerOnScreen(host: WindowHost, scale: number, fallback: Point): Promise<Point> {
  try {
    const p = await host.cursorPosition();
    return { x: p.x / scale, y: p.y / scale };
  } catch {
    return fallback;
  }
}

/**
 * Where a press happened on the screen (logical px): the window's place plus
 * the press's place in the page. Exact while the window has not moved since
 * the press, however late the window's place is read; the pointer itself may
 * be elsewhere by then, and the page's screen coordinates may still show an
 * older place of the window.
 */
export function pressOnScreen(window: Point, pressInPage: Point): Point {
  return { x: window.x + pressInPage.x, y: window.y + pressInPage.y };
}

/**
 * The pointer on the screen when the button went up, read from the shell at
 * once (physical px; null when it cannot be read). A move still waiting at the
 * release goes there rather than to wherever the pointer has gone since.
 */
export function pointerAtRelease(host: WindowHost): Promise<Point | null> {
  return host.cursorPosition().then(
    (p) => ({ x: p.x, y: p.y }),
    () => null,
  );
}

/** The pointer a drag move goes to (logical px): where the button went up once it has, else where the pointer is now. */
export async function dragPointer(
  host: WindowHost,
  scale: number,
  fallback: Point,
  release: Promise<Point | null> | null,
): Promise<Point> {
  const released = release ? await release : null;
  return released ? { x: released.x / scale, y: released.y / scale } : pointerOnScreen(host, scale, fallback);
}

/**
 * Sizes the snap guide to a 1 px line over the monitor's height at its
 * centre, lets the pointer through it and shows it while `active()` holds.
 * Failures are ignored.
 */
export async function showSnapGuide(host: WindowHost, monitor: LogicalRect, active: () => boolean): Promise<void> {
  try {
    const guide = await host.windowByLabel(SNAP_GUIDE_LABEL);
    if (!guide || !active()) return;
    await guide.setSize({ width: 1, height: monitor.height });
    if (!active()) return;
    await guide.setPosition({ x: monitor.x + (monitor.width - 1) / 2, y: monitor.y });
    if (!active()) return;
    await guide.setIgnoreCursorEvents(true);
    if (!active()) return;
    await guide.show();
  } catch {
    // the guide is a help, not a requirement
  }
}

export async function hideSnapGuide(host: WindowHost): Promise<void> {
  try {
    const guide = await host.windowByLabel(SNAP_GUIDE_LABEL);
    await guide?.hide();
  } catch {
    // ignored
  }
}

export function distance(a: Point, b: Point): number {
  return Math.hypot(a.x - b.x, a.y - b.y);
}

/** True when the event's target (or an ancestor inside `root`) is marked interactive. */
export function isInteractiveTarget(target: EventTarget | null, root: Element): boolean {
  let el = target instanceof Element ? target : null;
  while (el && el !== root) {
    if (el.hasAttribute("data-hud-interactive")) return true;
    el = el.parentElement;
  }
  return false;
}
