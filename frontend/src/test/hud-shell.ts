// For browser tests of the HUD windows: the shell's HUD commands on top of the
// appshell test double, and the windows' visibility and place shared between
// the pages of one browser context (each page is one window). Self-contained,
// so Playwright can hand it to a page with addInitScript after the double.
export interface HudShellWindowState {
  label: string;
  visible: boolean;
  x: number;
  y: number;
  width: number;
  height: number;
  region: unknown;
  focusable: boolean | null;
  ignoreCursorEvents: boolean;
}

export interface HudShellLog {
  /** Every window state change seen by this page, with the wall-clock time. */
  changes: Array<{ at: number; label: string; visible: boolean }>;
  redraws: number;
  moves: Array<{ x: number; y: number }>;
}

export interface HudShellMonitor {
  name: string;
  /** Physical pixels, like the rest of the double. */
  position: { x: number; y: number };
  size: { width: number; height: number };
  workArea: { position: { x: number; y: number }; size: { width: number; height: number } };
  scaleFactor: number;
}

export interface HudShellConfig {
  moveDelayMs?: number;
  readDelayMs?: number;
  /** A desktop of several monitors: each window's monitor is the one under its centre (else the first). */
  monitors?: HudShellMonitor[];
  /** Where windows stand at the start (physical pixels). */
  positions?: Record<string, { x: number; y: number }>;
}

