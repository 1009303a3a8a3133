import { describe, expect, it } from "vitest";
import { SPEECH_ARTIFACTS, artifactDisplayName, type ArtifactKey } from "./catalogue";
import {
  activationFailureMessage,
  activationStep,
  artifactSupportsLanguage,
  downloadFailureText,
  keepCurrentPlan,
  languageLabel,
  modelSwitchTexts,
  planLanguageChange,
  recommendedArtifact,
  recommendedPlan,
  routingPatch,
  selectionModeTarget,
  switchFailureMessage,
  type RoutingConfig,
} from "./routing";

const V2 = SPEECH_ARTIFACTS["parakeet-v2"].modelId;
const V3 = SPEECH_ARTIFACTS["parakeet-v3"].modelId;
const QWEN = SPEECH_ARTIFACTS["qwen3-asr"].modelId;
const COHERE = SPEECH_ARTIFACTS["cohere-transcribe"].modelId;

const parakeetV3 = (language: string, mode = "automatic"): RoutingConfig => ({
  language,
  stt_model_selection_mode: mode,
  stt_backend: "parakeet",
  parakeet_model: V3,
  qwen_force_language: false,
});

/**
 * What a language pick comes to, the way the routing runs it: the plan, and
 * for a plan that applies settings, what must happen to the model given
 * which models are on disk and which one is loaded.
 */
function route(config: RoutingConfig, target: string, loaded: ArtifactKey | null, downloaded: ArtifactKey[]) {
  const plan = planLanguageChange(config, target, loaded);
  if (plan.kind === "none") return { outcome: "nothing" };
  if (plan.kind === "ask") {
    const q = plan.question;
    const texts = modelSwitchTexts(
      q.kind === "manual-incompatible" ? "incompatible" : "keep-or-switch",
      artifactDisplayName(q.currentArtifact),
      artifactDisplayName(q.recommendedArtifact),
      languageLabel(q.targetLanguage),
    );
    return { outcome: `ask ${q.kind}`, current: q.currentArtifact, recommended: q.recommendedArtifact, ...texts };
  }
  const step = activationStep(
    plan.artifact,
    loaded ? SPEECH_ARTIFACTS[loaded].modelId : null,
    downloaded.includes(plan.artifact),
  );
  return { outcome: `${step} ${plan.artifact}`, patch: plan.patch };
}

