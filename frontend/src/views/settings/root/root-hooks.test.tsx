import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, renderHook, waitFor } from "@testing-library/react";
import { clearMocks, mockIPC, mockWindows } from "@appshell/mocks";
import { listen } from "@appshell/event";
import type { SocketMessage, SocketListener } from "../../../foundation/socket";
import * as logCapture from "../../../foundation/log-capture";
import { FakeEngine } from "../test-support/fake-engine";
import { dispatchRootMessage, type RootMessageHandlers } from "./root-messages";
import { useLockdownStatus } from "./use-lockdown-status";
import { mirroredTheme, useSettingsMirrors } from "./use-settings-mirrors";
import { STATUS_MESSAGE_MS, useStatusMessage } from "./use-status-message";
import { useRunOnStartup } from "./run-on-startup";
import { mockCalls } from "@appshell/mocks";

const WAIT = { timeout: 10_000 };
let lines: string[];

beforeEach(() => {
  lines = [];
  for (const level of ["log", "warn", "error"] as const) {
    vi.spyOn(console, level).mockImplementation((...args: unknown[]) => void lines.push(String(args[0])));
  }
});
afterEach(() => {
  clearMocks();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  vi.useRealTimers();
  localStorage.clear();
  document.documentElement.removeAttribute("data-theme");
});

/** A socket the test pushes messages through. */
function fakeSocket() {
  const listeners = new Set<SocketListener>();
  return {
    subscribe: (l: SocketListener) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    push: (m: SocketMessage) => act(() => listeners.forEach((l) => l(m))),
    count: () => listeners.size,
  };
}

describe("root socket messages", () => {
  function recorder() {
    const calls: unknown[][] = [];
    const h = new Proxy({} as RootMessageHandlers, {
      get: (_t, name) => (...args: unknown[]) => void calls.push([name, ...args]),
    });
    return { h, calls };
  }

  it.each<[string, SocketMessage, unknown[][]]>([
    ["arming", { type: "state.arming", active: true }, [["onActivity", { arming: true }]]],
    ["recording", { type: "state.recording", recording: false }, [["onActivity", { recording: false }]]],
    ["transcribing", { type: "state.transcribing", active: true }, [["onActivity", { transcribing: true }]]],
    ["a malformed flag", { type: "state.recording", recording: "yes" }, []],
    ["dictation recording", { type: "dictation.state", phase: "recording" }, [["onActivity", { arming: false, recording: true, transcribing: false }]]],
    ["dictation processing", { type: "dictation.state", phase: "processing" }, [["onActivity", { arming: false, recording: false, transcribing: true }]]],
    ["dictation idle", { type: "dictation.state", phase: "idle" }, [["onActivity", { arming: false, recording: false, transcribing: false }]]],
    ["model missing", { type: "model.missing", model_name: "nemo-parakeet-tdt-0.6b-v3" }, [["onModelMissing", "nemo-parakeet-tdt-0.6b-v3"]]],
    ["model loaded", { type: "model.loaded" }, [["onModelLoaded", true]]],
    ["model load failed", { type: "model.load_failed" }, [["onModelLoaded", false]]],
    ["any download complete", { type: "download.complete", kind: "tts" }, [["onModelLoaded", true]]],
    [
      "speech-model download complete",
      { type: "download.complete" },
      [["onModelLoaded", true], ["onSpeechModelDownloadEnd", { type: "download.complete" }]],
    ],
    ["speech-model download error", { type: "download.error", reason: "download_failed" }, [["onSpeechModelDownloadEnd", { type: "download.error", reason: "download_failed" }]]],
    ["another kind's cancel", { type: "download.cancelled", kind: "local_llm" }, []],
    ["agreement required", { type: "recording.blocked", reason: "eula_acceptance_required" }, [["onEulaAcceptanceRequired"]]],
    ["another block", { type: "recording.blocked", reason: "lockdown_locked" }, []],
    ["review, the popups' own", { type: "review.prompt" }, []],
    ["not the root's", { type: "transcription.result", text: "hi" }, []],
  ])("%s", (_name, message, expected) => {
    const { h, calls } = recorder();
    dispatchRootMessage(message, h);
    expect(calls).toEqual(expected);
  });

  it("logs what it is told", () => {
    const { h } = recorder();
    dispatchRootMessage({ type: "model.missing", model_name: "m1" }, h);
    dispatchRootMessage({ type: "model.load_failed" }, h);
    dispatchRootMessage({ type: "recording.blocked", reason: "eula_acceptance_required" }, h);
    expect(lines).toEqual([
      "[App] model missing model_name=m1",
      "[App] model load failed error_type=RemoteError",
      "[EULA] content blocked action=refresh_status",
    ]);
  });
});

