// Saving a recording's copy when the engine never sends its bytes: the save
// fails after the long time-out instead of leaving the button's spinner up.
import { afterEach, beforeAll, beforeEach, expect, it, vi } from "vitest";
import { clearMocks, mockIPC, mockWindows } from "@appshell/mocks";
import { RequestTimeoutError } from "../../../../foundation/api";
import { saveAudioCopy } from "./TranscriptAudioPlayer";

const written: unknown[] = [];

beforeAll(async () => {
  await Promise.all([import("@appshell/dialog"), import("@appshell/fs")]);
});

beforeEach(() => {
  vi.useFakeTimers();
  mockWindows("main");
  mockIPC((cmd, args) => {
    if (cmd === "plugin:dialog|save") return "/tmp/copy.wav";
    if (cmd === "plugin:fs|write_file") written.push(args);
    return null;
  });
  // the engine takes the request and never answers
  vi.stubGlobal(
    "fetch",
    vi.fn(
      (_url: string, init: RequestInit) =>
        new Promise<never>((_resolve, reject) =>
          init.signal!.addEventListener("abort", () => reject(new DOMException("The operation was aborted.", "AbortError"))),
        ),
    ),
  );
});

afterEach(() => {
  clearMocks();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

it("fails after ten minutes without the recording's bytes, and writes nothing", async () => {
  let outcome: unknown = "pending";
  saveAudioCopy("http://127.0.0.1:38420/api/transcripts/t1/audio", "2026-03-01T12:00:00Z").then(
    (v) => (outcome = v),
    (e: unknown) => (outcome = e),
  );
  await vi.advanceTimersByTimeAsync(599_999);
  expect(outcome).toBe("pending");
  await vi.advanceTimersByTimeAsync(1);
  expect(outcome).toBeInstanceOf(RequestTimeoutError);
  expect(written).toEqual([]);
});