describe("routing of a language pick", () => {
  it.each([
    {
      name: "English while the multilingual Parakeet model is loaded in automatic mode asks, with the equal-name texts",
      config: parakeetV3("de"),
      target: "en",
      loaded: "parakeet-v3",
      downloaded: ["parakeet-v3"],
      expected: {
        outcome: "ask keep-or-switch",
        current: "parakeet-v3",
        recommended: "parakeet-v2",
        heading: "Keep your current speech model?",
        text: "Your current setup supports English. For the best results, Talvenquirrel recommends a different setup.",
        first: "Keep current setup",
        second: "Use recommended setup",
      },
    },
    {
      name: "Japanese with the multilingual Parakeet model in manual mode needs a model change to Qwen3 ASR",
      config: parakeetV3("de", "manual"),
      target: "ja",
      loaded: "parakeet-v3",
      downloaded: ["parakeet-v3"],
      expected: {
        outcome: "ask manual-incompatible",
        current: "parakeet-v3",
        recommended: "qwen3-asr",
        heading: "A model change is needed",
        text: "Your current model does not support Japanese. Talvenquirrel will switch to Qwen3 ASR.",
        first: "Keep current language",
        second: "Switch to Qwen3 ASR",
      },
    },
    {
      name: "a language the recommended, loaded model already serves only saves the settings",
      config: parakeetV3("de"),
      target: "fr",
      loaded: "parakeet-v3",
      downloaded: ["parakeet-v3"],
      expected: {
        outcome: "commit parakeet-v3",
        patch: { language: "fr", stt_model_selection_mode: "automatic", stt_backend: "parakeet", parakeet_model: V3, qwen_force_language: false },
      },
    },
    {
      name: "the same language again does nothing",
      config: parakeetV3("de"),
      target: "DE",
      loaded: "parakeet-v3",
      downloaded: ["parakeet-v3"],
      expected: { outcome: "nothing" },
    },
    {
      name: "automatic mode moves to a missing model by downloading it first",
      config: parakeetV3("de"),
      target: "ja",
      loaded: "parakeet-v3",
      downloaded: ["parakeet-v3"],
      expected: {
        outcome: "download qwen3-asr",
        patch: { language: "ja", stt_model_selection_mode: "automatic", stt_backend: "qwen", parakeet_model: V3, qwen_force_language: false },
      },
    },
    {
      name: "automatic mode moves to a model on disk that is not loaded by activating it",
      config: parakeetV3("de"),
      target: "ja",
      loaded: "parakeet-v3",
      downloaded: ["parakeet-v3", "qwen3-asr"],
      expected: { outcome: "activate qwen3-asr" },
    },
    {
      name: "manual mode keeps a model that serves the new language, forcing Qwen's language as configured",
      config: { language: "en", stt_model_selection_mode: "manual", stt_backend: "qwen", parakeet_model: V2, qwen_force_language: true },
      target: "Hi",
      loaded: "qwen3-asr",
      downloaded: ["qwen3-asr"],
      expected: {
        outcome: "commit qwen3-asr",
        patch: { language: "hi", stt_model_selection_mode: "manual", stt_backend: "qwen", parakeet_model: V2, qwen_force_language: true },
      },
    },
    {
      name: "manual Cohere with a language it does not serve asks, naming both models",
      config: { language: "en", stt_model_selection_mode: "manual", stt_backend: "cohere", parakeet_model: V3 },
      target: "bg",
      loaded: "cohere-transcribe",
      downloaded: ["cohere-transcribe"],
      expected: {
        outcome: "ask manual-incompatible",
        text: "Your current model does not support Bulgarian. Talvenquirrel will switch to NVIDIA Parakeet.",
        second: "Switch to NVIDIA Parakeet",
      },
    },
    {
      name: "automatic mode with a loaded model that fits but is not the recommended one asks to keep it",
      config: { language: "de", stt_model_selection_mode: "automatic", stt_backend: "qwen", parakeet_model: V3 },
      target: "fr",
      loaded: "qwen3-asr",
      downloaded: ["qwen3-asr"],
      expected: {
        outcome: "ask keep-or-switch",
        text: "Qwen3 ASR supports French. For the best results, Talvenquirrel recommends NVIDIA Parakeet.",
        first: "Keep Qwen3 ASR",
        second: "Switch to NVIDIA Parakeet",
      },
    },
    {
      name: "automatic mode without a previous language switches to the recommended model without asking",
      config: { language: "", stt_model_selection_mode: "automatic", stt_backend: "qwen", parakeet_model: V3 },
      target: "fr",
      loaded: "qwen3-asr",
      downloaded: ["qwen3-asr", "parakeet-v3"],
      expected: { outcome: "activate parakeet-v3" },
    },
    {
      name: "an idle engine with no model loaded reasons with the configured model",
      config: parakeetV3("de", "manual"),
      target: "fr",
      loaded: null,
      downloaded: ["parakeet-v3"],
      expected: { outcome: "activate parakeet-v3", patch: { stt_model_selection_mode: "manual", language: "fr" } },
    },
    {
      name: "settings that name no known model switch to the recommended one",
      config: { language: "de", stt_model_selection_mode: "manual", stt_backend: "whisper" },
      target: "en",
      loaded: null,
      downloaded: [],
      expected: {
        outcome: "download parakeet-v2",
        patch: { stt_model_selection_mode: "automatic", stt_backend: "parakeet", parakeet_model: V2 },
      },
    },
  ] as const)("$name", ({ config, target, loaded, downloaded, expected }) => {
    expect(route(config, target, loaded, [...downloaded])).toMatchObject(expected);
  });
});

