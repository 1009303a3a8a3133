import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { HudDictationController } from "./controller";
import type { HudDictationCommand } from "../../../overlay/commands";

const state = (recording_id: number, phase: string, origin = "push_to_talk", more: Record<string, unknown> = {}) => ({
  type: "dictation.state",
  version: 1,
  recording_id,
  phase,
  origin,
  hud_enabled: true,
  preview_enabled: false,
  screen_reader_detected: false,
  ...more,
});

function controller(options: { post?: (c: HudDictationCommand) => Promise<unknown>; control?: boolean; screenReader?: boolean | null } = {}) {
  const posted: HudDictationCommand[] = [];
  const c = new HudDictationController({
    post: (cmd) => {
      posted.push(cmd);
      return options.post ? options.post(cmd) : new Promise(() => {});
    },
    recordingControlVisible: options.control ?? false,
    screenReaderStatus: options.screenReader === undefined ? false : options.screenReader,
  });
  c.setConnected(true);
  return { c, posted, snap: () => c.getSnapshot() };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("notices", () => {
  it("a blocked notice that arrives during a dictation shows for its full time afterwards", () => {
    const { c, snap } = controller();
    c.handleMessage(state(1, "recording"));
    c.handleMessage({ type: "recording.blocked", reason: "eula_acceptance_required" });
    vi.advanceTimersByTime(5000);
    expect(snap().presentation).toMatchObject({ mode: "pill", state: "recording" });
    c.handleMessage(state(1, "idle"));
    expect(snap().presentation).toMatchObject({ mode: "pill", state: "blocked", blockedReason: "eula_acceptance_required" });
    vi.advanceTimersByTime(1999);
    expect(snap().outcomeNotice?.state).toBe("blocked");
    vi.advanceTimersByTime(1);
    expect(snap().outcomeNotice).toBeNull();
    expect(snap().presentation).toEqual({ mode: "hidden" });
  });

  it("a covered notice keeps the rest of its time", () => {
    const { c, snap } = controller();
    c.handleMessage({ type: "enhancement.error" });
    expect(snap().presentation).toMatchObject({ state: "enhance_error", errorProvider: "custom" });
    vi.advanceTimersByTime(1500);
    c.handleMessage(state(2, "recording"));
    vi.advanceTimersByTime(10_000);
    c.handleMessage(state(2, "idle"));
    vi.advanceTimersByTime(499);
    expect(snap().outcomeNotice).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(snap().outcomeNotice).toBeNull();
  });

  it("an enhancement notice does not replace a failed pin but uses up a generation", () => {
    const { c, snap } = controller();
    c.handleMessage({ type: "pin.failed" });
    const first = snap().outcomeNotice!;
    vi.advanceTimersByTime(1000);
    c.handleMessage({ type: "enhancement.timeout", provider: "gemini" });
    expect(snap().outcomeNotice).toBe(first);
    vi.advanceTimersByTime(1000);
    expect(snap().outcomeNotice).toBeNull();
    c.handleMessage({ type: "enhancement.timeout", provider: "gemini" });
    expect(snap().outcomeNotice).toMatchObject({ state: "enhance_timeout", generation: first.generation + 2, provider: "gemini" });
  });

  it("a newer notice of the same kind starts with the full time", () => {
    const { c, snap } = controller();
    c.handleMessage({ type: "pin.toggled", pinned: true });
    vi.advanceTimersByTime(1500);
    c.handleMessage({ type: "pin.toggled", pinned: false });
    vi.advanceTimersByTime(1500);
    expect(snap().presentation).toMatchObject({ mode: "pill", state: "idle", pin: "unpinned" });
    vi.advanceTimersByTime(100);
    expect(snap().pinNotice).toBeNull();
    c.handleMessage({ type: "pin.routed" });
    vi.advanceTimersByTime(1099);
    expect(snap().pinNotice?.variant).toBe("routed");
    vi.advanceTimersByTime(1);
    expect(snap().pinNotice).toBeNull();
  });

  it("the start of a recording discards the pin notice", () => {
    const { c, snap } = controller();
    c.handleMessage({ type: "pin.routed" });
    c.handleMessage({ type: "state.recording", recording: true });
    expect(snap().pinNotice).toBeNull();
  });
});

describe("legacy arming", () => {
  it("shows after 150 ms, and never when the recording state comes first", () => {
    const { c, snap } = controller();
    c.handleMessage({ type: "state.arming", active: true });
    vi.advanceTimersByTime(149);
    c.handleMessage(state(1, "recording"));
    vi.advanceTimersByTime(500);
    expect(snap().legacyArmingShown).toBe(false);

    const other = controller().c;
    other.handleMessage({ type: "state.arming", active: true });
    vi.advanceTimersByTime(150);
    expect(other.getSnapshot().presentation).toMatchObject({ mode: "pill", state: "processing" });
    other.handleMessage({ type: "state.arming", active: true, screen_reader_detected: true });
    expect(other.getSnapshot().legacyArmingShown).toBe(false);
    vi.advanceTimersByTime(500);
    expect(other.getSnapshot().legacyArmingShown).toBe(false);
  });

  it("never shows while the engine does not want the HUD", () => {
    const { c, snap } = controller();
    c.handleMessage({ type: "state.arming", active: true, hud_enabled: false });
    vi.advanceTimersByTime(500);
    expect(snap().presentation).toEqual({ mode: "hidden" });

    // nor when the dictation the HUD follows says so
    c.handleMessage(state(2, "idle", "toggle", { hud_enabled: false }));
    c.handleMessage({ type: "state.arming", active: true });
    vi.advanceTimersByTime(500);
    expect(snap().legacyArmingShown).toBe(true);
    expect(snap().presentation).toEqual({ mode: "hidden" });
  });
});

describe("the engine's phases", () => {
  it("a phase outside the three is followed as a dictation under way, then ends as usual", () => {
    const { c, snap } = controller();
    c.handleMessage(state(5, "recording"));
    c.handleMessage(state(5, "warming_up"));
    expect(snap().dictation).toMatchObject({ recordingId: 5, phase: "unlisted" });
    expect(snap().presentation).toEqual({ mode: "pill", state: "unlisted", pin: null });
    c.handleMessage(state(5, "idle"));
    expect(snap().presentation).toEqual({ mode: "hidden" });
    // a bad recording id is still dropped
    c.handleMessage(state(-1, "recording"));
    c.handleMessage({ ...state(6, "recording"), recording_id: "6" });
    expect(snap().dictation).toMatchObject({ recordingId: 5, phase: "idle" });
  });
});

describe("a new connection", () => {
  it("starts the order of recording ids afresh, once the connection was lost", () => {
    const { c, snap } = controller();
    c.handleMessage(state(Number.MAX_SAFE_INTEGER, "recording"));
    c.handleMessage(state(Number.MAX_SAFE_INTEGER, "idle"));
    // the same connection: smaller ids stay dropped
    c.handleMessage(state(1, "recording"));
    expect(snap().presentation).toEqual({ mode: "hidden" });
    c.setConnected(false);
    c.setConnected(true);
    // a restarted engine counts from 1 again
    c.handleMessage(state(1, "recording"));
    expect(snap().dictation).toMatchObject({ recordingId: 1, phase: "recording" });
    expect(snap().presentation).toEqual({ mode: "pill", state: "recording", pin: null });
    c.handleMessage(state(1, "idle"));
    c.handleMessage(state(2, "recording"));
    expect(snap().dictation).toMatchObject({ recordingId: 2, phase: "recording" });
    // and orders them again within the run
    c.handleMessage(state(1, "processing"));
    expect(snap().dictation).toMatchObject({ recordingId: 2, phase: "recording" });
  });
});

describe("the pending command", () => {
  it("a start announced by the recording control is dropped after 5000 ms without a HUD-origin dictation", () => {
    const { c, snap } = controller({ control: true });
    c.handleStartPendingEvent(true);
    expect(snap().presentation).toEqual({ mode: "control", state: "arming" });
    vi.advanceTimersByTime(3000);
    c.handleMessage(state(3, "recording", "toggle"));
    c.handleMessage(state(3, "idle", "toggle"));
    vi.advanceTimersByTime(1999);
    expect(snap().pendingCommand).toBe("start");
    vi.advanceTimersByTime(1);
    expect(snap().pendingCommand).toBeNull();
  });

  it("a HUD-origin recording with a positive id clears the pending start", () => {
    const { c, snap } = controller({ control: true });
    c.handleStartPendingEvent(true);
    c.handleMessage(state(0, "recording", "hud"));
    expect(snap().pendingCommand).toBe("start");
    c.handleMessage(state(4, "recording", "hud"));
    expect(snap().pendingCommand).toBeNull();
    expect(snap().presentation).toMatchObject({ mode: "pill", state: "recording" });
  });

  it.each<[string, boolean, boolean | null]>([
    ["the control not wanted", false, false],
    ["the screen reader unset", true, null],
    ["a screen reader", true, true],
  ])("the start-pending event is refused with %s", (_name, control, screenReader) => {
    const { c, snap } = controller({ control, screenReader });
    c.handleStartPendingEvent(true);
    expect(snap().pendingCommand).toBeNull();
  });

  it("a pending start is dropped when the control stops being wanted or a screen reader appears, and by false", () => {
    for (const drop of [
      (c: HudDictationController) => c.setRecordingControlVisible(false),
      (c: HudDictationController) => c.setScreenReaderStatus(true),
      (c: HudDictationController) => c.handleStartPendingEvent(false),
      (c: HudDictationController) => c.setConnected(false),
    ]) {
      const { c, snap } = controller({ control: true });
      c.handleStartPendingEvent(true);
      drop(c);
      expect(snap().pendingCommand).toBeNull();
    }
  });

  it("Cancel and Finish are honoured only for a HUD-origin recording, while connected and with nothing pending", () => {
    const { c, posted } = controller();
    expect(c.requestCommand("cancel")).toBe(false);
    c.handleMessage(state(5, "recording", "toggle"));
    expect(c.requestCommand("cancel")).toBe(false);
    c.handleMessage(state(6, "recording", "hud"));
    c.setConnected(false);
    expect(c.requestCommand("complete")).toBe(false);
    c.setConnected(true);
    expect(c.requestCommand("complete")).toBe(true);
    expect(c.requestCommand("cancel")).toBe(false);
    expect(posted).toEqual(["complete"]);
    // unanswered: usable again after the limit
    vi.advanceTimersByTime(5000);
    expect(c.getSnapshot().pendingCommand).toBeNull();
    expect(c.requestCommand("cancel")).toBe(true);
  });

  it("a rejected command only clears the pending command", async () => {
    const { c, snap } = controller({ post: () => Promise.reject(new Error("dictation_cancel_rejected")) });
    c.handleMessage(state(6, "recording", "hud"));
    c.requestCommand("cancel");
    expect(snap().pendingCommand).toBe("cancel");
    await vi.advanceTimersByTimeAsync(0);
    expect(snap().pendingCommand).toBeNull();
    expect(snap().dictation.phase).toBe("recording");
  });

  it("complete clears when the dictation leaves recording; cancel only at idle", () => {
    const { c, snap } = controller();
    c.handleMessage(state(6, "recording", "hud"));
    c.requestCommand("complete");
    c.handleMessage(state(6, "processing", "hud"));
    expect(snap().pendingCommand).toBeNull();

    const other = controller();
    other.c.handleMessage(state(7, "recording", "hud"));
    other.c.requestCommand("cancel");
    other.c.handleMessage(state(7, "processing", "hud"));
    expect(other.snap().pendingCommand).toBe("cancel");
    other.c.handleMessage(state(7, "idle", "hud"));
    expect(other.snap().pendingCommand).toBeNull();
  });
});

describe("the finish hold", () => {
  it("keeps the spinner at least 320 ms after the dictation turns to processing", () => {
    const { c, snap } = controller();
    c.handleMessage(state(8, "recording", "hud"));
    c.requestCommand("complete");
    vi.advanceTimersByTime(200);
    c.handleMessage(state(8, "processing", "hud"));
    vi.advanceTimersByTime(100);
    c.handleMessage(state(8, "idle", "hud"));
    expect(snap().presentation).toMatchObject({ mode: "pill", state: "processing" });
    vi.advanceTimersByTime(219);
    expect(snap().finishHold).toBe(true);
    vi.advanceTimersByTime(1);
    expect(snap().finishHold).toBe(false);
    expect(snap().presentation).toEqual({ mode: "hidden" });
  });
});

describe("the screen-reader status", () => {
  it("takes the settled dictation's flag", () => {
    const { c, snap } = controller({ screenReader: null });
    c.handleMessage(state(1, "recording", "toggle", { screen_reader_detected: true }));
    expect(snap().screenReaderStatus).toBeNull();
    c.handleMessage(state(1, "idle", "toggle", { screen_reader_detected: true }));
    expect(snap().screenReaderStatus).toBe(true);
  });
});

describe("audio level", () => {
  it("keeps the last finite level without a new snapshot", () => {
    const { c, snap } = controller();
    const before = snap();
    c.handleMessage({ type: "audio.levels", rms: 0.2, peak: 0.5 });
    c.handleMessage({ type: "audio.levels", rms: "loud", peak: 1 });
    expect(c.level).toEqual({ rms: 0.2, peak: 0.5 });
    expect(snap()).toBe(before);
  });
});
