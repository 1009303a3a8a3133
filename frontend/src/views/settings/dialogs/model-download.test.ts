import { describe, expect, it } from "vitest";
import { confirmText, downloadMessageFor, failureTexts, progressTexts } from "./model-download";

describe("model download dialog texts and messages", () => {
  it.each([
    [{ type: "download.progress", downloaded: 1, total: 2 }, undefined, undefined, true],
    [{ type: "download.progress", kind: "tts", downloaded: 1, total: 2 }, undefined, undefined, false],
    [{ type: "download.complete", kind: "relocate" }, undefined, undefined, false],
    [{ type: "download.error", kind: "local_llm" }, undefined, undefined, false],
    [{ type: "download.complete", kind: null }, undefined, undefined, false],
    [{ type: "download.complete", kind: "tts", engine: "kokoro" }, "tts", "kokoro", true],
    [{ type: "download.complete", kind: "tts", engine: "supertonic" }, "tts", "kokoro", false],
    [{ type: "download.complete", kind: "tts" }, "tts", undefined, true],
    [{ type: "download.complete" }, "tts", undefined, false],
    [{ type: "model.loaded" }, undefined, undefined, false],
  ])("follows %j with kind %j and engine %j: %s", (message, kind, engine, followed) => {
    expect(downloadMessageFor(message, kind, engine) !== null).toBe(followed);
  });

  it("asks with the model's size, the speech model's known size or, for Cohere, without one", () => {
    expect(confirmText({ targetBackend: "qwen" })).toBe("Qwen3 ASR is about 937 MB. It downloads once, then runs on your CPU. Continue?");
    expect(confirmText({ targetBackend: "parakeet" })).toBe(
      "NVIDIA Parakeet is about 600 MB. It downloads once, then runs on your CPU. Continue?",
    );
    expect(confirmText({ targetBackend: "cohere" })).toMatch(/^Cohere Transcribe .* It downloads once, then runs on your CPU\. Continue\?$/);
    expect(confirmText({ targetModel: { name: "Kokoro", downloadBytes: 310_400_000, installedBytes: 1_234_600_000 } }, "en-US")).toBe(
      "Kokoro is about 1,235 MB. It downloads once, then runs on your CPU. Continue?",
    );
    expect(confirmText({ targetModel: { name: "Tiny", downloadBytes: 10, installedBytes: 0 } }, "en-US")).toMatch(/^Tiny is about 1 MB\./);
  });

  it("titles the progress by name and switches to preparing once all bytes are in", () => {
    expect(progressTexts({ targetBackend: "qwen" }, false)).toEqual({
      title: "Downloading Qwen3 ASR",
      subtitle: "It downloads once, then runs on your CPU.",
    });
    expect(progressTexts({ targetModel: { name: "Kokoro", downloadBytes: 2_000_000, installedBytes: 0 } }, false, "en-US").subtitle).toBe(
      "About 2 MB. It downloads once, then runs on your CPU.",
    );
    expect(progressTexts({ targetBackend: "parakeet" }, true)).toEqual({
      title: "Preparing NVIDIA Parakeet",
      subtitle: "Finishing setup. This may take a moment.",
    });
  });

  it("falls back to the failure's own message, then to the default texts", () => {
    expect(failureTexts({ source: "start", message: "500: boom" })).toEqual({ title: "Download failed", message: "500: boom" });
    expect(failureTexts({ source: "lifecycle" })).toEqual({
      title: "Download failed",
      message: "Couldn't finish the download. Check your connection and try again.",
    });
    expect(failureTexts({ source: "lifecycle", reason: "x" }, () => ({ title: "T", message: "M" }))).toEqual({ title: "T", message: "M" });
  });
});
