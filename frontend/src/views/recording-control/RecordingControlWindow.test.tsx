// The recording control's page in jsdom: its start and the pending start's
// ends, and its visibility against the HUD's. The engine is a fetch double,
// the socket a double the test opens, the shell the appshell test double;
// timers are fake. (Dragging is tested in Chromium, hud.browser.test.ts.)
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { clearMocks, emitMock, mockCalls, mockIPC, mockWindowState, mockWindows } from "@appshell/mocks";
import { FakeWebSocket } from "../../foundation/socket/test-support/fake-web-socket";
import { RecordingControlWindow } from "./RecordingControlWindow";

let lines: string[];
/** What the engine does with a start: hold it unanswered, accept it, or refuse it. */
let startReply: "hold" | "accept" | "refuse";
let starts: number;

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  FakeWebSocket.reset();
  vi.stubGlobal("WebSocket", FakeWebSocket);
  startReply = "hold";
  starts = 0;
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string) => {
      if (url.endsWith("/api/accessibility/screen-reader")) return new Response(JSON.stringify({ active: false }));
      if (url.endsWith("/api/dictation/start")) {
        starts++;
        if (startReply === "hold") return new Promise<Response>(() => {});
        return new Response("{}", { status: startReply === "accept" ? 200 : 409 });
      }
      return new Response("{}");
    }),
  );
  lines = [];
  for (const level of ["log", "warn", "error"] as const) {
    vi.spyOn(console, level).mockImplementation((...args: unknown[]) => void lines.push(String(args[0])));
  }
  localStorage.setItem("tq-recording-control-visible", "true");
  mockWindows("recording-control", "hud", "snap-guide");
  mockIPC((cmd) => (cmd.startsWith("plugin:") ? undefined : null));
});

afterEach(() => {
  clearMocks();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  localStorage.clear();
});

const control = () => mockWindowState("recording-control")!;
const pendingEvents = () =>
  mockCalls()
    .filter((c) => c.cmd === "plugin:event|emit" && c.args.event === "recording-control-start-pending")
    .map((c) => c.args.payload);

/** The page mounted, its HUD known hidden and the screen reader known off: the control shows. */
async function shown(options: { connect?: boolean } = {}) {
  const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
  render(<RecordingControlWindow />);
  await waitFor(() => expect(control().visible).toBe(true));
  if (options.connect !== false) {
    await waitFor(() => expect(FakeWebSocket.live().length).toBeGreaterThan(0));
    act(() => FakeWebSocket.last().open());
  }
  await user.hover(screen.getByTestId("recording-control-window-root"));
  const start = await screen.findByRole("button", { name: "Start dictation" });
  return { user, start };
}

describe("the recording control's start", () => {
  it("a click while the socket is down, or a second click while a start is pending, sends nothing", async () => {
    const { user, start } = await shown({ connect: false });
    await user.click(start);
    expect(starts).toBe(0);
    expect(pendingEvents()).toEqual([]);

    act(() => FakeWebSocket.last().open());
    await waitFor(() => expect(start).toBeEnabled());
    await user.click(start);
    await waitFor(() => expect(starts).toBe(1));
    expect(start).toBeDisabled();
    await user.click(start);
    expect(starts).toBe(1);
    expect(pendingEvents()).toEqual([true]);
  });

  it("an unanswered start is withdrawn after 5000 ms", async () => {
    const { user, start } = await shown();
    await user.click(start);
    await waitFor(() => expect(pendingEvents()).toEqual([true]));
    await act(() => vi.advanceTimersByTimeAsync(4900));
    expect(pendingEvents()).toEqual([true]);
    expect(start).toBeDisabled();
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(pendingEvents()).toEqual([true, false]);
    expect(lines.some((l) => /^\[HUD\] dedicated start pending dispatch pending=false source=timeout t_ms=[\d.]+$/.test(l))).toBe(true);
    expect(start).toBeEnabled();
  });

  it("a refused start is withdrawn at once", async () => {
    startReply = "refuse";
    const { user, start } = await shown();
    await user.click(start);
    await waitFor(() => expect(pendingEvents()).toEqual([true, false]));
    expect(lines.some((l) => l.startsWith("[HUD] dedicated start request error") && l.endsWith("reason=dictation_start_rejected"))).toBe(true);
    expect(start).toBeEnabled();
  });

  it("the HUD turning visible ends the pending start: nothing is withdrawn later", async () => {
    const { user, start } = await shown();
    await user.click(start);
    await waitFor(() => expect(pendingEvents()).toEqual([true]));
    act(() => emitMock("hud-main-visibility-changed", true));
    await waitFor(() => expect(control().visible).toBe(false));
    await act(() => vi.advanceTimersByTimeAsync(6000));
    expect(pendingEvents()).toEqual([true]);

    // The HUD hides again: the control returns with a usable button.
    act(() => emitMock("hud-main-visibility-changed", false));
    await waitFor(() => expect(control().visible).toBe(true));
    await user.hover(screen.getByTestId("recording-control-window-root"));
    expect(await screen.findByRole("button", { name: "Start dictation" })).toBeEnabled();
  });
});

describe("the recording control's visibility", () => {
  it("stays hidden when its show finds the HUD visible after all", async () => {
    await shown();
    act(() => emitMock("hud-main-visibility-changed", true));
    await waitFor(() => expect(control().visible).toBe(false));
    const shows = lines.filter((l) => l.startsWith("[HUD] dedicated control shown")).length;

    // A late "hidden" while the HUD's window is in fact up: the control asks before it shows.
    mockWindowState("hud")!.visible = true;
    act(() => emitMock("hud-main-visibility-changed", false));
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(control().visible).toBe(false);
    expect(lines.filter((l) => l.startsWith("[HUD] dedicated control shown"))).toHaveLength(shows);
  });
});
