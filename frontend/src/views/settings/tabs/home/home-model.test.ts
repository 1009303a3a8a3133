import { describe, expect, it } from "vitest";
import type { SpeechModelInventory } from "../../../../foundation/api";
import { SPEECH_ARTIFACTS, type ArtifactKey } from "../../speech/catalogue";
import {
  activeArtifact,
  bulkDeleteFailureText,
  bulkDeleteOutcome,
  deleteFailureText,
  formatRecordingTime,
  languageButtonLabel,
  modelOptions,
  parseMaxRecordingDuration,
  readUsageStats,
  showsDeleteUnused,
  showsModelPicker,
  storageLocation,
  unusedCandidates,
} from "./home-model";

const id = (k: ArtifactKey) => SPEECH_ARTIFACTS[k].modelId;
function inv(downloaded: ArtifactKey[], configured: ArtifactKey | null, loaded: ArtifactKey | null, unused = 0): SpeechModelInventory {
  return {
    artifacts: (Object.keys(SPEECH_ARTIFACTS) as ArtifactKey[]).map((k) => ({
      id: id(k),
      downloaded: downloaded.includes(k),
      size_bytes: downloaded.includes(k) ? 600 * 2 ** 20 : 0,
    })),
    configured_artifact_id: configured && id(configured),
    loaded_artifact_id: loaded && id(loaded),
    current_download: null,
    unused_size_bytes: unused,
  };
}

describe("Home tab model row", () => {
  const row = (language: string, mode: string, inventory: SpeechModelInventory | null, config = {}) => {
    const c = { language, stt_model_selection_mode: mode, stt_backend: "parakeet", parakeet_model: id("parakeet-v3"), ...config };
    const artifact = activeArtifact(c, inventory);
    const backend = artifact === null ? null : artifact === "qwen3-asr" ? "qwen" : artifact === "cohere-transcribe" ? "cohere" : "parakeet";
    return {
      picker: showsModelPicker(c, backend),
      options: modelOptions(language, backend, inventory).map((o) => `${o.backend}:${o.state}${o.deletable ? ":delete" : ""}`),
    };
  };

  it.each([
    ["bg in manual mode has one model: no picker", "bg", "manual", inv(["parakeet-v3"], "parakeet-v3", "parakeet-v3"), {
      picker: false,
      options: ["parakeet:selected"],
    }],
    ["en in automatic mode: no picker", "en", "automatic", inv(["parakeet-v3"], "parakeet-v3", "parakeet-v3"), {
      picker: false,
    }],
    ["en in manual mode offers three; a downloaded other model can be deleted, a missing one downloaded", "en", "manual",
      inv(["parakeet-v3", "cohere-transcribe"], "parakeet-v3", "parakeet-v3"), {
        picker: true,
        options: ["parakeet:selected", "qwen:absent", "cohere:downloaded:delete"],
      }],
    ["the configured model has no delete button even when another one is loaded", "ja", "manual",
      inv(["qwen3-asr", "cohere-transcribe"], "cohere-transcribe", "qwen3-asr"), {
        picker: true,
        options: ["qwen:selected", "cohere:downloaded"],
      }],
    ["nothing loaded: no active model, so no picker; English Parakeet is the English-only model", "en", "manual",
      inv(["parakeet-v3", "qwen3-asr"], "parakeet-v3", null), {
      picker: false,
      options: ["parakeet:absent", "qwen:downloaded:delete", "cohere:absent"],
    }],
    ["before the first inventory the configured model counts", "en", "manual", null, {
      picker: true,
      options: ["parakeet:selected", "qwen:absent", "cohere:absent"],
    }],
  ] as const)("%s", (_name, language, mode, inventory, expected) => {
    expect(row(language, mode, inventory as SpeechModelInventory | null)).toMatchObject(expected);
  });

  it("labels the language by its exact code, else English", () => {
    expect([languageButtonLabel("ja"), languageButtonLabel(undefined), languageButtonLabel("JA"), languageButtonLabel("xx")]).toEqual([
      "Japanese",
      "English",
      "English",
      "English",
    ]);
  });
});

