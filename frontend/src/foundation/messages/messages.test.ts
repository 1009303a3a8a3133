import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  readArming,
  readDictationState,
  readDownloadMessage,
  readLockdownChanged,
  readRecording,
  readRecordingBlocked,
  readTranscribing,
  subscribeDownloads,
} from "./index";
import { EventSocketClient, type SocketMessage } from "../socket/event-socket-client";
import { FakeWebSocket } from "../socket/test-support/fake-web-socket";
import { captureConsole } from "../socket/test-support/console-lines";
import { fixture } from "../validation/test-support/fixtures";

const f = (ref: string) => fixture<SocketMessage>(ref);

describe("subscribeDownloads", () => {
  let client: EventSocketClient;
  let socket: FakeWebSocket;
  const push = (message: unknown) => socket.receive(JSON.stringify(message));

  beforeEach(() => {
    captureConsole();
    FakeWebSocket.reset();
    client = new EventSocketClient({ createSocket: (url) => new FakeWebSocket(url) });
    client.start();
    socket = FakeWebSocket.last();
    socket.open();
  });
  afterEach(() => {
    client.dispose();
    vi.restoreAllMocks();
  });

  const frames: Array<[string, unknown]> = [
    ["model progress", f("downloads/progress-model")],
    ["model complete", f("downloads/complete-model")],
    ["model error", f("downloads/error-busy")],
    ["model cancelled", f("downloads/cancelled-model")],
    ["tts progress", f("downloads/progress-tts")],
    ["local_llm progress", f("downloads/progress-local-llm")],
    ["local_llm complete", f("downloads/complete-local-llm")],
    ["relocate progress", f("downloads/progress-relocate")],
    ["kind null", { type: "download.progress", kind: null, downloaded: 1, total: 2 }],
    ["kind LOCAL_LLM", { type: "download.complete", kind: "LOCAL_LLM" }],
    ["model.loaded", { type: "model.loaded" }],
    ["dictation.state", f("dictation/state-recording")],
    ["a look-alike type", { type: "download.progressed" }],
  ];

  it.each<[string, string | undefined, string[]]>([
    ["no kind", undefined, ["model progress", "model complete", "model error", "model cancelled"]],
    ["local_llm", "local_llm", ["local_llm progress", "local_llm complete"]],
    ["tts", "tts", ["tts progress"]],
    ["relocate", "relocate", ["relocate progress"]],
  ])("with %s passes exactly the matching download messages", (_what, kind, expected) => {
    const got: unknown[] = [];
    subscribeDownloads(client.subscribe, (m) => got.push(m), kind);
    for (const [, frame] of frames) push(frame);
    const names = new Map(frames.map(([name, frame]) => [JSON.stringify(frame), name]));
    expect(got.map((m) => names.get(JSON.stringify(m)))).toEqual(expected);
  });

  it("stops at once when unsubscribed, also from inside its own handler", () => {
    const handler = vi.fn();
    const off = subscribeDownloads(client.subscribe, handler);
    push(f("downloads/progress-model"));
    off();
    push(f("downloads/progress-model"));
    expect(handler).toHaveBeenCalledTimes(1);

    const once = vi.fn(() => offOnce());
    const offOnce = subscribeDownloads(client.subscribe, once, "tts");
    push(f("downloads/progress-tts"));
    push(f("downloads/complete-tts"));
    expect(once).toHaveBeenCalledTimes(1);
  });
});

describe("message readers", () => {
  it("read the shared fixtures", () => {
    expect(readDictationState(f("dictation/state-recording"))).toEqual({
      type: "dictation.state",
      recording_id: 41,
      phase: "recording",
      origin: "push_to_talk",
      hud_enabled: true,
      preview_enabled: true,
      screen_reader_detected: false,
    });
    expect(readArming(f("dictation/arming-off"))).toEqual({ type: "state.arming", active: false, hud_enabled: true, screen_reader_detected: false });
    expect(readRecording(f("dictation/recording-on"))).toEqual({ type: "state.recording", recording: true, screen_reader_detected: false });
    expect(readTranscribing(f("dictation/transcribing-on"))).toEqual({ type: "state.transcribing", active: true });
    expect(readRecordingBlocked(f("dictation/blocked-eula"))).toEqual({ type: "recording.blocked", reason: "eula_acceptance_required" });
    expect(readLockdownChanged(f("lockdown/on"))).toEqual({ type: "lockdown.changed", enabled: true });
    expect(readDownloadMessage(f("downloads/progress-tts"))).toEqual({
      type: "download.progress", kind: "tts", engine: "kokoro", downloaded: 4194304, total: 83886080,
    });
    expect(readDownloadMessage(f("downloads/error-busy"))).toEqual({
      type: "download.error", kind: undefined, engine: undefined,
      message: "Another model operation is running.", reason: "operation_busy", restored: true,
    });
  });

  it.each<[string, unknown, unknown]>([
    ["an unknown origin reads as no known origin", () => readDictationState({ ...f("dictation/state-idle"), origin: "api" }), { origin: null }],
    ["a phase outside the three is passed on", () => readDictationState({ ...f("dictation/state-idle"), phase: "paused" }), { phase: "paused" }],
    ["a dictation without hud_enabled", () => readDictationState({ ...f("dictation/state-idle"), hud_enabled: undefined }), null],
    ["a fractional recording id", () => readDictationState({ ...f("dictation/state-idle"), recording_id: 4.5 }), null],
    ["arming with a non-boolean hud_enabled counts as enabled", () => readArming({ type: "state.arming", active: true, hud_enabled: "no" }), { hud_enabled: true }],
    ["arming with hud_enabled false", () => readArming({ type: "state.arming", active: true, hud_enabled: false }), { hud_enabled: false }],
    ["arming without active", () => readArming({ type: "state.arming" }), null],
    ["recording with a screen reader", () => readRecording({ type: "state.recording", recording: false, screen_reader_detected: true }), { screen_reader_detected: true }],
    ["a blocked recording without reason", () => readRecordingBlocked({ type: "recording.blocked" }), { reason: null }],
    ["lockdown with a text value", () => readLockdownChanged({ type: "lockdown.changed", enabled: "true" }), null],
    ["a progress of unknown size", () => readDownloadMessage(f("downloads/progress-unknown-size")), { total: 0 }],
    ["a progress without byte counts", () => readDownloadMessage({ type: "download.progress" }), null],
    ["a download with a null kind", () => readDownloadMessage({ type: "download.complete", kind: null }), null],
    ["an error with odd optional members", () => readDownloadMessage({ type: "download.error", reason: 3, restored: "yes" }), { reason: undefined, restored: undefined }],
    ["a reader given another type", () => readTranscribing(f("dictation/recording-on")), null],
  ])("%s", (_what, read, expected) => {
    const result = (read as () => unknown)();
    if (expected === null) expect(result).toBeNull();
    else expect(result).toMatchObject(expected as object);
  });
});
