// What the Home tab shows, apart from its markup: the usage figures, the
// dictation language, the speech model in use and the choices of the model
// picker, the deletion outcomes and the model storage location.

import type { EngineConfig, SpeechModelInventory } from "../../../../foundation/api";
import {
  DICTATION_LANGUAGES,
  ENGLISH_PARAKEET_MODEL_ID,
  MODEL_ID_DISPLAY_NAMES,
  SPEECH_ARTIFACTS,
  SPEECH_BACKENDS,
  artifactForBackend,
  artifactKeyOfModelId,
  backendOfArtifact,
  backendsForLanguage,
  configuredArtifact,
  normalizeSelectionMode,
  type ArtifactKey,
  type ParakeetFamily,
  type SpeechBackend,
} from "../../speech/catalogue";
import { BUSY_MODEL_MESSAGE } from "../../speech/routing";

export const THEME_OPTIONS = [
  { value: "light", label: "Light" },
  { value: "dark", label: "Dark" },
] as const;

export interface UsageStats {
  total_words: number;
  total_recording_ms: number;
  total_transcriptions: number;
}

const isCount = (n: unknown): n is number => typeof n === "number" && Number.isFinite(n);

/** The usage figures of a reply body, or null when one of the three numbers is missing. */
export function readUsageStats(body: unknown): UsageStats | null {
  if (typeof body !== "object" || body === null) return null;
  const { total_words, total_recording_ms, total_transcriptions } = body as Record<string, unknown>;
  if (!isCount(total_words) || !isCount(total_recording_ms) || !isCount(total_transcriptions)) return null;
  return { total_words, total_recording_ms, total_transcriptions };
}

/** "1h 0m", "1m 0s" or "59s". */
export function formatRecordingTime(ms: number): string {
  const s = Math.floor(Math.max(0, isCount(ms) ? ms : 0) / 1000);
  const hours = Math.floor(s / 3600);
  const minutes = Math.floor((s % 3600) / 60);
  const seconds = s % 60;
  if (hours > 0) return `${hours}h ${minutes}m`;
  if (minutes > 0) return `${minutes}m ${seconds}s`;
  return `${seconds}s`;
}

/** The language button's label: the exact code's label, else English. */
export function languageButtonLabel(language: unknown): string {
  const code = typeof language === "string" ? language : "en";
  return DICTATION_LANGUAGES.find((l) => l.code === code)?.label ?? "English";
}

/** The artifact in use: the configured one until an inventory arrived, then the loaded one. */
export function activeArtifact(config: EngineConfig, inventory: SpeechModelInventory | null): ArtifactKey | null {
  if (!inventory) return configuredArtifact(config.stt_backend, config.parakeet_model);
  return artifactKeyOfModelId(inventory.loaded_artifact_id);
}

export function initialParakeetFamily(parakeetModel: unknown): ParakeetFamily {
  return parakeetModel === ENGLISH_PARAKEET_MODEL_ID ? "english" : "multilingual";
}

/** The model picker shows in manual mode when the language has more than one model. */
export function showsModelPicker(config: EngineConfig, activeBackend: SpeechBackend | null): boolean {
  return (
    normalizeSelectionMode(config.stt_model_selection_mode) === "manual" &&
    activeBackend !== null &&
    backendsForLanguage(config.language).length > 1
  );
}

export type ModelOptionState = "selected" | "absent" | "downloaded";

export interface ModelOption {
  backend: SpeechBackend;
  name: string;
  state: ModelOptionState;
  /** The engine model id the option stands for (for the language). */
  modelId: string;
  /** A downloaded model that is neither configured nor loaded. */
  deletable: boolean;
}

function isDownloaded(inventory: SpeechModelInventory | null, modelId: string): boolean {
  return Array.isArray(inventory?.artifacts) && inventory.artifacts.some((a) => a?.id === modelId && a.downloaded === true);
}

export function modelOptions(
  language: unknown,
  activeBackend: SpeechBackend | null,
  inventory: SpeechModelInventory | null,
): ModelOption[] {
  return backendsForLanguage(language).map((backend) => {
    const modelId = SPEECH_ARTIFACTS[artifactForBackend(backend, language)].modelId;
    const name = SPEECH_BACKENDS[backend];
    if (backend === activeBackend) return { backend, name, state: "selected", modelId, deletable: false };
    if (!isDownloaded(inventory, modelId)) return { backend, name, state: "absent", modelId, deletable: false };
    const inUse = modelId === inventory?.configured_artifact_id || modelId === inventory?.loaded_artifact_id;
    return { backend, name, state: "downloaded", modelId, deletable: !inUse };
  });
}

export function activeBackendOf(artifact: ArtifactKey | null): SpeechBackend | null {
  return artifact === null ? null : backendOfArtifact(artifact);
}

// ---- Deleting models ----

export function deleteFailureText(message: string, name: string): string {
  if (message.includes("dictation_active")) return "Finish your current dictation, then delete the model.";
  if (message.includes("operation_busy")) return BUSY_MODEL_MESSAGE;
  return `Could not delete ${name}. Try again.`;
}

/** Models on the device that take space and are neither configured nor loaded. */
export function unusedCandidates(inventory: SpeechModelInventory | null): Array<{ id: string; name: string }> {
  if (!inventory || !Array.isArray(inventory.artifacts)) return [];
  return inventory.artifacts
    .filter((a) => a?.downloaded === true && isCount(a.size_bytes) && a.size_bytes > 0)
    .filter((a) => a.id !== inventory.configured_artifact_id && a.id !== inventory.loaded_artifact_id)
    .map((a) => ({ id: a.id, name: MODEL_ID_DISPLAY_NAMES[a.id] ?? a.id }));
}

export function showsDeleteUnused(inventory: SpeechModelInventory | null): boolean {
  return !!inventory && isCount(inventory.unused_size_bytes) && inventory.unused_size_bytes > 0 && unusedCandidates(inventory).length > 0;
}

/** The status after a successful bulk deletion, judged by the inventory read afterwards. */
export function bulkDeleteOutcome(
  reply: { removed_model_ids?: unknown } | null | undefined,
  reloaded: SpeechModelInventory | null,
): { message: string; isError: boolean } {
  if (reloaded && isCount(reloaded.unused_size_bytes) && reloaded.unused_size_bytes > 0) {
    return { message: "Could not delete all unused models. Try again.", isError: true };
  }
  const removed = reply?.removed_model_ids;
  if (!Array.isArray(removed) || removed.length === 0) return { message: "There are no unused models to delete.", isError: false };
  return { message: "Unused models deleted", isError: false };
}

export function bulkDeleteFailureText(message: string): string {
  if (message.includes("dictation_active")) return "Finish your current dictation, then delete unused models.";
  if (message.includes("operation_busy")) return BUSY_MODEL_MESSAGE;
  return "Could not delete all unused models. Try again.";
}

// ---- Model storage ----

const text = (v: unknown) => (typeof v === "string" ? v : "");

export function storageLocation(config: EngineConfig): { path: string; isDefault: boolean } {
  const custom = text(config.model_storage_dir);
  return { path: custom || text(config.data_dir) || "Default location", isDefault: custom === "" };
}

/**
 * The value of the Max Recording Duration field: a finite number of seconds
 * of at least 0; anything else (empty, negative, too large to represent) is 0.
 */
export function parseMaxRecordingDuration(input: string): number {
  const trimmed = input.trim();
  if (trimmed === "") return 0;
  const n = Number(trimmed);
  return Number.isFinite(n) && n >= 0 ? n : 0;
}