export function installHudShell(config: HudShellConfig = {}): void {
  type Win = {
    label: string;
    visible: boolean;
    position: { x: number; y: number };
    size: { width: number; height: number };
    scaleFactor: number;
    ignoreCursorEvents: boolean;
    region?: unknown;
    hudFocusable?: boolean;
  };
  const w = window as unknown as Record<string, any>;
  const internals = w.__APPSHELL_INTERNALS__;
  const control = internals.mock as { current: string; windows: Map<string, Win>; handler: unknown };
  const channel = new BroadcastChannel("hud-test-shell");
  const log = { changes: [] as Array<{ at: number; label: string; visible: boolean }>, redraws: 0, moves: [] as Array<{ x: number; y: number }> };
  w.__hudShell = log;

  const snapshot = (win: Win) => ({
    label: win.label,
    visible: win.visible,
    position: { ...win.position },
    size: { ...win.size },
    ignoreCursorEvents: win.ignoreCursorEvents,
  });
  const last = new Map<string, string>();
  const publish = () => {
    for (const win of control.windows.values()) {
      const s = JSON.stringify(snapshot(win));
      if (last.get(win.label) === s) continue;
      const before = last.get(win.label);
      last.set(win.label, s);
      if (!before || JSON.parse(before).visible !== win.visible) log.changes.push({ at: Date.now(), label: win.label, visible: win.visible });
      channel.postMessage({ state: snapshot(win) });
    }
  };
  channel.onmessage = (e: MessageEvent) => {
    const m = e.data as { state?: ReturnType<typeof snapshot>; hide?: string };
    const label = m.state?.label ?? m.hide;
    if (!label) return;
    const win = control.windows.get(label);
    if (!win) return;
    if (m.hide) {
      win.visible = false;
    } else if (m.state && label !== control.current) {
      Object.assign(win, { visible: m.state.visible, position: m.state.position, size: m.state.size, ignoreCursorEvents: m.state.ignoreCursorEvents });
    } else {
      return;
    }
    last.set(label, JSON.stringify(snapshot(win)));
    log.changes.push({ at: Date.now(), label, visible: win.visible });
    if (m.hide && label === control.current) channel.postMessage({ state: snapshot(win) });
  };

  const own = () => control.windows.get(control.current)!;
  for (const [label, p] of Object.entries(config.positions ?? {})) {
    const win = control.windows.get(label);
    if (win) win.position = { ...p };
  }
  const monitorOf = (win: Win) => {
    const list = config.monitors!;
    const cx = win.position.x + win.size.width / 2;
    const cy = win.position.y + win.size.height / 2;
    return (
      list.find((m) => cx >= m.position.x && cx < m.position.x + m.size.width && cy >= m.position.y && cy < m.position.y + m.size.height) ??
      list[0]
    );
  };
  // The pointer as the shell knows it, in physical pixels. The double's
  // window moves without moving the page, so the page stays where the window
  // stood at the last press and the pointer is that place plus the last
  // pointer position the page saw.
  const px = (v: number) => Math.round(v * own().scaleFactor);
  let page = { x: 0, y: 0 };
  let pointer = { x: 0, y: 0 };
  for (const type of ["pointerdown", "pointermove", "pointerup"]) {
    addEventListener(
      type,
      (e) => {
        const ev = e as PointerEvent;
        if (type === "pointerdown") page = { ...own().position };
        pointer = { x: page.x + px(ev.clientX), y: page.y + px(ev.clientY) };
      },
      true,
    );
  }
  // Every change is published before the caller hears the reply, as a real
  // window has changed by the time its command answers.
  const post = internals.postMessage.bind(internals) as (message: string) => Promise<string>;
  internals.postMessage = (message: string) =>
    post(message).then((reply) => {
      publish();
      return reply;
    });
  control.handler = async (cmd: string, args: Record<string, unknown>) => {
    const n = (k: string) => Number(args[k]);
    switch (cmd) {
      case "set_hud_window_region":
        if (args.show) own().visible = true;
        if (args.hide) own().visible = false;
        own().region = args.restricted ? { x: n("x"), y: n("y"), width: n("width"), height: n("height"), cornerRadius: n("cornerRadius") } : null;
        return null;
      case "hide_and_clear_hud_window_region":
        own().visible = false;
        own().region = null;
        return null;
      case "set_hud_bounds":
        own().position = { x: px(n("x")), y: px(n("y")) };
        own().size = { width: px(n("width")), height: px(n("height")) };
        return null;
      case "set_hud_window_focusable":
        own().hudFocusable = Boolean(args.focusable);
        return null;
      case "hide_recording_control_window": {
        const rc = control.windows.get("recording-control");
        if (rc) rc.visible = false;
        channel.postMessage({ hide: "recording-control" });
        return null;
      }
      case "set_current_window_logical_position":
        if (config.moveDelayMs) await new Promise((r) => setTimeout(r, config.moveDelayMs));
        own().position = { x: px(n("x")), y: px(n("y")) };
        log.moves.push({ x: n("x"), y: n("y") });
        return null;
      case "redraw_current_window":
        log.redraws += 1;
        return null;
      case "plugin:window|outer_position":
        // a slow answer (a busy shell), then the double's own
        if (config.readDelayMs) await new Promise((r) => setTimeout(r, config.readDelayMs));
        return undefined;
      case "plugin:window|cursor_position":
        return { x: px(pointer.x), y: px(pointer.y) };
      case "plugin:window|current_monitor": {
        const win = control.windows.get(String(args.label));
        return config.monitors && win ? monitorOf(win) : undefined;
      }
      case "plugin:window|available_monitors":
        return config.monitors ?? undefined;
      default:
        return undefined;
    }
  };
  // Publish this window's first state once the page runs.
  setTimeout(publish, 0);
}

/** The state of a window as this page's double holds it (run in the page). */
export function readHudShellWindow(label: string): HudShellWindowState | null {
  const control = (window as unknown as Record<string, any>).__APPSHELL_INTERNALS__.mock;
  const win = control.windows.get(label);
  if (!win) return null;
  return {
    label,
    visible: win.visible,
    x: win.position.x,
    y: win.position.y,
    width: win.size.width,
    height: win.size.height,
    region: win.region ?? null,
    focusable: win.hudFocusable ?? null,
    ignoreCursorEvents: win.ignoreCursorEvents,
  };
}
