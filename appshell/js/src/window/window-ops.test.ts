// Every window operation the views use goes out under the command name and
// arguments the native side answers (appshell/IPC.md), and the test double
// answers it the way the shell does.
import { afterEach, describe, expect, it } from "vitest";
import { clearMocks, mockCalls, mockWindowState, mockWindows } from "../mocks";
import { WebviewWindow } from "../webviewWindow";
import { getName, getVersion } from "../app";
import { getCurrentWindow, LogicalPosition, LogicalSize, PhysicalPosition, PhysicalSize, Window } from ".";

afterEach(() => clearMocks());

describe("window operations of the views", () => {
  it.each<[string, (w: Window) => Promise<unknown>, string, Record<string, unknown>]>([
    ["show", (w) => w.show(), "plugin:window|show", {}],
    ["hide", (w) => w.hide(), "plugin:window|hide", {}],
    ["close", (w) => w.close(), "plugin:window|close", {}],
    ["minimize", (w) => w.minimize(), "plugin:window|minimize", {}],
    ["isVisible", (w) => w.isVisible(), "plugin:window|is_visible", {}],
    ["setFocus", (w) => w.setFocus(), "plugin:window|set_focus", {}],
    ["setSize logical", (w) => w.setSize(new LogicalSize(84, 40)), "plugin:window|set_size", { value: { type: "Logical", width: 84, height: 40 } }],
    ["setSize physical", (w) => w.setSize(new PhysicalSize(168, 80)), "plugin:window|set_size", { value: { type: "Physical", width: 168, height: 80 } }],
    ["setPosition logical", (w) => w.setPosition(new LogicalPosition(10.5, 20)), "plugin:window|set_position", { value: { type: "Logical", x: 10.5, y: 20 } }],
    ["setPosition physical", (w) => w.setPosition(new PhysicalPosition(-3, 7)), "plugin:window|set_position", { value: { type: "Physical", x: -3, y: 7 } }],
    ["outerPosition", (w) => w.outerPosition(), "plugin:window|outer_position", {}],
    ["outerSize", (w) => w.outerSize(), "plugin:window|outer_size", {}],
    ["currentMonitor", (w) => w.currentMonitor(), "plugin:window|current_monitor", {}],
    ["scaleFactor", (w) => w.scaleFactor(), "plugin:window|scale_factor", {}],
    ["setIgnoreCursorEvents", (w) => w.setIgnoreCursorEvents(true), "plugin:window|set_ignore_cursor_events", { value: true }],
    ["startDragging", (w) => w.startDragging(), "plugin:window|start_dragging", {}],
    ["setAlwaysOnTop", (w) => w.setAlwaysOnTop(false), "plugin:window|set_always_on_top", { value: false }],
    ["setFocusable", (w) => w.setFocusable(true), "plugin:window|set_focusable", { value: true }],
  ])("%s sends its command for the window's label", async (_name, op, cmd, args) => {
    mockWindows("hud", "main");
    await op(getCurrentWindow());
    expect(mockCalls().at(-1)).toEqual({ cmd, args: { label: "hud", ...args } });
  });

  it("is answered by the double as the shell answers it", async () => {
    mockWindows("hud", "main");
    const hud = getCurrentWindow();
    mockWindowState("hud")!.scaleFactor = 2;

    await hud.show();
    expect(await hud.isVisible()).toBe(true);
    await hud.setSize(new LogicalSize(84, 40));
    expect(await hud.outerSize()).toMatchObject({ type: "Physical", width: 168, height: 80 });
    await hud.setPosition(new PhysicalPosition(-3, 7));
    expect(await hud.outerPosition()).toMatchObject({ type: "Physical", x: -3, y: 7 });
    expect(await hud.scaleFactor()).toBe(2);
    expect((await hud.currentMonitor())?.size).toMatchObject({ width: 1920, height: 1080 });

    await hud.setIgnoreCursorEvents(true);
    await hud.setAlwaysOnTop(true);
    await hud.setFocusable(false);
    await hud.startDragging();
    expect(mockWindowState("hud")).toMatchObject({ ignoreCursorEvents: true, alwaysOnTop: true, focusable: false });

    await hud.setFocus();
    expect(mockWindowState("hud")?.focused).toBe(true);
    expect(mockWindowState("main")?.focused).toBe(false);
    await hud.minimize();
    expect(mockWindowState("hud")?.minimized).toBe(true);
    await hud.hide();
    expect(await hud.isVisible()).toBe(false);

    // Look-up by label, and a window that was closed is gone.
    const main = await Window.getByLabel("main");
    expect(main?.label).toBe("main");
    await main!.close();
    expect(await Window.getByLabel("main")).toBeNull();
    expect(await WebviewWindow.getByLabel("main")).toBeNull();
    await expect(main!.show()).rejects.toBe('window "main" not found');

    expect(await getName()).toBe("app");
    expect(await getVersion()).toBe("0.0.0");
  });
});
