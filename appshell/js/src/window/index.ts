import { invoke } from "../core";
import { getInternals, requireInternals } from "../core/internals";
import { AppshellEvent, emit, emitTo, listen, once, type EventCallback, type EventTarget, type UnlistenFn } from "../event";
import {
  LogicalPosition,
  LogicalSize,
  PhysicalPosition,
  PhysicalSize,
  positionToWire,
  sizeToWire,
  type Position,
  type Size,
} from "../dpi";

export { LogicalPosition, LogicalSize, PhysicalPosition, PhysicalSize, type Position, type Size };

/** A display. Position, size and work area are physical pixels. */
export interface Monitor {
  name: string | null;
  position: PhysicalPosition;
  size: PhysicalSize;
  workArea: { position: PhysicalPosition; size: PhysicalSize };
  scaleFactor: number;
}

interface WireMonitor {
  name: string | null;
  position: { x: number; y: number };
  size: { width: number; height: number };
  workArea: { position: { x: number; y: number }; size: { width: number; height: number } };
  scaleFactor: number;
}

function toMonitor(m: WireMonitor | null): Monitor | null {
  if (!m) return null;
  return {
    name: m.name,
    position: new PhysicalPosition(m.position.x, m.position.y),
    size: new PhysicalSize(m.size.width, m.size.height),
    workArea: {
      position: new PhysicalPosition(m.workArea.position.x, m.workArea.position.y),
      size: new PhysicalSize(m.workArea.size.width, m.workArea.size.height),
    },
    scaleFactor: m.scaleFactor,
  };
}

/** Files dragged over or dropped on a window. Positions are physical, relative to the window. */
export type DragDropEvent =
  | { type: "enter"; paths: string[]; position: PhysicalPosition }
  | { type: "over"; position: PhysicalPosition }
  | { type: "drop"; paths: string[]; position: PhysicalPosition }
  | { type: "leave" };

interface WireDrag {
  paths?: string[];
  position?: { x: number; y: number };
}

/** A native window, addressed by its label. */
export class Window {
  readonly label: string;

  constructor(label: string) {
    this.label = label;
  }

  /** Looks a window up; null when there is none with that label. */
  static async getByLabel(label: string): Promise<Window | null> {
    const labels = await invoke<string[]>("plugin:window|get_all_windows");
    return labels.includes(label) ? new Window(label) : null;
  }

  static getCurrent(): Window {
    return getCurrentWindow();
  }

  static async getAll(): Promise<Window[]> {
    const labels = await invoke<string[]>("plugin:window|get_all_windows");
    return labels.map((l) => new Window(l));
  }

  protected call<T>(op: string, args: Record<string, unknown> = {}): Promise<T> {
    return invoke<T>(`plugin:window|${op}`, { label: this.label, ...args });
  }

  // Visibility and state
  show(): Promise<void> {
    return this.call("show");
  }
  hide(): Promise<void> {
    return this.call("hide");
  }
  close(): Promise<void> {
    return this.call("close");
  }
  minimize(): Promise<void> {
    return this.call("minimize");
  }
  unminimize(): Promise<void> {
    return this.call("unminimize");
  }
  setFocus(): Promise<void> {
    return this.call("set_focus");
  }
  isVisible(): Promise<boolean> {
    return this.call("is_visible");
  }
  isFocused(): Promise<boolean> {
    return this.call("is_focused");
  }
  isMinimized(): Promise<boolean> {
    return this.call("is_minimized");
  }

  // Geometry
  setSize(size: Size): Promise<void> {
    return this.call("set_size", { value: sizeToWire(size) });
  }
  setPosition(position: Position): Promise<void> {
    return this.call("set_position", { value: positionToWire(position) });
  }
  async outerPosition(): Promise<PhysicalPosition> {
    const p = await this.call<{ x: number; y: number }>("outer_position");
    return new PhysicalPosition(p.x, p.y);
  }
  async innerPosition(): Promise<PhysicalPosition> {
    const p = await this.call<{ x: number; y: number }>("inner_position");
    return new PhysicalPosition(p.x, p.y);
  }
  async outerSize(): Promise<PhysicalSize> {
    const s = await this.call<{ width: number; height: number }>("outer_size");
    return new PhysicalSize(s.width, s.height);
  }
  async innerSize(): Promise<PhysicalSize> {
    const s = await this.call<{ width: number; height: number }>("inner_size");
    return new PhysicalSize(s.width, s.height);
  }
  scaleFactor(): Promise<number> {
    return this.call("scale_factor");
  }
  async currentMonitor(): Promise<Monitor | null> {
    return toMonitor(await this.call<WireMonitor | null>("current_monitor"));
  }

