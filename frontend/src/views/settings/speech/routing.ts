// Which speech model a choice leads to, and the five settings that say so.
// A choice is a dictation language, the manual or automatic selection mode,
// or a model picked by name; the answer is a plan (save these settings for
// this artifact, ask the user first, or nothing) plus the texts the user sees
// when a switch fails. No state here: the routing hook executes the plans.

import {
  COHERE_LANGUAGES,
  DICTATION_LANGUAGES,
  ENGLISH_PARAKEET_MODEL_ID,
  MULTILINGUAL_PARAKEET_MODEL_ID,
  PARAKEET_V3_LANGUAGES,
  QWEN_LANGUAGES,
  SPEECH_ARTIFACTS,
  artifactKeyOfModelId,
  backendOfArtifact,
  configuredArtifact,
  normalizeLanguageCode,
  normalizeSelectionMode,
  type ArtifactKey,
  type SelectionMode,
  type SpeechBackend,
} from "./catalogue";

/** The five settings that always travel together. */
export type RoutingPatch = {
  language: string;
  stt_model_selection_mode: SelectionMode;
  stt_backend: SpeechBackend;
  parakeet_model: string;
  qwen_force_language: boolean;
};

export const ROUTING_KEYS = [
  "language",
  "stt_model_selection_mode",
  "stt_backend",
  "parakeet_model",
  "qwen_force_language",
] as const;

export function artifactSupportsLanguage(artifact: ArtifactKey | null, code: unknown): boolean {
  const lower = typeof code === "string" ? code.toLowerCase() : "";
  if (lower === "") return false;
  if (artifact === "parakeet-v2") return lower === "en";
  if (artifact === "parakeet-v3") return PARAKEET_V3_LANGUAGES.has(lower);
  if (artifact === "qwen3-asr") return QWEN_LANGUAGES.has(lower);
  return COHERE_LANGUAGES.has(lower);
}

/** The model suggested for a language. Cohere Transcribe is only ever chosen by hand. */
export function recommendedArtifact(code: unknown): ArtifactKey {
  const lower = normalizeLanguageCode(code);
  if (PARAKEET_V3_LANGUAGES.has(lower)) return lower === "en" ? "parakeet-v2" : "parakeet-v3";
  if (QWEN_LANGUAGES.has(lower)) return "qwen3-asr";
  return "parakeet-v3";
}

/** The five settings for an artifact; `parakeet_model` always names a Parakeet model. */
export function routingPatch(
  artifact: ArtifactKey,
  language: unknown,
  mode: SelectionMode,
  qwenForceLanguage: unknown,
  currentParakeetModel: unknown,
): RoutingPatch {
  const backend = backendOfArtifact(artifact);
  let parakeetModel: string;
  if (backend === "parakeet") parakeetModel = SPEECH_ARTIFACTS[artifact].modelId;
  else if (currentParakeetModel === ENGLISH_PARAKEET_MODEL_ID) parakeetModel = ENGLISH_PARAKEET_MODEL_ID;
  else parakeetModel = MULTILINGUAL_PARAKEET_MODEL_ID;
  return {
    language: normalizeLanguageCode(language),
    stt_model_selection_mode: mode,
    stt_backend: backend,
    parakeet_model: parakeetModel,
    qwen_force_language: mode === "manual" && backend === "qwen" && qwenForceLanguage === true,
  };
}

/**
 * What a change of the selection mode leads to. `loaded` is the loaded
 * artifact as the engine reported it (null counts: nothing loaded); when it
 * was not asked for (undefined) the configured artifact counts as current.
 */
export function selectionModeTarget(
  manual: boolean,
  language: unknown,
  activeBackend: unknown,
  parakeetModel: unknown,
  loaded?: ArtifactKey | null,
): { mode: SelectionMode; artifact: ArtifactKey } {
  const current = loaded !== undefined ? loaded : configuredArtifact(activeBackend, parakeetModel);
  if (manual && current !== null && artifactSupportsLanguage(current, language)) return { mode: "manual", artifact: current };
  return { mode: "automatic", artifact: recommendedArtifact(language) };
}

