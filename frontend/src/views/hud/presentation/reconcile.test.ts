// The window reconcile against the shell's test double (@appshell/mocks): the
// real page-side API, a window table that answers the framework's window
// operations, and a handler for the shell's own commands.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clearMocks, mockCalls, mockIPC, mockWindowState, mockWindows } from "@appshell/mocks";
import { appshellWindowHost } from "../../../overlay/window-host";
import { HudWindowReconciler, type ReconcileRequest } from "./reconcile";

type Handler = (cmd: string, args: Record<string, unknown>) => unknown;

let shellCommands: Handler;
let lines: string[];

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  lines = [];
  shellCommands = () => null;
  mockWindows("hud", "recording-control", "snap-guide");
  mockIPC((cmd, args) => (cmd.startsWith("plugin:") ? undefined : shellCommands(cmd, args)));
});

afterEach(() => {
  clearMocks();
  vi.useRealTimers();
});

function reconciler() {
  return new HudWindowReconciler({ host: appshellWindowHost(), log: (l) => lines.push(l), warn: (l) => lines.push(l) });
}

const req = (target: ReconcileRequest["target"], mode: ReconcileRequest["mode"], more: Partial<ReconcileRequest> = {}): ReconcileRequest => ({
  target,
  mode,
  clean: false,
  expanded: false,
  naturalTextHeight: 0,
  measured: null,
  park: false,
  consoleJustClosed: false,
  ...more,
});

const RECORDING = req("pill", "pill", { clean: true });
const NOTICE = req("pill", "pill");

/** The calls since `from`, short: window operations by name, shell commands with their arguments, emits with their payload. */
function calls(from = 0): string[] {
  return mockCalls()
    .slice(from)
    .filter((c) => !["plugin:window|current_monitor", "plugin:window|available_monitors", "plugin:event|listen"].includes(c.cmd))
    .map((c) => {
      if (c.cmd === "plugin:event|emit") return `emit ${String(c.args.event)}=${JSON.stringify(c.args.payload)}`;
      if (c.cmd.startsWith("plugin:window|")) {
        const op = c.cmd.slice("plugin:window|".length);
        const v = c.args.value as Record<string, number> | undefined;
        return v ? `${op} ${JSON.stringify(Object.values(v).slice(1))}` : op;
      }
      return Object.keys(c.args).length ? `${c.cmd} ${JSON.stringify(c.args)}` : c.cmd;
    });
}

const hud = () => mockWindowState("hud")!;

/** Holds the answers to `command` until the returned function is called. */
function holdAnswers(command: string): () => void {
  let release!: () => void;
  const held = new Promise<void>((resolve) => (release = resolve));
  mockIPC(async (cmd, args) => {
    if (cmd === command) await held;
    return cmd.startsWith("plugin:") ? undefined : shellCommands(cmd, args);
  });
  return release;
}

async function settle(r: HudWindowReconciler, ms = 0) {
  await vi.advanceTimersByTimeAsync(ms);
  await r.settled();
  await vi.advanceTimersByTimeAsync(0);
}