  // Flags
  setIgnoreCursorEvents(ignore: boolean): Promise<void> {
    return this.call("set_ignore_cursor_events", { value: ignore });
  }
  setAlwaysOnTop(alwaysOnTop: boolean): Promise<void> {
    return this.call("set_always_on_top", { value: alwaysOnTop });
  }
  setFocusable(focusable: boolean): Promise<void> {
    return this.call("set_focusable", { value: focusable });
  }
  setResizable(resizable: boolean): Promise<void> {
    return this.call("set_resizable", { value: resizable });
  }
  startDragging(): Promise<void> {
    return this.call("start_dragging");
  }

  // Events
  /** Listens to an event for this window; global emits are heard too. */
  listen<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
    return listen(event, handler, { target: { kind: "AnyLabel", label: this.label } });
  }
  once<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
    return once(event, handler, { target: { kind: "AnyLabel", label: this.label } });
  }
  emit<T>(event: string, payload?: T): Promise<void> {
    return emit(event, payload);
  }
  emitTo<T>(target: EventTarget, event: string, payload?: T): Promise<void> {
    return emitTo(target, event, payload);
  }

  /** The window gained (true) or lost (false) the keyboard focus. */
  async onFocusChanged(handler: EventCallback<boolean>): Promise<UnlistenFn> {
    const offFocus = await this.listen<unknown>(AppshellEvent.WINDOW_FOCUS, (e) => handler({ ...e, payload: true }));
    let offBlur: UnlistenFn;
    try {
      offBlur = await this.listen<unknown>(AppshellEvent.WINDOW_BLUR, (e) => handler({ ...e, payload: false }));
    } catch (err) {
      offFocus();
      throw err;
    }
    return () => {
      offFocus();
      offBlur();
    };
  }

  /** Files dragged over and dropped on this window, with their paths. */
  async onDragDropEvent(handler: EventCallback<DragDropEvent>): Promise<UnlistenFn> {
    const pos = (w: WireDrag) => new PhysicalPosition(w.position?.x ?? 0, w.position?.y ?? 0);
    const subscriptions: Array<[string, (w: WireDrag) => DragDropEvent]> = [
      [AppshellEvent.DRAG_ENTER, (w) => ({ type: "enter", paths: w.paths ?? [], position: pos(w) })],
      [AppshellEvent.DRAG_OVER, (w) => ({ type: "over", position: pos(w) })],
      [AppshellEvent.DRAG_DROP, (w) => ({ type: "drop", paths: w.paths ?? [], position: pos(w) })],
      [AppshellEvent.DRAG_LEAVE, () => ({ type: "leave" })],
    ];
    const offs: UnlistenFn[] = [];
    try {
      for (const [name, map] of subscriptions) {
        offs.push(await this.listen<WireDrag>(name, (e) => handler({ ...e, payload: map(e.payload ?? {}) })));
      }
    } catch (err) {
      offs.forEach((off) => off());
      throw err;
    }
    return () => offs.forEach((off) => off());
  }
}

/** The window this page lives in. */
export function getCurrentWindow(): Window {
  return new Window(requireInternals().label);
}

/** Label of the current window, or null outside the shell. */
export function currentLabel(): string | null {
  return getInternals()?.label ?? null;
}

export async function getAllWindows(): Promise<Window[]> {
  return Window.getAll();
}

/** The monitor the current window is on, or null. */
export async function currentMonitor(): Promise<Monitor | null> {
  return getCurrentWindow().currentMonitor();
}

export async function primaryMonitor(): Promise<Monitor | null> {
  return toMonitor(await invoke<WireMonitor | null>("plugin:window|primary_monitor", { label: requireInternals().label }));
}

export async function availableMonitors(): Promise<Monitor[]> {
  const list = await invoke<WireMonitor[]>("plugin:window|available_monitors", { label: requireInternals().label });
  return list.map((m) => toMonitor(m) as Monitor);
}

export async function monitorFromPoint(x: number, y: number): Promise<Monitor | null> {
  return toMonitor(await invoke<WireMonitor | null>("plugin:window|monitor_from_point", { label: requireInternals().label, x, y }));
}

/** The pointer position on the screen, physical pixels. */
export async function cursorPosition(): Promise<PhysicalPosition> {
  const p = await invoke<{ x: number; y: number }>("plugin:window|cursor_position", { label: requireInternals().label });
  return new PhysicalPosition(p.x, p.y);
}