export type LanguageChange =
  | { kind: "no-op" }
  | { kind: "language-only"; artifact: ArtifactKey; mode: SelectionMode }
  | { kind: "automatic-switch"; artifact: ArtifactKey }
  | { kind: "manual-incompatible" | "keep-or-switch"; current: ArtifactKey; recommended: ArtifactKey };

/**
 * The current artifact of a language change: the loaded one when the engine
 * has one loaded, else the configured one (an idle engine may have unloaded
 * its model; the settings still say which model is in use).
 */
export function currentArtifact(
  activeBackend: unknown,
  parakeetModel: unknown,
  loaded: ArtifactKey | null | undefined,
): ArtifactKey | null {
  return loaded ?? configuredArtifact(activeBackend, parakeetModel);
}

export function classifyLanguageChange(
  currentLanguage: unknown,
  targetLanguage: unknown,
  selectionMode: unknown,
  activeBackend: unknown,
  parakeetModel: unknown,
  loaded: ArtifactKey | null | undefined,
): LanguageChange {
  const from = normalizeLanguageCode(currentLanguage);
  const to = normalizeLanguageCode(targetLanguage);
  if (from === to) return { kind: "no-op" };
  const recommended = recommendedArtifact(to);
  const current = currentArtifact(activeBackend, parakeetModel, loaded);
  if (current === null || to === "") return { kind: "automatic-switch", artifact: recommended };
  const fits = artifactSupportsLanguage(current, to);
  if (normalizeSelectionMode(selectionMode) === "manual") {
    return fits ? { kind: "language-only", artifact: current, mode: "manual" } : { kind: "manual-incompatible", current, recommended };
  }
  if (current === recommended) return { kind: "language-only", artifact: current, mode: "automatic" };
  if (!fits || from === "") return { kind: "automatic-switch", artifact: recommended };
  return { kind: "keep-or-switch", current, recommended };
}

export interface ModelSwitchQuestion {
  kind: "manual-incompatible" | "keep-or-switch";
  targetLanguage: string;
  currentArtifact: ArtifactKey;
  recommendedArtifact: ArtifactKey;
}

export type RoutingPlan =
  | { kind: "none" }
  | { kind: "apply"; artifact: ArtifactKey; patch: RoutingPatch }
  | { kind: "ask"; question: ModelSwitchQuestion };

/** The settings of the routing as the window's copy holds them. */
export interface RoutingConfig {
  language?: unknown;
  stt_model_selection_mode?: unknown;
  stt_backend?: unknown;
  parakeet_model?: unknown;
  qwen_force_language?: unknown;
}

export function planLanguageChange(config: RoutingConfig, target: string, loaded: ArtifactKey | null | undefined): RoutingPlan {
  const change = classifyLanguageChange(
    config.language,
    target,
    config.stt_model_selection_mode,
    config.stt_backend,
    config.parakeet_model,
    loaded,
  );
  switch (change.kind) {
    case "no-op":
      return { kind: "none" };
    case "language-only":
      return {
        kind: "apply",
        artifact: change.artifact,
        patch: routingPatch(change.artifact, target, change.mode, config.qwen_force_language, config.parakeet_model),
      };
    case "automatic-switch":
      return {
        kind: "apply",
        artifact: change.artifact,
        patch: routingPatch(change.artifact, target, "automatic", config.qwen_force_language, config.parakeet_model),
      };
    default:
      return {
        kind: "ask",
        question: {
          kind: change.kind,
          targetLanguage: target,
          currentArtifact: change.current,
          recommendedArtifact: change.recommended,
        },
      };
  }
}

/** "Keep current": the current model in manual mode, so later language changes keep it too. */
export function keepCurrentPlan(config: RoutingConfig, current: ArtifactKey, target: string) {
  return {
    artifact: current,
    patch: routingPatch(current, target, "manual", config.qwen_force_language, config.parakeet_model),
  };
}

