// The test double of the native side, as one self-contained function: it
// refers to nothing outside its own body, so a browser test can also hand it
// to the page before the page's scripts run (Playwright's
// `page.addInitScript(installMockInternals, config)`). With `share` set, the
// pages of one browser context carry framework events to each other over a
// BroadcastChannel, as the shell carries them between its windows.

export interface MockWindow {
  label: string;
  visible: boolean;
  focused: boolean;
  minimized: boolean;
  /** Physical pixels. */
  position: { x: number; y: number };
  /** Physical pixels. */
  size: { width: number; height: number };
  scaleFactor: number;
  alwaysOnTop: boolean;
  focusable: boolean;
  resizable: boolean;
  ignoreCursorEvents: boolean;
  monitor: MockMonitor | null;
}

export interface MockMonitor {
  name: string | null;
  position: { x: number; y: number };
  size: { width: number; height: number };
  workArea: { position: { x: number; y: number }; size: { width: number; height: number } };
  scaleFactor: number;
}

/** A scripted answer of a command: a value, or an error value the call rejects with. */
export type MockReply = { value: unknown } | { error: unknown };

export interface MockConfig {
  /** Label of the page's own window. */
  current: string;
  /** Further window labels that exist. */
  others?: string[];
  /** Carry events to other pages that installed the double with the same name (true = "appshell-mock-events"). */
  share?: boolean | string;
  /** Scripted answers by command name (consulted when no handler answers). */
  replies?: Record<string, MockReply>;
  app?: { name: string; version: string; identifier: string };
}

export type MockHandler = (cmd: string, args: Record<string, unknown>) => unknown;

export interface MockControl {
  current: string;
  handler: MockHandler | null;
  replies: Record<string, MockReply>;
  windows: Map<string, MockWindow>;
  calls: Array<{ cmd: string; args: Record<string, unknown> }>;
  /** Delivers an event to this page's listeners as the native side would. */
  emit(event: string, payload: unknown, target?: { kind: "Any" } | { kind: "AnyLabel"; label: string }): void;
  /** Number of listeners currently registered for an event. */
  listenerCount(event: string): number;
  close(): void;
}

