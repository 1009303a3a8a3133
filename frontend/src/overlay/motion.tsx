// Animation for the HUD windows, kept small: springs and timed transitions on
// the browser's own animation engine (motion's mini animate), a cross-fade
// between keyed contents, and CSS keyframes for the rest (overlay.css). The
// HUD's page stays within its load budget this way.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import { animate } from "motion/mini";
import { spring } from "motion";
import "./overlay.css";

export type SpringSpec = { stiffness: number; damping: number; delay?: number } | { bounce: number; duration: number; delay?: number };
export type TimedSpec = { duration: number; ease?: string; delay?: number };
export type MotionSpec = ({ kind: "spring" } & SpringSpec) | ({ kind: "timed" } & TimedSpec);

export const PILL_SPRING: MotionSpec = { kind: "spring", damping: 20, stiffness: 300 };
export const QUICK: MotionSpec = { kind: "timed", duration: 0.01 };

export type StyleTarget = Record<string, number | string>;

const PX = new Set(["width", "height", "borderRadius", "top", "left"]);

function cssValue(name: string, value: number | string): string {
  return typeof value === "number" && PX.has(name) ? `${value}px` : String(value);
}

function cssName(name: string): string {
  return name.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`);
}

export function applyStyle(el: HTMLElement | SVGElement, target: StyleTarget): void {
  for (const [name, value] of Object.entries(target)) el.style.setProperty(cssName(name), cssValue(name, value));
}

function options(spec: MotionSpec, reducedMotion: boolean) {
  if (reducedMotion) return { duration: 0.01 };
  if (spec.kind === "timed") return { duration: spec.duration, ease: spec.ease ?? "easeOut", delay: spec.delay ?? 0 };
  const { kind: _kind, ...rest } = spec;
  return { type: spring, ...rest };
}

/**
 * Animates an element's style to `target` whenever the target changes. At
 * mount the element starts at `initial` (then animates to the target) or,
 * without one, at the target itself.
 *
 * Starting and stopping stays off the page's style work where it can: the
 * entry animation is given its first keyframe (`initial`) instead of reading
 * it back from the computed style, and an element that leaves the page has
 * its animation cancelled rather than stopped, since stopping writes the
 * animated values back to an element no one will see again.
 *
 * The animation itself starts at the next frame, not in the commit: creating
 * the browser's animations takes a millisecond or two, which would otherwise
 * hold up whatever waits for the commit (the HUD's window commands) while
 * changing nothing on screen, since an animation begins at a frame anyway. A
 * newer target before that frame takes the place of the pending one.
 */
export function useAnimatedStyle<E extends HTMLElement | SVGElement>(
  target: StyleTarget,
  spec: MotionSpec,
  reducedMotion: boolean,
  initial?: StyleTarget,
): RefObject<E | null> {
  const ref = useRef<E | null>(null);
  const key = JSON.stringify(target);
  const mounted = useRef(false);
  const running = useRef<{ stop(): void; cancel(): void } | null>(null);
  const frame = useRef<number | null>(null);
  /** Drops the start still waiting for its frame. */
  const dropPendingStart = () => {
    if (frame.current !== null) cancelAnimationFrame(frame.current);
    frame.current = null;
  };
  useLayoutEffect(
    () => () => {
      dropPendingStart();
      running.current?.cancel();
      running.current = null;
    },
    [],
  );
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    // The animation under way ends where it stands; the next one starts from there.
    dropPendingStart();
    running.current?.stop();
    running.current = null;
    const values: Record<string, string | [string, string]> = {};
    for (const [name, value] of Object.entries(target)) values[cssName(name)] = cssValue(name, value);
    if (!mounted.current) {
      mounted.current = true;
      if (!initial) {
        applyStyle(el, target);
        return;
      }
      applyStyle(el, initial);
      for (const [name, value] of Object.entries(initial)) {
        const to = values[cssName(name)];
        if (typeof to === "string") values[cssName(name)] = [cssValue(name, value), to];
      }
    }
    if (typeof el.animate !== "function") {
      // no animation engine (some test environments): the target at once
      applyStyle(el, target);
      return;
    }
    const start = () => {
      frame.current = null;
      running.current = animate(el, values, options(spec, reducedMotion) as never);
    };
    if (typeof requestAnimationFrame === "function") frame.current = requestAnimationFrame(start);
    else start();
    // the key stands for the target
  }, [key]);
  return ref;
}

/** Content that cross-fades when its key changes. */
export function CrossFade({ id, children, duration = 0.16, reducedMotion }: { id: string; children: ReactNode; duration?: number; reducedMotion: boolean }) {
  const [leaving, setLeaving] = useState<{ id: string; node: ReactNode } | null>(null);
  const previous = useRef({ id, node: children });
  const firstId = useRef(id);
  useLayoutEffect(() => {
    if (previous.current.id !== id && !reducedMotion) setLeaving(previous.current);
    previous.current = { id, node: children };
  });
  useEffect(() => {
    if (!leaving) return;
    const t = setTimeout(() => setLeaving(null), duration * 1000);
    return () => clearTimeout(t);
  }, [leaving, duration]);
  const layer = { position: "absolute", inset: 0, display: "flex", alignItems: "center", justifyContent: "center" } as const;
  const fade = (name: string) => (reducedMotion ? undefined : `${name} ${duration}s ease both`);
  return (
    <>
      {leaving && leaving.id !== id && (
        <div key={`out-${leaving.id}`} aria-hidden="true" style={{ ...layer, animation: fade("tq-fade-out"), pointerEvents: "none" }}>
          {leaving.node}
        </div>
      )}
      <div key={`in-${id}`} style={{ ...layer, animation: id === firstId.current ? undefined : fade("tq-fade-in") }}>
        {children}
      </div>
    </>
  );
}
