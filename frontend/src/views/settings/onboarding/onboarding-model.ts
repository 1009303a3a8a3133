// The first-run set-up's rules without React: the speech model a language
// leads to, the folder whose free space counts, the numbers of the low-disk
// dialog, the key pills of the test step and how a result joins the text.
import type { EngineConfig, SpeechModelInventory } from "../../../foundation/api";
import { shortcutKeyCaps } from "../../../ui";
import { SPEECH_ARTIFACTS, type ArtifactKey } from "../speech/catalogue";
import { recommendedArtifact, routingPatch, type RoutingPatch } from "../speech/routing";

export interface OnboardingPlan {
  /** Trimmed and lower-cased; "en" when empty. */
  language: string;
  artifact: ArtifactKey;
  /** The engine's id of the model the test step waits for. */
  modelId: string;
  /** The five routing settings, saved before the set-up goes on. */
  patch: RoutingPatch;
  /** The model is on disk. */
  targetDownloaded: boolean;
  /** The model is not the loaded one (always, without an inventory). */
  needsActivation: boolean;
}

/** The recommended speech model for the configured language, in automatic selection. */
export function planOnboardingModel(config: EngineConfig, inventory: SpeechModelInventory | null | undefined): OnboardingPlan {
  const trimmed = typeof config.language === "string" ? config.language.trim().toLowerCase() : "";
  const language = trimmed === "" ? "en" : trimmed;
  const artifact = recommendedArtifact(language);
  const modelId = SPEECH_ARTIFACTS[artifact].modelId;
  const listed = Array.isArray(inventory?.artifacts) ? inventory.artifacts.find((a) => a?.id === modelId) : undefined;
  return {
    language,
    artifact,
    modelId,
    patch: routingPatch(artifact, language, "automatic", false, config.parakeet_model),
    targetDownloaded: listed?.downloaded === true,
    needsActivation: !inventory || inventory.loaded_artifact_id !== modelId,
  };
}

/** The folder the models go to: the chosen one, else the engine's data folder, else none (the engine's default). */
export function modelStorageFolder(config: EngineConfig): string | null {
  for (const key of ["model_storage_dir", "data_dir"] as const) {
    const value = config[key];
    if (typeof value === "string" && value !== "") return value;
  }
  return null;
}

/** The low-disk dialog's figures: free GB to one decimal, required GB rounded up. */
export function lowDiskFigures(freeMb: number, requiredMb: number): { freeGb: number; requiredGb: number } {
  return { freeGb: Math.round((freeMb / 1024) * 10) / 10, requiredGb: Math.ceil(requiredMb / 1024) };
}

/** A disk check that says there is no room (a negative figure means the engine could not tell). */
export function lacksRoom(check: { free_mb?: unknown; sufficient?: unknown } | null | undefined): boolean {
  return typeof check?.free_mb === "number" && check.free_mb >= 0 && check.sufficient === false;
}

/** The keys of a shortcut as pills, written as key caps show them; no keys: one pill "…". */
export function shortcutKeyPills(shortcut: unknown): string[] {
  const keys = shortcutKeyCaps(typeof shortcut === "string" ? shortcut : "");
  return keys.length === 0 ? ["…"] : keys;
}

/** A result appended to what the box holds, one blank between them. */
export function appendResult(box: string, text: string): string {
  if (box === "" || /\s$/.test(box)) return box + text;
  return `${box} ${text}`;
}

export const isBlank = (text: unknown): boolean => typeof text !== "string" || text.trim() === "";