export function installMockInternals(config: MockConfig): void {
  type Target = { kind: "Any" } | { kind: "AnyLabel"; label: string };
  type Listener = { id: number; event: string; target: Target; callback: number };
  const w = window as unknown as Record<string, unknown>;
  const previous = w.__APPSHELL_INTERNALS__ as { mock?: MockControl } | undefined;
  if (previous && previous.mock) previous.mock.close();

  const callbacks = new Map<number, (payload: unknown) => void>();
  let nextCallback = 1;
  let nextListener = 1;
  let listeners: Listener[] = [];
  const app = config.app || { name: "app", version: "0.0.0", identifier: "app.test" };

  const defaultMonitor = (): MockMonitor => ({
    name: "mock-monitor",
    position: { x: 0, y: 0 },
    size: { width: 1920, height: 1080 },
    workArea: { position: { x: 0, y: 0 }, size: { width: 1920, height: 1040 } },
    scaleFactor: 1,
  });
  const newWindow = (label: string): MockWindow => ({
    label,
    visible: false,
    focused: false,
    minimized: false,
    position: { x: 0, y: 0 },
    size: { width: 800, height: 600 },
    scaleFactor: 1,
    alwaysOnTop: false,
    focusable: true,
    resizable: true,
    ignoreCursorEvents: false,
    monitor: defaultMonitor(),
  });

  const windows = new Map<string, MockWindow>();
  for (const label of [config.current, ...(config.others || [])]) windows.set(label, newWindow(label));

  const clone = (value: unknown): unknown => (value === undefined ? null : JSON.parse(JSON.stringify(value)));

  const deliver = (message: string): void => {
    const { callback, payload } = JSON.parse(message) as { callback: number; payload: unknown };
    const fn = callbacks.get(callback);
    if (!fn) return;
    try {
      fn(payload);
    } catch (err) {
      queueMicrotask(() => {
        throw err;
      });
    }
  };

  const matches = (listener: Target, target: Target): boolean =>
    target.kind === "Any" ||
    listener.kind === "Any" ||
    (listener.kind === "AnyLabel" && target.kind === "AnyLabel" && listener.label === target.label);

  const dispatch = (event: string, target: Target, payload: unknown): void => {
    for (const l of listeners.slice()) {
      if (l.event !== event || !matches(l.target, target)) continue;
      deliver(JSON.stringify({ callback: l.callback, payload: { event, id: l.id, payload: clone(payload) } }));
    }
  };

  const shareName = config.share === true ? "appshell-mock-events" : config.share || null;
  const channel = shareName && typeof BroadcastChannel !== "undefined" ? new BroadcastChannel(shareName) : null;
  if (channel) {
    channel.onmessage = (e: MessageEvent) => {
      const m = e.data as { event: string; target: Target; payload: unknown };
      if (m && typeof m.event === "string") dispatch(m.event, m.target, m.payload);
    };
  }

  const scale = (win: MockWindow, v: { type?: string }, n: number): number =>
    v.type === "Physical" ? n : Math.round(n * win.scaleFactor);

  const windowOp = (op: string, args: Record<string, unknown>): unknown => {
    if (op === "get_all_windows") return Array.from(windows.keys());
    const label = String(args.label);
    const win = windows.get(label);
    if (!win) throw `window "${label}" not found`;
    const value = args.value as Record<string, number> & { type?: string };
    switch (op) {
      case "show":
        win.visible = true;
        win.minimized = false;
        return null;
      case "hide":
        win.visible = false;
        return null;
      case "close":
        windows.delete(label);
        return null;
      case "minimize":
        win.minimized = true;
        return null;
      case "unminimize":
        win.minimized = false;
        return null;
      case "set_focus":
        windows.forEach((o) => (o.focused = o === win));
        return null;
      case "is_visible":
        return win.visible;
      case "is_focused":
        return win.focused;
      case "is_minimized":
        return win.minimized;
      case "set_size":
        win.size = { width: scale(win, value, value.width ?? 0), height: scale(win, value, value.height ?? 0) };
        return null;
      case "set_position":
        win.position = { x: scale(win, value, value.x ?? 0), y: scale(win, value, value.y ?? 0) };
        return null;
      case "outer_position":
      case "inner_position":
        return win.position;
      case "outer_size":
      case "inner_size":
        return win.size;
      case "scale_factor":
        return win.scaleFactor;
      case "current_monitor":
      case "primary_monitor":
      case "monitor_from_point":
        return win.monitor;
      case "available_monitors":
        return win.monitor ? [win.monitor] : [];
      case "cursor_position":
        return { x: 0, y: 0 };
      case "set_ignore_cursor_events":
        win.ignoreCursorEvents = Boolean(args.value);
        return null;
      case "set_always_on_top":
        win.alwaysOnTop = Boolean(args.value);
        return null;
      case "set_focusable":
        win.focusable = Boolean(args.value);
        return null;
      case "set_resizable":
        win.resizable = Boolean(args.value);
        return null;
      case "start_dragging":
        return null;
      default:
        throw `Command plugin:window|${op} not found`;
    }
  };

  const webviewOp = (op: string, args: Record<string, unknown>): unknown => {
    if (op === "get_all_webviews") return Array.from(windows.keys()).map((label) => ({ label, windowLabel: label }));
    if (op === "create_webview_window") {
      const o = (args.options || {}) as Record<string, unknown>;
      const label = String(o.label);
      if (windows.has(label)) throw `a window with label "${label}" already exists`;
      const win = newWindow(label);
      if (typeof o.width === "number") win.size.width = o.width;
      if (typeof o.height === "number") win.size.height = o.height;
      win.visible = o.visible === undefined ? true : Boolean(o.visible);
      win.focusable = o.focusable === undefined ? true : Boolean(o.focusable);
      win.alwaysOnTop = Boolean(o.alwaysOnTop);
      win.resizable = o.resizable === undefined ? true : Boolean(o.resizable);
      windows.set(label, win);
      return null;
    }
    throw `Command plugin:webview|${op} not found`;
  };

  const route = async (cmd: string, args: Record<string, unknown>): Promise<unknown> => {
    if (cmd === "plugin:event|listen") {
      const id = nextListener++;
      listeners.push({ id, event: String(args.event), target: args.target as Target, callback: Number(args.handler) });
      return id;
    }
    if (cmd === "plugin:event|unlisten") {
      listeners = listeners.filter((l) => l.id !== args.eventId);
      return null;
    }
    if (cmd === "plugin:event|emit" || cmd === "plugin:event|emit_to") {
      const target: Target = cmd === "plugin:event|emit" ? { kind: "Any" } : (args.target as Target);
      dispatch(String(args.event), target, args.payload);
      if (channel) channel.postMessage({ event: args.event, target, payload: args.payload });
      return null;
    }
    if (control.handler) {
      const value = await control.handler(cmd, args);
      if (value !== undefined) return value;
    }
    const reply = control.replies[cmd];
    if (reply) {
      if ("error" in reply) throw reply.error;
      return reply.value;
    }
    if (cmd.startsWith("plugin:window|")) return windowOp(cmd.slice("plugin:window|".length), args);
    if (cmd.startsWith("plugin:webview|")) return webviewOp(cmd.slice("plugin:webview|".length), args);
    if (cmd === "plugin:app|name") return app.name;
    if (cmd === "plugin:app|version") return app.version;
    if (cmd === "plugin:app|identifier") return app.identifier;
    if (control.handler) return null;
    throw `Command ${cmd} not found`;
  };

  const control: MockControl = {
    current: config.current,
    handler: null,
    replies: Object.assign({}, config.replies || {}),
    windows,
    calls: [],
    emit(event, payload, target) {
      dispatch(event, target || { kind: "Any" }, payload);
    },
    listenerCount(event) {
      return listeners.filter((l) => l.event === event).length;
    },
    close() {
      if (channel) channel.close();
      listeners = [];
      callbacks.clear();
    },
  };

  const internals = {
    get label() {
      return control.current;
    },
    mock: control,
    postMessage(message: string): Promise<string> {
      const { cmd, args } = JSON.parse(message) as { cmd: string; args: Record<string, unknown> };
      control.calls.push({ cmd, args });
      return route(cmd, args || {}).then(
        (value) => JSON.stringify({ ok: true, value: value === undefined ? null : value }),
        (error: unknown) =>
          JSON.stringify({ ok: false, error: error instanceof Error ? error.message : error === undefined ? null : error }),
      );
    },
    registerCallback(fn: (payload: unknown) => void): number {
      const id = nextCallback++;
      callbacks.set(id, fn);
      return id;
    },
    unregisterCallback(id: number): void {
      callbacks.delete(id);
    },
    deliver,
  };
  Object.defineProperty(window, "__APPSHELL_INTERNALS__", { value: internals, configurable: true, writable: true });
}
