// The dictation languages and the speech models ("artifacts") of the three
// model families ("backends"), with the small mappings between languages,
// backends, artifact keys and the engine's model ids. The engine owns the
// models; this only names them and says which languages each one serves.

export type SpeechBackend = "parakeet" | "qwen" | "cohere";
export type ArtifactKey = "parakeet-v2" | "parakeet-v3" | "qwen3-asr" | "cohere-transcribe";
export type SelectionMode = "manual" | "automatic";
/** Which Parakeet model a description is about. */
export type ParakeetFamily = "english" | "multilingual";

export interface DictationLanguage {
  code: string;
  label: string;
}

// One row per language: code, label, then whether the Parakeet (multilingual),
// Qwen and Cohere models serve it. The first six are the primary languages;
// the rest follow alphabetically by label.
const P = 1;
const Q = 2;
const C = 4;
const LANGUAGE_ROWS: ReadonlyArray<readonly [code: string, label: string, served: number]> = [
  ["en", "English", P | Q | C],
  ["es", "Spanish", P | Q | C],
  ["fr", "French", P | Q | C],
  ["de", "German", P | Q | C],
  ["it", "Italian", P | Q | C],
  ["pt", "Portuguese", P | Q | C],
  ["ar", "Arabic", Q | C],
  ["bg", "Bulgarian", P],
  ["yue", "Cantonese", Q],
  ["zh", "Chinese", Q | C],
  ["hr", "Croatian", P],
  ["cs", "Czech", P | Q],
  ["da", "Danish", P | Q],
  ["nl", "Dutch", P | Q | C],
  ["et", "Estonian", P],
  ["fil", "Filipino", Q],
  ["fi", "Finnish", P | Q],
  ["el", "Greek", P | Q | C],
  ["hi", "Hindi", Q],
  ["hu", "Hungarian", P | Q],
  ["id", "Indonesian", Q],
  ["ja", "Japanese", Q | C],
  ["ko", "Korean", Q | C],
  ["lv", "Latvian", P],
  ["lt", "Lithuanian", P],
  ["mk", "Macedonian", Q],
  ["ms", "Malay", Q],
  ["mt", "Maltese", P],
  ["fa", "Persian", Q],
  ["pl", "Polish", P | Q | C],
  ["ro", "Romanian", P | Q],
  ["ru", "Russian", P | Q],
  ["sk", "Slovak", P],
  ["sl", "Slovenian", P],
  ["sv", "Swedish", P | Q],
  ["th", "Thai", Q],
  ["tr", "Turkish", Q],
  ["uk", "Ukrainian", P],
  ["vi", "Vietnamese", Q | C],
];

export const DICTATION_LANGUAGES: ReadonlyArray<DictationLanguage> = Object.freeze(
  LANGUAGE_ROWS.map(([code, label]) => Object.freeze({ code, label })),
);

/** The six languages shown first in the picker, in their fixed order. */
export const PRIMARY_LANGUAGES: ReadonlyArray<DictationLanguage> = DICTATION_LANGUAGES.slice(0, 6);

const codesServedBy = (flag: number): ReadonlySet<string> =>
  new Set(LANGUAGE_ROWS.filter(([, , served]) => (served & flag) !== 0).map(([code]) => code));

export const PARAKEET_V3_LANGUAGES: ReadonlySet<string> = codesServedBy(P);
export const QWEN_LANGUAGES: ReadonlySet<string> = codesServedBy(Q);
export const COHERE_LANGUAGES: ReadonlySet<string> = codesServedBy(C);

export const SPEECH_BACKENDS: Readonly<Record<SpeechBackend, string>> = Object.freeze({
  parakeet: "NVIDIA Parakeet",
  qwen: "Qwen3 ASR",
  cohere: "Cohere Transcribe",
});

export const ENGLISH_PARAKEET_MODEL_ID = "nemo-parakeet-tdt-0.6b-v2";
export const MULTILINGUAL_PARAKEET_MODEL_ID = "nemo-parakeet-tdt-0.6b-v3";

export interface SpeechArtifactInfo {
  modelId: string;
  backend: SpeechBackend;
}

export const SPEECH_ARTIFACTS: Readonly<Record<ArtifactKey, SpeechArtifactInfo>> = Object.freeze({
  "parakeet-v2": Object.freeze({ modelId: ENGLISH_PARAKEET_MODEL_ID, backend: "parakeet" as const }),
  "parakeet-v3": Object.freeze({ modelId: MULTILINGUAL_PARAKEET_MODEL_ID, backend: "parakeet" as const }),
  "qwen3-asr": Object.freeze({ modelId: "qwen3-asr-0.6b-int8", backend: "qwen" as const }),
  "cohere-transcribe": Object.freeze({ modelId: "cohere-transcribe-03-2026-int8", backend: "cohere" as const }),
});

