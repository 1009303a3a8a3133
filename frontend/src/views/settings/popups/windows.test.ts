// The two helpers that work on windows rather than popups' contents:
// the popup watcher and the recording-control window.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, renderHook } from "@testing-library/react";
import { clearMocks, emitMock, mockCalls, mockIPC, mockWindowState, mockWindows } from "@appshell/mocks";
import { __resetPopupPageStateForTests } from "./page-state";
import { usePopupsHidden } from "./use-popups-hidden";
import { ensureRecordingControlWindow } from "./recording-control-window";

beforeEach(() => {
  vi.useFakeTimers();
  __resetPopupPageStateForTests();
});

afterEach(() => {
  clearMocks();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("usePopupsHidden", () => {
  it("is true outside the shell", () => {
    const { result } = renderHook(() => usePopupsHidden());
    expect(result.current).toBe(true);
  });

  it("turns false the moment a popup is asked to show, stays false 2 s, and follows the windows' visibility", async () => {
    mockWindows("main", "popup-update", "popup-eula", "popup-review", "popup-error");
    mockIPC(() => undefined);
    const { result } = renderHook(() => usePopupsHidden());
    expect(result.current).toBe(false);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(result.current).toBe(true);

    act(() => emitMock("popup-review:show"));
    expect(result.current).toBe(false);
    // No window ever appears, yet the hold lasts at least 2,000 ms.
    await act(() => vi.advanceTimersByTimeAsync(1999));
    expect(result.current).toBe(false);
    await act(() => vi.advanceTimersByTimeAsync(600));
    expect(result.current).toBe(true);

    // A visible popup keeps it false until hidden again; polling stops afterwards.
    mockWindowState("popup-error")!.visible = true;
    act(() => emitMock("popup-error:show"));
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(result.current).toBe(false);
    mockWindowState("popup-error")!.visible = false;
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(result.current).toBe(true);
    const polls = () => mockCalls().filter((c) => c.cmd === "plugin:window|is_visible").length;
    const before = polls();
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(polls()).toBe(before);
  });

  it("counts a popup window that cannot be looked up as not visible", async () => {
    mockWindows("main", "popup-update");
    mockIPC(() => undefined);
    const { result } = renderHook(() => usePopupsHidden());
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(result.current).toBe(true);
  });
});

describe("ensureRecordingControlWindow", () => {
  const creates = () => mockCalls().filter((c) => c.cmd === "plugin:webview|create_webview_window");

  it("creates the missing window once for concurrent callers, with its fixed settings, and reuses it", async () => {
    mockWindows("main");
    mockIPC(() => undefined);
    const [a, b] = await Promise.all([ensureRecordingControlWindow(), ensureRecordingControlWindow()]);
    expect(a).not.toBeNull();
    expect(a).toBe(b);
    expect(await ensureRecordingControlWindow()).toBe(a);
    expect(creates()).toHaveLength(1);
    expect(creates()[0]!.args.options).toEqual({
      label: "recording-control",
      url: "/recording-control",
      title: "",
      width: 84,
      height: 40,
      resizable: false,
      decorations: false,
      transparent: true,
      shadow: false,
      alwaysOnTop: true,
      visible: false,
      skipTaskbar: true,
      focusable: false,
    });
    expect(mockWindowState("recording-control")!.visible).toBe(false);
  });

  it("takes an existing window without creating one", async () => {
    mockWindows("main", "recording-control");
    mockIPC(() => undefined);
    expect((await ensureRecordingControlWindow())?.label).toBe("recording-control");
    expect(creates()).toHaveLength(0);
  });

  it("logs a failure, answers none and lets the next call try again", async () => {
    mockWindows("main");
    let refuse = true;
    mockIPC((cmd) => {
      if (cmd === "plugin:webview|create_webview_window" && refuse) throw "no display";
      return undefined;
    });
    const errors: string[] = [];
    vi.spyOn(console, "error").mockImplementation((l: string) => void errors.push(l));
    expect(await ensureRecordingControlWindow()).toBeNull();
    expect(errors).toEqual(["[HUD] dedicated control create failed reason=no display"]);
    refuse = false;
    expect(await ensureRecordingControlWindow()).not.toBeNull();
    expect(creates()).toHaveLength(2);
  });
});
