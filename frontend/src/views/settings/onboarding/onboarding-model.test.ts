import { describe, expect, it } from "vitest";
import type { SpeechModelInventory } from "../../../foundation/api";
import { appendResult, lacksRoom, lowDiskFigures, modelStorageFolder, planOnboardingModel, shortcutKeyPills } from "./onboarding-model";

const V2 = "nemo-parakeet-tdt-0.6b-v2";
const V3 = "nemo-parakeet-tdt-0.6b-v3";
const QWEN = "qwen3-asr-0.6b-int8";

function inventory(downloaded: string[], loaded: string | null): SpeechModelInventory {
  return {
    artifacts: [V2, V3, QWEN].map((id) => ({ id, downloaded: downloaded.includes(id), size_bytes: 1 })),
    configured_artifact_id: null,
    loaded_artifact_id: loaded,
    current_download: null,
    unused_size_bytes: 0,
  };
}

describe("the speech model of the set-up", () => {
  it.each([
    ["ja", "qwen3-asr", QWEN, "qwen", "ja"],
    ["en", "parakeet-v2", V2, "parakeet", "en"],
    [" DE ", "parakeet-v3", V3, "parakeet", "de"],
    ["xx", "parakeet-v3", V3, "parakeet", "xx"],
    ["", "parakeet-v2", V2, "parakeet", "en"],
    [null, "parakeet-v2", V2, "parakeet", "en"],
  ])("language %j: %s", (language, artifact, modelId, backend, code) => {
    const plan = planOnboardingModel({ language, parakeet_model: V3, qwen_force_language: true }, null);
    expect(plan).toMatchObject({ language: code, artifact, modelId });
    expect(plan.patch).toEqual({
      language: code,
      stt_model_selection_mode: "automatic",
      stt_backend: backend,
      // a Qwen choice keeps a Parakeet model named
      parakeet_model: backend === "parakeet" ? modelId : V3,
      qwen_force_language: false,
    });
  });

  it.each([
    ["no inventory", null, false, true],
    ["not on disk", inventory([V3], V3), false, true],
    ["on disk, another one loaded", inventory([V2, V3], V3), true, true],
    ["loaded", inventory([V2], V2), true, false],
    ["loaded but listed as not on disk", inventory([], V2), false, false],
  ])("English with %s", (_name, inv, downloaded, activation) => {
    const plan = planOnboardingModel({ language: "en" }, inv);
    expect([plan.targetDownloaded, plan.needsActivation]).toEqual([downloaded, activation]);
  });
});

describe("small rules", () => {
  it.each([
    ["ctrl+win", ["Ctrl", "Win"]],
    ["CTRL + ALT + k", ["Ctrl", "Alt", "K"]],
    ["ctrl+PgUp", ["Ctrl", "PgUp"]],
    ["f5", ["F5"]],
    [" + shift ++", ["Shift"]],
    ["", ["…"]],
    [undefined, ["…"]],
  ])("key pills of %j", (shortcut, pills) => {
    expect(shortcutKeyPills(shortcut)).toEqual(pills);
  });

  it("low-disk figures: free to one decimal, required rounded up; only a known figure lacks room", () => {
    expect(lowDiskFigures(1536, 670)).toEqual({ freeGb: 1.5, requiredGb: 1 });
    expect(lowDiskFigures(300, 2150)).toEqual({ freeGb: 0.3, requiredGb: 3 });
    expect(lowDiskFigures(0, 1024)).toEqual({ freeGb: 0, requiredGb: 1 });
    expect(lacksRoom({ free_mb: 0, sufficient: false })).toBe(true);
    expect(lacksRoom({ free_mb: -1, sufficient: false })).toBe(false);
    expect(lacksRoom({ free_mb: 10, sufficient: true })).toBe(false);
    expect(lacksRoom({ sufficient: false })).toBe(false);
  });

  it("the models' folder: the chosen one, else the data folder, else none", () => {
    expect(modelStorageFolder({ model_storage_dir: "/m", data_dir: "/d" })).toBe("/m");
    expect(modelStorageFolder({ model_storage_dir: "", data_dir: "/d" })).toBe("/d");
    expect(modelStorageFolder({ model_storage_dir: null, data_dir: null })).toBeNull();
  });

  it("a result joins the box after one blank", () => {
    expect(appendResult("", "Hello.")).toBe("Hello.");
    expect(appendResult("Hello.", "Again.")).toBe("Hello. Again.");
    expect(appendResult("Hello.\n", "Again.")).toBe("Hello.\nAgain.");
  });
});