describe("useLockdownStatus", () => {
  it("maps the engine's status, counting only a true `managed`, and keeps the last value when a read fails", async () => {
    const engine = new FakeEngine();
    engine.lockdown = { enabled: true, locked: true, lockout_remaining_seconds: 30, has_envelope: true, history_enabled: false, acknowledged_version: "2", managed: "yes" };
    engine.install();
    const socket = fakeSocket();
    const { result } = renderHook(() => useLockdownStatus(socket.subscribe));
    expect(result.current).toMatchObject({ enabled: false, historyEnabled: true, acknowledgedVersion: null, known: false });
    await waitFor(() => expect(result.current.known).toBe(true), WAIT);
    expect(result.current).toMatchObject({
      enabled: true,
      locked: true,
      lockoutRemainingSeconds: 30,
      hasEnvelope: true,
      historyEnabled: false,
      acknowledgedVersion: "2",
      managed: false,
    });

    engine.down = true;
    await act(() => result.current.refresh());
    expect(result.current).toMatchObject({ enabled: true, acknowledgedVersion: "2" });
    expect(lines).toContain("[Lockdown] status fetch failed error_type=TypeError");
  });

  it("a failed first read is tried again when the socket connects and when a caller needs the status known", async () => {
    const engine = new FakeEngine();
    engine.install();
    engine.script("GET /api/lockdown/status", "network", 2);
    const socket = fakeSocket();
    const { result, rerender } = renderHook(({ connected }) => useLockdownStatus(socket.subscribe, connected), {
      initialProps: { connected: false },
    });
    await waitFor(() => expect(lines).toContain("[Lockdown] status fetch failed error_type=TypeError"), WAIT);
    expect(result.current.known).toBe(false);

    // a caller that needs it known reads again; that read fails too
    expect(await act(() => result.current.whenKnown())).toBeNull();
    expect(engine.sent("GET /api/lockdown/status")).toHaveLength(2);

    engine.lockdown = { ...engine.lockdown, enabled: true };
    rerender({ connected: true });
    await waitFor(() => expect(result.current.known).toBe(true), WAIT);
    expect(result.current.enabled).toBe(true);

    // known: no further read, neither for a caller nor on the next connection
    expect(await act(() => result.current.whenKnown())).toMatchObject({ enabled: true, known: true });
    rerender({ connected: false });
    rerender({ connected: true });
    expect(engine.sent("GET /api/lockdown/status")).toHaveLength(3);
  });

  it("follows the Lockdown messages, spreads each change and reads again", async () => {
    const engine = new FakeEngine();
    engine.lockdown = { ...engine.lockdown, enabled: true, managed: true };
    engine.install();
    const broadcast = vi.spyOn(logCapture, "broadcastLockdown").mockImplementation(() => {});
    const socket = fakeSocket();
    const { result } = renderHook(() => useLockdownStatus(socket.subscribe));
    await waitFor(() => expect(result.current.managed).toBe(true), WAIT);

    // managed: "off" from the socket does not turn it off before the next read
    const hold = engine.hold("GET /api/lockdown/status");
    socket.push({ type: "lockdown.changed", enabled: false });
    expect(broadcast).toHaveBeenCalledWith(false);
    expect(result.current.enabled).toBe(true);
    engine.lockdown = { ...engine.lockdown, enabled: false, managed: false };
    hold();
    await waitFor(() => expect(result.current.enabled).toBe(false), WAIT);

    const reads = engine.sent("GET /api/lockdown/status").length;
    const hold2 = engine.hold("GET /api/lockdown/status");
    socket.push({ type: "transcripts.locked" });
    expect(result.current).toMatchObject({ locked: true, lockoutRemainingSeconds: 0 });
    hold2();
    await waitFor(() => expect(engine.sent("GET /api/lockdown/status").length).toBe(reads + 1), WAIT);
  });
});

