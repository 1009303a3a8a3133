import { invoke } from "../core";
import { requireInternals } from "../core/internals";

/** An event as a listener receives it. */
export interface Event<T> {
  /** Event name. */
  event: string;
  /** Id of the listener that received it. */
  id: number;
  payload: T;
}

export type EventCallback<T> = (event: Event<T>) => void;

/** Removes a listener. Safe to call more than once. */
export type UnlistenFn = () => void;

/**
 * Where an event goes, or which emits a listener hears. A string is a window
 * label. `{kind: "Any"}` is every window.
 */
export type EventTarget = string | { kind: "Any" } | { kind: "AnyLabel"; label: string };

export interface Options {
  /** Listen only to events for this window (global emits are heard too). Default: Any. */
  target?: EventTarget;
}

/** Names of the events the layer itself emits to a window. */
export const AppshellEvent = {
  WINDOW_FOCUS: "appshell://focus",
  WINDOW_BLUR: "appshell://blur",
  WINDOW_MOVED: "appshell://move",
  WINDOW_RESIZED: "appshell://resize",
  WINDOW_CLOSE_REQUESTED: "appshell://close-requested",
  WINDOW_DESTROYED: "appshell://destroyed",
  WINDOW_SCALE_FACTOR_CHANGED: "appshell://scale-change",
  DRAG_ENTER: "appshell://drag-enter",
  DRAG_OVER: "appshell://drag-over",
  DRAG_DROP: "appshell://drag-drop",
  DRAG_LEAVE: "appshell://drag-leave",
} as const;

const EVENT_NAME = /^[A-Za-z0-9\-/:_.]+$/;

/** Event names: letters, digits and "-", "/", ":", "_", ".". */
export function isValidEventName(name: string): boolean {
  return EVENT_NAME.test(name);
}

function checkName(name: string): void {
  if (!isValidEventName(name)) throw new Error(`invalid event name: ${JSON.stringify(name)}`);
}

/** The wire form of a target. */
export function toWireTarget(target: EventTarget | undefined): { kind: "Any" } | { kind: "AnyLabel"; label: string } {
  if (target === undefined) return { kind: "Any" };
  if (typeof target === "string") return { kind: "AnyLabel", label: target };
  return target;
}

/**
 * Listens to an event. The promise settles once the native side has the
 * listener; events emitted before that are missed (events are not kept).
 */
export async function listen<T>(event: string, handler: EventCallback<T>, options?: Options): Promise<UnlistenFn> {
  checkName(event);
  const internals = requireInternals();
  const callback = internals.registerCallback((raw) => handler(raw as Event<T>));
  let eventId: number;
  try {
    eventId = await invoke<number>("plugin:event|listen", {
      event,
      target: toWireTarget(options?.target),
      handler: callback,
    });
  } catch (err) {
    internals.unregisterCallback(callback);
    throw err;
  }
  let done = false;
  return () => {
    if (done) return;
    done = true;
    internals.unregisterCallback(callback);
    invoke("plugin:event|unlisten", { event, eventId }).catch(() => {});
  };
}

/** Listens to one occurrence of an event. */
export async function once<T>(event: string, handler: EventCallback<T>, options?: Options): Promise<UnlistenFn> {
  let unlisten: UnlistenFn | undefined;
  let fired = false;
  unlisten = await listen<T>(
    event,
    (e) => {
      if (fired) return;
      fired = true;
      unlisten?.();
      handler(e);
    },
    options,
  );
  if (fired) unlisten();
  return unlisten;
}

/** Emits an event to every window's listeners (the emitter's own included) and to native listeners. */
export async function emit<T>(event: string, payload?: T): Promise<void> {
  checkName(event);
  await invoke("plugin:event|emit", { event, payload: payload ?? null });
}

/** Emits an event to the listeners for one window (and to listeners of every window). */
export async function emitTo<T>(target: EventTarget, event: string, payload?: T): Promise<void> {
  checkName(event);
  await invoke("plugin:event|emit_to", { target: toWireTarget(target), event, payload: payload ?? null });
}