describe("window reconcile", () => {
  it("at start, with the recording control wanted, parks at once at the arming place and says it is hidden", async () => {
    const r = reconciler();
    r.request(req("hidden", "pill", { park: true }));
    await settle(r);
    expect(calls()).toEqual([
      "hide",
      'set_size [132,52]',
      'set_position [894,912]',
      'emit hud-main-visibility-changed=false',
    ]);
    expect(r.current).toMatchObject({ owner: "clean_appshell", mode: null, window: { x: 894, y: 912, visible: false } });
  });

  it("at start, without the control, moves the hidden window to the pill's place after 300 ms", async () => {
    const r = reconciler();
    r.request(req("hidden", "pill"));
    await settle(r, 299);
    expect(calls()).toEqual([]);
    await settle(r, 1);
    expect(calls()).toEqual(["set_size [160,80]", "set_position [880,898]", "hide", "emit hud-main-visibility-changed=false"]);
  });

  it("shows a notice through the shell's region, then hands over to the framework for a dictation", async () => {
    const r = reconciler();
    r.request(NOTICE);
    await settle(r);
    expect(calls()).toEqual([
      "hide_recording_control_window",
      "emit hud-main-visibility-changed=true",
      'set_hud_bounds {"x":880,"y":898,"width":160,"height":80}',
      'set_hud_window_region {"show":true,"hide":false,"restricted":false,"x":0,"y":0,"width":160,"height":80,"cornerRadius":0}',
    ]);
    expect(lines.filter((l) => l.startsWith("[HUD] region apply"))).toEqual([
      "[HUD] region apply gen=1 mode=pill show=true hide=false restricted=false x=0 y=0 w=160 h=80 r=0",
    ]);

    const from = mockCalls().length;
    r.request(RECORDING);
    await settle(r);
    expect(calls(from)).toEqual([
      "hide_recording_control_window",
      "emit hud-main-visibility-changed=true",
      "hide_and_clear_hud_window_region",
      "hide",
      "show",
    ]);
    expect(lines).toContain("[HUD] presentation handoff gen=2 mode=pill from=native_region to=clean_appshell");
    expect(hud().visible).toBe(true);
  });

  it("cuts the preview's rounded region only for the native owner; a permission pill gets its own", async () => {
    const r = reconciler();
    r.request(req("pill", "permission"));
    await settle(r);
    expect(calls()).toContain(
      'set_hud_window_region {"show":true,"hide":false,"restricted":true,"x":12,"y":8,"width":316,"height":90,"cornerRadius":28}',
    );
    const from = mockCalls().length;
    r.request(req("pill", "permission", { measured: { surface: "permission", width: 300, height: 100 } }));
    await settle(r);
    expect(calls(from)).toEqual([
      "hide_recording_control_window",
      "emit hud-main-visibility-changed=true",
      'set_hud_window_region {"show":false,"hide":false,"restricted":true,"x":12,"y":8,"width":316,"height":116,"cornerRadius":28}',
      'set_hud_bounds {"x":790,"y":840,"width":340,"height":132}',
    ]);
  });

  it("a run with nothing to change sends nothing but the control hand-off", async () => {
    const r = reconciler();
    r.request(RECORDING);
    await settle(r);
    const from = mockCalls().length;
    r.request(RECORDING);
    await settle(r);
    expect(calls(from)).toEqual(["hide_recording_control_window", "emit hud-main-visibility-changed=true"]);
  });

  it("a hidden presentation replaced within 300 ms never hides the window", async () => {
    const r = reconciler();
    r.request(RECORDING);
    await settle(r);
    const from = mockCalls().length;
    r.request(req("hidden", "pill"));
    await settle(r, 250);
    r.request(RECORDING);
    await settle(r, 1000);
    expect(calls(from)).not.toContain("hide");
    expect(hud().visible).toBe(true);
  });

  it("a hidden presentation hides the window after the delay", async () => {
    const r = reconciler();
    r.request(NOTICE);
    await settle(r);
    const from = mockCalls().length;
    r.request(req("hidden", "pill"));
    await settle(r, 300);
    expect(calls(from)).toEqual([
      'set_hud_window_region {"show":false,"hide":true,"restricted":false,"x":0,"y":0,"width":160,"height":80,"cornerRadius":0}',
      "emit hud-main-visibility-changed=false",
    ]);
    expect(hud().visible).toBe(false);
    expect(r.current.mode).toBeNull();
  });

  it("places the window through the framework when the shell refuses the bounds", async () => {
    shellCommands = (cmd) => {
      if (cmd === "set_hud_bounds") throw "SetWindowPos failed";
      return null;
    };
    const r = reconciler();
    r.request(NOTICE);
    await settle(r);
    expect(calls()).toContain("set_size [160,80]");
    expect(calls()).toContain("set_position [880,898]");
    expect(hud().visible).toBe(false); // the region call shows it; the double's window table does not know that command
    expect(r.current.window).toMatchObject({ visible: true, x: 880, y: 898 });
  });

  it("inside the shell a failing command ends the run and leaves the applied mode", async () => {
    shellCommands = (cmd) => {
      if (cmd === "hide_recording_control_window") throw "no window";
      return null;
    };
    const r = reconciler();
    r.request(RECORDING);
    await settle(r);
    expect(calls()).toEqual(["hide_recording_control_window"]);
    expect(r.current.mode).toBeNull();
  });

  it("sends the window's size, place and show without waiting between them; a refused size still ends the run", async () => {
    let refuse!: (reason: string) => void;
    const sized = new Promise<never>((_, reject) => (refuse = reject));
    mockIPC(async (cmd, args) => {
      if (cmd === "plugin:window|set_size") await sized;
      return cmd.startsWith("plugin:") ? undefined : shellCommands(cmd, args);
    });
    const r = reconciler();
    r.request(RECORDING);
    await vi.advanceTimersByTimeAsync(0);
    // the size's answer is still out, and the show has gone after it already
    expect(calls()).toEqual([
      "hide_recording_control_window",
      "emit hud-main-visibility-changed=true",
      "set_size [160,80]",
      "set_position [880,898]",
      "show",
    ]);
    refuse("no window");
    await settle(r);
    expect(r.current.mode).toBeNull();
    expect(r.current.window).toBeNull();
  });

  it("a run superseded while its show is under way still leaves the window hidden at the end", async () => {
    const release = holdAnswers("plugin:window|show");
    const r = reconciler();
    r.request(RECORDING);
    await vi.advanceTimersByTimeAsync(0);
    expect(calls().at(-1)).toBe("show");

    r.request(req("hidden", "pill"));
    await vi.advanceTimersByTimeAsync(400);
    release();
    await settle(r);
    expect(calls().slice(-3)).toEqual(["show", "hide", "emit hud-main-visibility-changed=false"]);
    expect(hud().visible).toBe(false);
    expect(r.current.window?.visible).toBe(false);
  });

  it("a preview re-shows in its new geometry after the in-HUD control, and parks again when hidden", async () => {
    const r = reconciler();
    r.request(req("control", "arming", { clean: true, park: true }));
    await settle(r);
    expect(r.current.mode).toBe("arming");
    const from = mockCalls().length;
    r.request(req("preview", "preview", { clean: true, park: true }));
    await settle(r);
    // the control family already stood in the recording control's place: no second hand-off
    expect(calls(from)).toEqual([
      "hide",
      "set_size [360,192]",
      "set_position [780,780]",
      "show",
    ]);
    expect(lines).toContain("[HUD] clean recording prepare gen=2 from=arming to=preview");

    const from2 = mockCalls().length;
    r.request(req("hidden", "preview", { clean: false, park: true }));
    await settle(r, 300);
    expect(calls(from2)).toEqual(["hide", "set_size [132,52]", "set_position [894,912]", "emit hud-main-visibility-changed=false"]);
  });

  it("with the control wanted, a visible HUD waits its 300 ms before it parks, and says what changed the usual way", async () => {
    const r = reconciler();
    r.request(NOTICE);
    await settle(r);
    const from = mockCalls().length;
    lines = [];
    r.request(req("hidden", "pill", { park: true }));
    await settle(r, 299);
    expect(calls(from)).toEqual([]);
    expect(r.current.window?.visible).toBe(true);
    await settle(r, 1);
    expect(calls(from)).toEqual([
      "hide_and_clear_hud_window_region",
      "set_size [132,52]",
      "set_position [894,912]",
      "emit hud-main-visibility-changed=false",
    ]);
    // the notice's owner keeps the hidden run's line; nothing but the visibility changes
    expect(lines.filter((l) => l.startsWith("[HUD] reconcile"))).toEqual([
      "[HUD] reconcile gen=2 target=hidden mode=pill owner=native_region was_visible=true next_visible=false becoming_visible=false geometry_changed=false region_changed=false",
    ]);
    expect(r.current).toMatchObject({ owner: "clean_appshell", mode: null, window: { x: 894, y: 912, visible: false } });
  });

  it("a preview that comes again while the first is still being shown over the control ends shown", async () => {
    let release!: () => void;
    let gate: Promise<void> | null = null;
    mockIPC(async (cmd, args) => {
      if (cmd === "plugin:window|show" && gate) await gate;
      return cmd.startsWith("plugin:") ? undefined : shellCommands(cmd, args);
    });
    const r = reconciler();
    r.request(req("control", "arming", { clean: true, park: true }));
    await settle(r);
    gate = new Promise<void>((resolve) => (release = resolve));
    const preview = req("preview", "preview", { clean: true, park: true });
    r.request(preview);
    await vi.advanceTimersByTimeAsync(0);
    expect(calls().at(-1)).toBe("show");
    // the settings stop wanting the control while the preview's show is under way
    r.request({ ...preview, park: false });
    gate = null;
    release();
    await settle(r);
    // the second run finds the preview's size already in place: it hides for the re-show and shows again
    expect(calls().slice(-2)).toEqual(["hide", "show"]);
    expect(hud().visible).toBe(true);
    expect(r.current).toMatchObject({ mode: "preview", window: { width: 360, height: 192, visible: true } });
  });

  it("a shown presentation's hand-off and monitor read go out ahead of its request; the window's commands wait for the request and the hand-off's answer", async () => {
    const answer = holdAnswers("hide_recording_control_window");
    const r = reconciler();
    r.prepare("pill");
    expect(mockCalls().map((c) => c.cmd)).toEqual(["plugin:window|current_monitor", "hide_recording_control_window"]);
    r.request(RECORDING);
    await vi.advanceTimersByTimeAsync(50);
    expect(calls()).toEqual(["hide_recording_control_window"]);
    answer();
    await settle(r);
    // the run took both up: one hand-off, one read
    expect(calls()).toEqual([
      "hide_recording_control_window",
      "emit hud-main-visibility-changed=true",
      "set_size [160,80]",
      "set_position [880,898]",
      "show",
    ]);
    expect(mockCalls().filter((c) => c.cmd === "plugin:window|current_monitor")).toHaveLength(1);
    expect(r.current).toMatchObject({ mode: "pill", window: { visible: true } });
  });

  it("with a stored anchor the monitor list is read ahead too, and the run reads nothing more", async () => {
    localStorage.setItem("hud-position", JSON.stringify({ x: 400, y: 500 }));
    const answer = holdAnswers("hide_recording_control_window");
    const r = reconciler();
    r.prepare("pill");
    expect(mockCalls().map((c) => c.cmd)).toEqual([
      "plugin:window|current_monitor",
      "plugin:window|available_monitors",
      "hide_recording_control_window",
    ]);
    r.request(RECORDING);
    answer();
    await settle(r);
    const reads = mockCalls().filter((c) => c.cmd === "plugin:window|current_monitor" || c.cmd === "plugin:window|available_monitors");
    expect(reads).toHaveLength(2);
    // the pill placed at the stored anchor
    expect(calls().slice(-3)).toEqual(["set_size [160,80]", "set_position [380,478]", "show"]);
  });

  it("a hand-off taken ahead that fails ends its run before anything else goes out", async () => {
    shellCommands = (cmd) => {
      if (cmd === "hide_recording_control_window") throw "no window";
      return null;
    };
    const r = reconciler();
    r.prepare("pill");
    r.request(RECORDING);
    await settle(r);
    expect(calls()).toEqual(["hide_recording_control_window"]);
    expect(r.current).toMatchObject({ mode: null, window: null });
  });

  it("takes nothing ahead where the run would not hand off or is not next, and drops what no request claimed", async () => {
    let release: (() => void) | null = null;
    mockIPC(async (cmd, args) => {
      if (cmd === "plugin:window|show" && release === null) await new Promise<void>((resolve) => (release = resolve));
      return cmd.startsWith("plugin:") ? undefined : shellCommands(cmd, args);
    });
    const handOffs = () => calls().filter((c) => c === "hide_recording_control_window").length;
    const r = reconciler();
    r.prepare("hidden");
    expect(mockCalls()).toEqual([]);

    // a run under way: the next one starts after it, from what it leaves
    r.request(req("control", "arming", { clean: true }));
    await vi.advanceTimersByTimeAsync(0);
    expect(calls().at(-1)).toBe("show");
    r.prepare("preview");
    expect(handOffs()).toBe(1);
    release!();
    await settle(r);

    // the arming control already stands in the recording control's place; the same target is no change
    r.prepare("preview");
    r.prepare("control");
    expect(handOffs()).toBe(1);

    // unclaimed past its task: the run that comes later hands off afresh
    r.request(req("hidden", "arming", { clean: true }));
    await settle(r, 300);
    r.prepare("pill");
    expect(handOffs()).toBe(2);
    await vi.advanceTimersByTimeAsync(0);
    r.request(RECORDING);
    await settle(r);
    expect(handOffs()).toBe(3);
    expect(r.current).toMatchObject({ mode: "pill", window: { visible: true } });
  });

  it("outside the shell every failing call is ignored and the run goes on", async () => {
    clearMocks();
    const r = reconciler();
    r.request(RECORDING);
    await settle(r);
    expect(r.current).toMatchObject({ owner: "clean_appshell", mode: "pill", window: { visible: true, width: 160 } });
  });
});