describe("useSettingsMirrors", () => {
  it("writes the data-theme, then the stored theme, then the event, at the first load too", async () => {
    mockWindows("main", "hud");
    const order: string[] = [];
    const stored = () => localStorage.getItem("tq-theme");
    vi.spyOn(document.documentElement, "setAttribute").mockImplementation((name: string, value: string) => {
      order.push(`attribute ${name}=${value} stored=${stored()}`);
    });
    await listen("theme-changed", (e) => void order.push(`event ${String(e.payload)} stored=${stored()}`));

    const { rerender } = renderHook(({ config }) => useSettingsMirrors(config, { ensureRecordingControlWindow: async () => null }), {
      initialProps: { config: { theme: "light", show_recording_indicator: false } as Record<string, unknown> | null },
    });
    await waitFor(() => expect(order).toHaveLength(2), WAIT);
    rerender({ config: { theme: "glacier-dark", show_recording_indicator: false } });
    await waitFor(() => expect(order).toHaveLength(4), WAIT);
    expect(order).toEqual([
      "attribute data-theme=light stored=null",
      "event light stored=light",
      "attribute data-theme=dark stored=light",
      "event dark stored=dark",
    ]);
  });

  it.each([
    ["light", "light"],
    ["dark", "dark"],
    ["glacier", "light"],
    ["glacier-dark", "dark"],
    ["sepia", null],
    [undefined, null],
  ])("mirrors theme %s as %s", (value, theme) => {
    expect(mirroredTheme(value)).toBe(theme);
  });

  it("asks for the recording control's window before announcing it wanted, and mirrors only a boolean screen-reader status", async () => {
    mockWindows("main", "recording-control");
    mockIPC(() => {
      throw "emit refused"; // an emit failure changes nothing
    });
    const ensure = vi.fn(async () => undefined);
    const { rerender } = renderHook(({ config }) => useSettingsMirrors(config, { ensureRecordingControlWindow: ensure }), {
      initialProps: { config: null as Record<string, unknown> | null },
    });
    expect(localStorage.getItem("tq-recording-control-visible")).toBeNull();

    rerender({ config: { show_recording_indicator: true, show_recording_control: false, screen_reader_detected: "unknown" } });
    await waitFor(() => expect(localStorage.getItem("tq-recording-control-visible")).toBe("false"), WAIT);
    expect(ensure).not.toHaveBeenCalled();
    expect(localStorage.getItem("tq-screen-reader-detected")).toBeNull();

    rerender({ config: { show_recording_indicator: true, show_recording_control: true, screen_reader_detected: true } });
    await waitFor(() => expect(ensure).toHaveBeenCalledTimes(1), WAIT);
    expect(localStorage.getItem("tq-recording-control-visible")).toBe("true");
    expect(localStorage.getItem("tq-screen-reader-detected")).toBe("true");
  });

  it("emits the recording control's visibility only after its window was looked up", async () => {
    mockWindows("main", "recording-control");
    const order: string[] = [];
    await listen("recording-control-visibility-changed", (e) => void order.push(`event ${String(e.payload)}`));
    let release!: () => void;
    const ensure = () => {
      order.push("ensure");
      return new Promise<void>((r) => (release = r));
    };
    renderHook(() => useSettingsMirrors({ show_recording_indicator: true, show_recording_control: true }, { ensureRecordingControlWindow: ensure }));
    await waitFor(() => expect(order).toEqual(["ensure"]), WAIT);
    release();
    await waitFor(() => expect(order).toEqual(["ensure", "event true"]), WAIT);
  });
});

