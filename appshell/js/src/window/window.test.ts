import { afterEach, describe, expect, it } from "vitest";
import { clearMocks, emitMock, mockIPC, mockWindows, mockWindowState } from "../mocks";
import { AppshellEvent } from "../event";
import { getCurrentWebviewWindow, WebviewWindow } from "../webviewWindow";
import { currentMonitor, getCurrentWindow, LogicalPosition, LogicalSize, PhysicalSize, type DragDropEvent } from ".";

afterEach(() => clearMocks());

describe("window API over the double", () => {
  it("converts logical sizes with the window's scale factor and reads back physical values", async () => {
    mockWindows("hud", "main");
    mockWindowState("hud")!.scaleFactor = 2;
    const hud = getCurrentWindow();
    await hud.setSize(new LogicalSize(160, 80));
    await hud.setPosition(new LogicalPosition(10.5, 20));
    expect(await hud.outerSize()).toEqual(new PhysicalSize(320, 160));
    expect(await hud.outerPosition()).toMatchObject({ x: 21, y: 40, type: "Physical" });
    expect(await hud.scaleFactor()).toBe(2);
    const monitor = await currentMonitor();
    expect(monitor?.workArea.size).toMatchObject({ width: 1920, height: 1040 });

    expect(await hud.isVisible()).toBe(false);
    await hud.show();
    expect(await hud.isVisible()).toBe(true);
  });

  it("looks windows up by label and creates missing ones with created and error events", async () => {
    mockWindows("main", "popup-update");
    expect(await WebviewWindow.getByLabel("popup-update")).toBeInstanceOf(WebviewWindow);
    expect(await WebviewWindow.getByLabel("recording-control")).toBeNull();

    const created = new WebviewWindow("recording-control", { url: "/recording-control", width: 84, height: 40, visible: false, focusable: false });
    await expect(new Promise((resolve) => void created.once("created", resolve))).resolves.toMatchObject({ event: "created" });
    expect(mockWindowState("recording-control")).toMatchObject({ visible: false, focusable: false });

    const duplicate = new WebviewWindow("main", {});
    const error = await new Promise<unknown>((resolve) => void duplicate.once("error", (e) => resolve(e.payload)));
    expect(error).toBe('a window with label "main" already exists');
    // A handler registered after the outcome still learns it.
    await expect(new Promise((resolve) => void duplicate.once("appshell://error", resolve))).resolves.toBeTruthy();
  });

  it("lets a handler fail a window command and see every command first", async () => {
    mockWindows("main");
    const seen: string[] = [];
    mockIPC((cmd) => {
      seen.push(cmd);
      if (cmd === "plugin:window|show") throw "show refused";
      return undefined;
    });
    await expect(getCurrentWebviewWindow().show()).rejects.toBe("show refused");
    await expect(getCurrentWebviewWindow().hide()).resolves.toBeNull();
    expect(seen).toEqual(["plugin:window|show", "plugin:window|hide"]);
  });

  it("reports focus changes and drag-and-drop with paths", async () => {
    mockWindows("main");
    const win = getCurrentWindow();
    const focus: boolean[] = [];
    const drops: DragDropEvent[] = [];
    const offFocus = await win.onFocusChanged((e) => focus.push(e.payload));
    await win.onDragDropEvent((e) => drops.push(e.payload));

    emitMock(AppshellEvent.WINDOW_FOCUS, null, "main");
    emitMock(AppshellEvent.WINDOW_BLUR, null, "main");
    emitMock(AppshellEvent.WINDOW_FOCUS, null, "other-window");
    emitMock(AppshellEvent.DRAG_DROP, { paths: ["/tmp/a.wav"], position: { x: 3, y: 4 } }, "main");
    emitMock(AppshellEvent.DRAG_LEAVE, null, "main");
    offFocus();
    emitMock(AppshellEvent.WINDOW_FOCUS, null, "main");

    expect(focus).toEqual([true, false]);
    expect(drops).toEqual([{ type: "drop", paths: ["/tmp/a.wav"], position: expect.objectContaining({ x: 3, y: 4 }) }, { type: "leave" }]);
  });
});