describe("Home tab figures and texts", () => {
  it.each([
    [0, "0s"],
    [59_999, "59s"],
    [60_000, "1m 0s"],
    [3_599_999, "59m 59s"],
    [3_600_000, "1h 0m"],
    [90_061_000, "25h 1m"],
  ])("formatRecordingTime(%i) is %s", (ms, text) => {
    expect(formatRecordingTime(ms)).toBe(text);
  });

  it("reads the usage figures only when all three are numbers", () => {
    expect(readUsageStats({ total_words: 1, total_recording_ms: 2, total_transcriptions: 3, extra: true })).toEqual({
      total_words: 1,
      total_recording_ms: 2,
      total_transcriptions: 3,
    });
    expect(readUsageStats({ total_words: "1", total_recording_ms: 2, total_transcriptions: 3 })).toBeNull();
    expect(readUsageStats(null)).toBeNull();
  });

  it.each([
    ['409: {"error_code":"dictation_active"}', "Finish your current dictation, then delete the model.", "Finish your current dictation, then delete unused models."],
    ['409: {"error_code":"operation_busy"}', "Talvenquirrel is already updating a model. Try again when it finishes.", "Talvenquirrel is already updating a model. Try again when it finishes."],
    ["404: gone", "Could not delete Qwen3 ASR. Try again.", "Could not delete all unused models. Try again."],
  ])("a deletion failing with %j says %j (bulk: %j)", (message, one, bulk) => {
    expect(deleteFailureText(message, "Qwen3 ASR")).toBe(one);
    expect(bulkDeleteFailureText(message)).toBe(bulk);
  });

  it.each([
    [{ removed_model_ids: [] }, 0, "There are no unused models to delete.", false],
    [{}, 0, "There are no unused models to delete.", false],
    [{ removed_model_ids: ["x"] }, 0, "Unused models deleted", false],
    [{ removed_model_ids: ["x"] }, 5, "Could not delete all unused models. Try again.", true],
    [{ removed_model_ids: [] }, 5, "Could not delete all unused models. Try again.", true],
  ])("bulk deletion %j leaving %i bytes says %j", (reply, left, message, isError) => {
    expect(bulkDeleteOutcome(reply, inv([], null, null, left))).toEqual({ message, isError });
  });

  it("lists unused models by name and offers their deletion only when they take space", () => {
    const inventory = inv(["parakeet-v3", "qwen3-asr", "cohere-transcribe"], "parakeet-v3", "qwen3-asr", 5);
    expect(unusedCandidates(inventory)).toEqual([{ id: id("cohere-transcribe"), name: "Cohere Transcribe" }]);
    expect(showsDeleteUnused(inventory)).toBe(true);
    expect(showsDeleteUnused({ ...inventory, unused_size_bytes: 0 })).toBe(false);
    expect(showsDeleteUnused(inv(["parakeet-v3"], "parakeet-v3", "parakeet-v3", 5))).toBe(false);
    expect(showsDeleteUnused(null)).toBe(false);
    // A model that is not on the device is never listed, even when the engine gives its catalogue size.
    const sized = { ...inventory, artifacts: inventory.artifacts.map((a) => ({ ...a, size_bytes: 700 * 2 ** 20 })) };
    expect(unusedCandidates(sized)).toEqual([{ id: id("cohere-transcribe"), name: "Cohere Transcribe" }]);
    expect(showsDeleteUnused({ ...inv(["parakeet-v3"], "parakeet-v3", "parakeet-v3", 5), artifacts: sized.artifacts.map((a) => ({ ...a, downloaded: a.id === id("parakeet-v3") })) })).toBe(false);
  });

  it("shows the storage folder, the data folder by default, or words when neither is known", () => {
    expect(storageLocation({ model_storage_dir: "/big/models", data_dir: "/data" })).toEqual({ path: "/big/models", isDefault: false });
    expect(storageLocation({ model_storage_dir: "", data_dir: "/data" })).toEqual({ path: "/data", isDefault: true });
    expect(storageLocation({})).toEqual({ path: "Default location", isDefault: true });
  });

  it.each([
    ["90", 90],
    ["1.5", 1.5],
    ["", 0],
    ["-5", 0],
    ["1e400", 0],
    ["abc", 0],
  ])("the duration field %j writes %d", (input, value) => {
    expect(parseMaxRecordingDuration(input)).toBe(value);
  });
});
