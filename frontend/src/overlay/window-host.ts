// What the HUD windows need of the shell, in one small interface: the shell's
// window commands, the framework's operations on the current window, the
// current monitor, other windows by label and framework events. The views
// and their logic talk to this interface only, so tests hand in a fake.
import { invoke, isAppshell } from "@appshell/core";
import { emit, listen } from "@appshell/event";
import { LogicalPosition, LogicalSize, Window, availableMonitors, cursorPosition, getCurrentWindow, type Monitor } from "@appshell/window";
import type { PhysicalMonitor, Point, Size } from "./geometry";
import { readStoredAnchorText } from "./geometry";

export interface OtherWindow {
  show(): Promise<void>;
  hide(): Promise<void>;
  isVisible(): Promise<boolean>;
  setSize(size: Size): Promise<void>;
  setPosition(position: Point): Promise<void>;
  setIgnoreCursorEvents(ignore: boolean): Promise<void>;
}

export interface WindowHost {
  /** True inside the shell (or under its test double): failures then end a reconcile run. */
  readonly insideShell: boolean;
  /** A command of the shell's dispatcher, for the calling window. */
  command(name: string, args?: Record<string, unknown>): Promise<unknown>;
  show(): Promise<void>;
  hide(): Promise<void>;
  /** Logical pixels. */
  setSize(size: Size): Promise<void>;
  /** Logical pixels. */
  setPosition(position: Point): Promise<void>;
  /** Physical pixels. */
  outerPosition(): Promise<Point>;
  /** Physical pixels. */
  outerSize(): Promise<Size>;
  currentMonitor(): Promise<PhysicalMonitor | null>;
  /** Every monitor of the desktop. */
  monitors(): Promise<PhysicalMonitor[]>;
  /** The pointer on the screen, physical pixels (the page's own screen coordinates lag behind a moving window). */
  cursorPosition(): Promise<Point>;
  windowByLabel(label: string): Promise<OtherWindow | null>;
  emit(event: string, payload: unknown): Promise<void>;
  /** Listens to a framework event; resolves with the function that stops listening. */
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  /** The stored pill anchor text; throws when storage is unavailable. */
  readAnchor(): string | null;
}

function otherWindow(w: Window): OtherWindow {
  return {
    show: () => w.show(),
    hide: () => w.hide(),
    isVisible: () => w.isVisible(),
    setSize: (s) => w.setSize(new LogicalSize(s.width, s.height)),
    setPosition: (p) => w.setPosition(new LogicalPosition(p.x, p.y)),
    setIgnoreCursorEvents: (ignore) => w.setIgnoreCursorEvents(ignore),
  };
}

function physicalMonitor(m: Monitor): PhysicalMonitor {
  return {
    position: { x: m.position.x, y: m.position.y },
    size: { width: m.size.width, height: m.size.height },
    workArea: {
      position: { x: m.workArea.position.x, y: m.workArea.position.y },
      size: { width: m.workArea.size.width, height: m.workArea.size.height },
    },
    scaleFactor: m.scaleFactor,
  };
}

const notInShell = () => Promise.reject(new Error("not inside the shell"));

/** The host of this page: the shell when the page runs in it, else a host whose every call fails. */
export function appshellWindowHost(): WindowHost {
  const inside = isAppshell();
  if (!inside) {
    return {
      insideShell: false,
      command: notInShell,
      show: notInShell,
      hide: notInShell,
      setSize: notInShell,
      setPosition: notInShell,
      outerPosition: notInShell,
      outerSize: notInShell,
      currentMonitor: () => Promise.resolve(null),
      monitors: () => Promise.resolve([]),
      cursorPosition: notInShell,
      windowByLabel: () => Promise.resolve(null),
      emit: notInShell,
      listen: () => Promise.resolve(() => {}),
      readAnchor: readStoredAnchorText,
    };
  }
  const current = () => getCurrentWindow();
  return {
    insideShell: true,
    command: (name, args = {}) => invoke(name, args),
    show: () => current().show(),
    hide: () => current().hide(),
    setSize: (s) => current().setSize(new LogicalSize(s.width, s.height)),
    setPosition: (p) => current().setPosition(new LogicalPosition(p.x, p.y)),
    outerPosition: async () => {
      const p = await current().outerPosition();
      return { x: p.x, y: p.y };
    },
    outerSize: async () => {
      const s = await current().outerSize();
      return { width: s.width, height: s.height };
    },
    currentMonitor: async () => {
      const m = await current().currentMonitor();
      return m ? physicalMonitor(m) : null;
    },
    monitors: async () => (await availableMonitors()).map(physicalMonitor),
    cursorPosition: async () => {
      const p = await cursorPosition();
      return { x: p.x, y: p.y };
    },
    windowByLabel: async (label) => {
      const w = await Window.getByLabel(label);
      return w ? otherWindow(w) : null;
    },
    emit: (event, payload) => emit(event, payload),
    listen: (event, handler) => listen<unknown>(event, (e) => handler(e.payload)),
    readAnchor: readStoredAnchorText,
  };
}

/** The error's message for log lines. */
export function reasonOf(err: unknown): string {
  if (typeof err === "string") return err;
  if (err instanceof Error) return err.message;
  return String(err);
}