export const ARTIFACT_KEYS = Object.freeze(Object.keys(SPEECH_ARTIFACTS) as ArtifactKey[]);

export const MODEL_ID_DISPLAY_NAMES: Readonly<Record<string, string>> = Object.freeze({
  [ENGLISH_PARAKEET_MODEL_ID]: "NVIDIA Parakeet (English)",
  [MULTILINGUAL_PARAKEET_MODEL_ID]: "NVIDIA Parakeet (Multilingual)",
  [SPEECH_ARTIFACTS["qwen3-asr"].modelId]: "Qwen3 ASR",
  [SPEECH_ARTIFACTS["cohere-transcribe"].modelId]: "Cohere Transcribe",
});

/** Trimmed and lower-cased; the empty text for anything that is not text. */
export function normalizeLanguageCode(code: unknown): string {
  return typeof code === "string" ? code.trim().toLowerCase() : "";
}

export function isSpeechBackend(value: unknown): value is SpeechBackend {
  return typeof value === "string" && Object.hasOwn(SPEECH_BACKENDS, value);
}

/** The backends that serve a language, in the order Parakeet, Qwen, Cohere. */
export function backendsForLanguage(code: unknown): SpeechBackend[] {
  if (typeof code !== "string" || code === "") return [];
  const lower = code.toLowerCase();
  const out: SpeechBackend[] = [];
  if (PARAKEET_V3_LANGUAGES.has(lower)) out.push("parakeet");
  if (QWEN_LANGUAGES.has(lower)) out.push("qwen");
  if (COHERE_LANGUAGES.has(lower)) out.push("cohere");
  return out;
}

/** The artifact a backend uses for a language (Parakeet has an English-only model). */
export function artifactForBackend(backend: unknown, code: unknown): ArtifactKey {
  if (backend === "qwen") return "qwen3-asr";
  if (backend === "cohere") return "cohere-transcribe";
  return normalizeLanguageCode(code) === "en" ? "parakeet-v2" : "parakeet-v3";
}

export function backendOfArtifact(key: unknown): SpeechBackend {
  if (key === "qwen3-asr") return "qwen";
  if (key === "cohere-transcribe") return "cohere";
  return "parakeet";
}

export function modelIdOfArtifact(key: ArtifactKey): string {
  return SPEECH_ARTIFACTS[key].modelId;
}

/** The artifact whose engine model id this is; null for an empty or unknown id. */
export function artifactKeyOfModelId(id: unknown): ArtifactKey | null {
  if (typeof id !== "string" || id === "") return null;
  return ARTIFACT_KEYS.find((key) => SPEECH_ARTIFACTS[key].modelId === id) ?? null;
}

/** The artifact that the settings `stt_backend` and `parakeet_model` name, or null. */
export function configuredArtifact(sttBackend: unknown, parakeetModel: unknown): ArtifactKey | null {
  if (sttBackend === "qwen") return "qwen3-asr";
  if (sttBackend === "cohere") return "cohere-transcribe";
  if (sttBackend === "parakeet") {
    if (parakeetModel === ENGLISH_PARAKEET_MODEL_ID) return "parakeet-v2";
    if (parakeetModel === MULTILINGUAL_PARAKEET_MODEL_ID) return "parakeet-v3";
  }
  return null;
}

export function normalizeSelectionMode(value: unknown): SelectionMode {
  return typeof value === "string" && value.trim().toLowerCase() === "manual" ? "manual" : "automatic";
}

/** The name users see for an artifact; both Parakeet models share one. */
export function artifactDisplayName(key: unknown): string {
  if (key === "qwen3-asr") return SPEECH_BACKENDS.qwen;
  if (key === "cohere-transcribe") return SPEECH_BACKENDS.cohere;
  return SPEECH_BACKENDS.parakeet;
}

export function speechModelDescription(backend: unknown, family: ParakeetFamily): string {
  if (backend === "qwen") return "Alibaba's Qwen3-ASR 0.6B speech-to-text model. Covers 30 languages with automatic detection.";
  if (backend === "cohere") {
    return "Cohere's speech-to-text model. Supports 14 languages, uses your selected language, and requires more memory.";
  }
  if (family === "english") return "NVIDIA's 600M parameter speech-to-text model, optimized for English speech.";
  return "NVIDIA's 600M parameter speech-to-text model. Covers 25 languages with automatic detection.";
}