/** "Switch to recommended": back to automatic choice. */
export function recommendedPlan(config: RoutingConfig, recommended: ArtifactKey, target: string) {
  return {
    artifact: recommended,
    patch: routingPatch(recommended, target, "automatic", false, config.parakeet_model),
  };
}

export type ActivationStep = "download" | "commit" | "activate";

/** Missing models are downloaded first; a loaded one only needs its settings; any other is activated. */
export function activationStep(target: ArtifactKey, loadedModelId: unknown, downloaded: unknown): ActivationStep {
  if (downloaded !== true) return "download";
  return artifactKeyOfModelId(loadedModelId) === target ? "commit" : "activate";
}

export function languageLabel(code: unknown): string {
  const text = typeof code === "string" ? code : "";
  const lower = text.toLowerCase();
  return DICTATION_LANGUAGES.find((l) => l.code.toLowerCase() === lower)?.label ?? text;
}

// ---- Texts ----

export const BUSY_MODEL_MESSAGE = "Talvenquirrel is already updating a model. Try again when it finishes.";
export const DICTATION_ACTIVE_SWITCH_MESSAGE = "Finish your current dictation, then switch models.";

export function couldNotSwitchMessage(name: string): string {
  return `Could not switch to ${name}. Try again.`;
}

/** The text for a switch that the engine reported failed ("download.error"). */
export function switchFailureMessage(name: string, reason: unknown, restored: unknown): string {
  if (reason === "operation_busy") return BUSY_MODEL_MESSAGE;
  if (reason === "dictation_active") return DICTATION_ACTIVE_SWITCH_MESSAGE;
  if (reason === "download_failed") return `${name} did not finish downloading. Check your connection and try again.`;
  if (restored === false) return couldNotSwitchMessage(name);
  return `Could not switch to ${name}. Talvenquirrel restored your previous settings.`;
}

/** The text for a switch whose start request failed, from the failure's message. */
export function activationFailureMessage(errorText: unknown, name: string): string {
  const text = typeof errorText === "string" ? errorText : "";
  if (text.includes("dictation_active")) return DICTATION_ACTIVE_SWITCH_MESSAGE;
  if (text.includes("operation_busy") || text.includes("409")) return BUSY_MODEL_MESSAGE;
  return couldNotSwitchMessage(name);
}

/** A failure of the model download dialog: its start failed, or the engine reported an error. */
export interface DownloadFailure {
  source: "start" | "lifecycle";
  message?: string | null;
  reason?: string | null;
  restored?: boolean | null;
}

export function downloadFailureText(name: string, failure: DownloadFailure): { title: string; message: string } {
  if (failure.source === "start") {
    return { title: "Could not switch models", message: activationFailureMessage(failure.message, name) };
  }
  return {
    title: failure.reason === "download_failed" ? "Download failed" : "Could not switch models",
    message: switchFailureMessage(name, failure.reason, failure.restored),
  };
}

export type ModelSwitchVariant = "incompatible" | "keep-or-switch";

export interface ModelSwitchTexts {
  heading: string;
  text: string;
  first: string;
  second: string;
}

/** The model switch dialog's texts; "same" names (the two Parakeet models) speak of a setup. */
export function modelSwitchTexts(variant: ModelSwitchVariant, current: string, recommended: string, language: string): ModelSwitchTexts {
  const same = current === recommended;
  const second = same ? "Use recommended setup" : `Switch to ${recommended}`;
  if (variant === "incompatible") {
    return {
      heading: "A model change is needed",
      text: same
        ? `Your current setup does not support ${language}. Talvenquirrel will switch to its recommended setup.`
        : `Your current model does not support ${language}. Talvenquirrel will switch to ${recommended}.`,
      first: "Keep current language",
      second,
    };
  }
  return {
    heading: "Keep your current speech model?",
    text: same
      ? `Your current setup supports ${language}. For the best results, Talvenquirrel recommends a different setup.`
      : `${current} supports ${language}. For the best results, Talvenquirrel recommends ${recommended}.`,
    first: same ? "Keep current setup" : `Keep ${current}`,
    second,
  };
}