describe("routing pieces", () => {
  it.each([
    ["parakeet-v2", "en", true],
    ["parakeet-v2", "de", false],
    ["parakeet-v3", "BG", true],
    ["parakeet-v3", "ja", false],
    ["qwen3-asr", "yue", true],
    ["qwen3-asr", "bg", false],
    ["cohere-transcribe", "ko", true],
    ["cohere-transcribe", "cs", false],
    ["qwen3-asr", "", false],
  ] as const)("artifactSupportsLanguage(%s, %j) is %s", (artifact, code, fits) => {
    expect(artifactSupportsLanguage(artifact, code)).toBe(fits);
  });

  it("recommends by language and never Cohere", () => {
    expect(["en", " DE ", "bg", "ja", "yue", "xx", ""].map(recommendedArtifact)).toEqual([
      "parakeet-v2",
      "parakeet-v3",
      "parakeet-v3",
      "qwen3-asr",
      "qwen3-asr",
      "parakeet-v3",
      "parakeet-v3",
    ]);
  });

  it("keeps parakeet_model on a Parakeet model and forces Qwen's language only in manual mode", () => {
    expect(routingPatch("cohere-transcribe", " FR ", "manual", true, V2)).toEqual({
      language: "fr",
      stt_model_selection_mode: "manual",
      stt_backend: "cohere",
      parakeet_model: V2,
      qwen_force_language: false,
    });
    expect(routingPatch("qwen3-asr", "ja", "manual", true, "something-else").parakeet_model).toBe(V3);
    expect(routingPatch("qwen3-asr", "ja", "manual", true, V3).qwen_force_language).toBe(true);
    expect(routingPatch("qwen3-asr", "ja", "automatic", true, V3).qwen_force_language).toBe(false);
    expect(routingPatch("parakeet-v2", "en", "automatic", false, V3).parakeet_model).toBe(V2);
  });

  it("turns manual choice on only when the current model serves the language", () => {
    expect(selectionModeTarget(true, "ja", "qwen", V3, "qwen3-asr")).toEqual({ mode: "manual", artifact: "qwen3-asr" });
    expect(selectionModeTarget(true, "ja", "parakeet", V3, "parakeet-v3")).toEqual({ mode: "automatic", artifact: "qwen3-asr" });
    // Asked, and nothing is loaded: the recommended model.
    expect(selectionModeTarget(true, "de", "parakeet", V3, null)).toEqual({ mode: "automatic", artifact: "parakeet-v3" });
    // Not asked (turning manual choice off): the configured model counts.
    expect(selectionModeTarget(false, "de", "cohere", V3)).toEqual({ mode: "automatic", artifact: "parakeet-v3" });
  });

  it("activates only what is exactly reported downloaded", () => {
    expect(activationStep("qwen3-asr", QWEN, true)).toBe("commit");
    expect(activationStep("qwen3-asr", V3, true)).toBe("activate");
    expect(activationStep("qwen3-asr", null, true)).toBe("activate");
    expect(activationStep("qwen3-asr", QWEN, "true")).toBe("download");
    expect(activationStep("cohere-transcribe", COHERE, undefined)).toBe("download");
  });

  it("plans keep-current in manual mode and the recommended model in automatic mode without forcing", () => {
    const config: RoutingConfig = { ...parakeetV3("de"), stt_backend: "qwen", qwen_force_language: true };
    expect(keepCurrentPlan(config, "qwen3-asr", "fr").patch).toMatchObject({ stt_model_selection_mode: "manual", qwen_force_language: true });
    expect(recommendedPlan(config, "parakeet-v3", "fr").patch).toMatchObject({
      stt_model_selection_mode: "automatic",
      stt_backend: "parakeet",
      qwen_force_language: false,
    });
  });

  it("labels languages by code, whatever its case, and falls back to the code", () => {
    expect([languageLabel("JA"), languageLabel("yue"), languageLabel("xx"), languageLabel(undefined)]).toEqual([
      "Japanese",
      "Cantonese",
      "xx",
      "",
    ]);
  });
});

describe("switch failure texts", () => {
  it.each([
    ["operation_busy", undefined, "Talvenquirrel is already updating a model. Try again when it finishes."],
    ["dictation_active", false, "Finish your current dictation, then switch models."],
    ["download_failed", true, "Qwen3 ASR did not finish downloading. Check your connection and try again."],
    ["disk_full", false, "Could not switch to Qwen3 ASR. Try again."],
    ["disk_full", true, "Could not switch to Qwen3 ASR. Talvenquirrel restored your previous settings."],
    [undefined, undefined, "Could not switch to Qwen3 ASR. Talvenquirrel restored your previous settings."],
  ])("a download.error with reason %j and restored %j says %j", (reason, restored, text) => {
    expect(switchFailureMessage("Qwen3 ASR", reason, restored)).toBe(text);
  });

  it.each([
    ['409: {"error_code":"dictation_active"}', "Finish your current dictation, then switch models."],
    ['409: {"error_code":"operation_busy"}', "Talvenquirrel is already updating a model. Try again when it finishes."],
    ['409: {"error_code":"download_in_progress"}', "Talvenquirrel is already updating a model. Try again when it finishes."],
    ["Failed to fetch", "Could not switch to NVIDIA Parakeet. Try again."],
    [undefined, "Could not switch to NVIDIA Parakeet. Try again."],
  ])("a failed start with %j says %j", (message, text) => {
    expect(activationFailureMessage(message, "NVIDIA Parakeet")).toBe(text);
  });

  it("titles the download dialog's failure by its source and reason", () => {
    expect(downloadFailureText("Qwen3 ASR", { source: "start", message: "500: {}" })).toEqual({
      title: "Could not switch models",
      message: "Could not switch to Qwen3 ASR. Try again.",
    });
    expect(downloadFailureText("Qwen3 ASR", { source: "lifecycle", reason: "download_failed" }).title).toBe("Download failed");
    expect(downloadFailureText("Qwen3 ASR", { source: "lifecycle", reason: "operation_busy" })).toEqual({
      title: "Could not switch models",
      message: "Talvenquirrel is already updating a model. Try again when it finishes.",
    });
  });
});