describe("recording control mirror, superseded", () => {
  it("turned on then off while its window is still being looked up: announces off, never a late on", async () => {
    mockWindows("main", "recording-control");
    const events: unknown[] = [];
    await listen("recording-control-visibility-changed", (e) => void events.push(e.payload));
    let release!: () => void;
    const ensure = vi.fn(() => new Promise<void>((r) => (release = r)));
    const off = { show_recording_indicator: true, show_recording_control: false };
    const on = { show_recording_indicator: true, show_recording_control: true };
    const { rerender, unmount } = renderHook(({ config }) => useSettingsMirrors(config, { ensureRecordingControlWindow: ensure }), {
      initialProps: { config: off as Record<string, unknown> },
    });
    await waitFor(() => expect(events).toEqual([false]), WAIT);
    rerender({ config: on });
    await waitFor(() => expect(ensure).toHaveBeenCalledTimes(1), WAIT);
    rerender({ config: off });
    await waitFor(() => expect(events).toEqual([false, false]), WAIT);
    release();
    await act(async () => new Promise((r) => setTimeout(r, 20)));
    expect(events).toEqual([false, false]);
    expect(localStorage.getItem("tq-recording-control-visible")).toBe("false");

    // on again, and the root goes away meanwhile: nothing newer came, so it is still announced
    rerender({ config: on });
    await waitFor(() => expect(ensure).toHaveBeenCalledTimes(2), WAIT);
    unmount();
    release();
    await waitFor(() => expect(events).toEqual([false, false, true]), WAIT);
    expect(localStorage.getItem("tq-recording-control-visible")).toBe("true");
  });
});

describe("useStatusMessage", () => {
  it("shows a message for 4,000 ms; a second one 3 s later stays a full 4,000 ms", () => {
    vi.useFakeTimers();
    const { result } = renderHook(() => useStatusMessage());
    act(() => result.current.showStatus("Saved", false));
    expect(result.current.status).toEqual({ message: "Saved", isError: false });
    act(() => void vi.advanceTimersByTime(3000));
    act(() => result.current.showStatus("Failed to update startup: denied", true));
    act(() => void vi.advanceTimersByTime(STATUS_MESSAGE_MS - 1));
    expect(result.current.status).toEqual({ message: "Failed to update startup: denied", isError: true });
    act(() => void vi.advanceTimersByTime(1));
    expect(result.current.status).toBeNull();
  });
});

describe("run on start-up", () => {
  it("inside the shell asks the autostart plugin; a refused change is reported and the switch keeps the new value", async () => {
    mockWindows("main");
    mockIPC((cmd) => {
      if (cmd === "plugin:autostart|is_enabled") return true;
      if (cmd === "plugin:autostart|disable") throw "the autostart entry is not writable";
      return undefined;
    });
    const shown: Array<[string, boolean]> = [];
    const { result } = renderHook(() => useRunOnStartup((m, e) => void shown.push([m, e])));
    await act(() => result.current.refresh());
    expect(result.current.enabled).toBe(true);
    await act(() => result.current.change(false));
    expect(mockCalls().map((c) => c.cmd)).toEqual(["plugin:autostart|is_enabled", "plugin:autostart|disable"]);
    expect(result.current.enabled).toBe(false);
    expect(shown).toEqual([["Failed to update startup: the autostart entry is not writable", true]]);
  });

  it("in a plain browser uses the engine's start-up setting", async () => {
    const engine = new FakeEngine();
    engine.install();
    const { result } = renderHook(() => useRunOnStartup(() => {}));
    await act(() => result.current.change(true));
    await act(() => result.current.refresh());
    expect(engine.requests.map((r) => `${r.method} ${r.path} ${JSON.stringify(r.body ?? null)}`)).toEqual([
      'PUT /api/startup {"enabled":true}',
      "GET /api/startup null",
    ]);
  });
});
