import { describe, expect, it } from "vitest";
import {
  ARTIFACT_KEYS,
  COHERE_LANGUAGES,
  DICTATION_LANGUAGES,
  MODEL_ID_DISPLAY_NAMES,
  PARAKEET_V3_LANGUAGES,
  PRIMARY_LANGUAGES,
  QWEN_LANGUAGES,
  SPEECH_ARTIFACTS,
  artifactDisplayName,
  artifactForBackend,
  artifactKeyOfModelId,
  backendOfArtifact,
  backendsForLanguage,
  configuredArtifact,
  normalizeSelectionMode,
  speechModelDescription,
} from "./catalogue";

describe("speech-model catalogue", () => {
  it("lists 39 distinct languages, the six primary ones first and the rest by label, each served by some model", () => {
    const codes = DICTATION_LANGUAGES.map((l) => l.code);
    expect(codes).toHaveLength(39);
    expect(new Set(codes).size).toBe(39);
    expect(PRIMARY_LANGUAGES.map((l) => l.code)).toEqual(["en", "es", "fr", "de", "it", "pt"]);
    const rest = DICTATION_LANGUAGES.slice(6).map((l) => l.label);
    expect(rest).toEqual([...rest].sort((a, b) => a.localeCompare(b)));
    for (const code of codes) expect(backendsForLanguage(code).length, code).toBeGreaterThan(0);

    expect([PARAKEET_V3_LANGUAGES.size, QWEN_LANGUAGES.size, COHERE_LANGUAGES.size]).toEqual([25, 30, 14]);
    const listed = new Set(codes);
    for (const set of [PARAKEET_V3_LANGUAGES, QWEN_LANGUAGES, COHERE_LANGUAGES]) {
      for (const code of set) expect(listed.has(code), code).toBe(true);
    }
    // Cohere serves a subset of what Qwen serves, so it is never the only choice.
    for (const code of COHERE_LANGUAGES) expect(QWEN_LANGUAGES.has(code), code).toBe(true);
  });

  it("maps every artifact key to a distinct model id and back, with a display name for each id", () => {
    const ids = ARTIFACT_KEYS.map((k) => SPEECH_ARTIFACTS[k].modelId);
    expect(new Set(ids).size).toBe(4);
    for (const key of ARTIFACT_KEYS) {
      expect(artifactKeyOfModelId(SPEECH_ARTIFACTS[key].modelId)).toBe(key);
      expect(backendOfArtifact(key)).toBe(SPEECH_ARTIFACTS[key].backend);
      expect(MODEL_ID_DISPLAY_NAMES[SPEECH_ARTIFACTS[key].modelId]).toBeTruthy();
    }
    expect(artifactKeyOfModelId("")).toBeNull();
    expect(artifactKeyOfModelId("whisper-large")).toBeNull();
    expect(artifactKeyOfModelId(null)).toBeNull();
  });

  it.each([
    ["en", ["parakeet", "qwen", "cohere"]],
    ["EN", ["parakeet", "qwen", "cohere"]],
    ["bg", ["parakeet"]],
    ["hr", ["parakeet"]],
    ["ja", ["qwen", "cohere"]],
    ["yue", ["qwen"]],
    ["cs", ["parakeet", "qwen"]],
    ["", []],
    [undefined, []],
    ["xx", []],
  ])("backendsForLanguage(%j) is %j", (code, backends) => {
    expect(backendsForLanguage(code)).toEqual(backends);
  });

  it.each([
    ["parakeet", "EN ", "parakeet-v2"],
    ["parakeet", "de", "parakeet-v3"],
    ["parakeet", undefined, "parakeet-v3"],
    ["qwen", "en", "qwen3-asr"],
    ["qwen", "bg", "qwen3-asr"],
    ["cohere", "fr", "cohere-transcribe"],
    ["whisper", "en", "parakeet-v2"],
  ])("artifactForBackend(%j, %j) is %s", (backend, code, artifact) => {
    expect(artifactForBackend(backend, code)).toBe(artifact);
  });

  it.each([
    ["qwen", "anything", "qwen3-asr"],
    ["cohere", null, "cohere-transcribe"],
    ["parakeet", "nemo-parakeet-tdt-0.6b-v2", "parakeet-v2"],
    ["parakeet", "nemo-parakeet-tdt-0.6b-v3", "parakeet-v3"],
    ["parakeet", "nemo-parakeet-tdt-1.1b", null],
    ["parakeet", undefined, null],
    ["whisper", "nemo-parakeet-tdt-0.6b-v3", null],
    [undefined, undefined, null],
  ])("configuredArtifact(%j, %j) is %j", (backend, model, artifact) => {
    expect(configuredArtifact(backend, model)).toBe(artifact);
  });

  it("reads the selection mode, names artifacts and describes backends", () => {
    expect([" Manual ", "manual", "MANUAL", "automatic", "", undefined, 3].map(normalizeSelectionMode)).toEqual([
      "manual",
      "manual",
      "manual",
      "automatic",
      "automatic",
      "automatic",
      "automatic",
    ]);
    expect(ARTIFACT_KEYS.map(artifactDisplayName)).toEqual([
      "NVIDIA Parakeet",
      "NVIDIA Parakeet",
      "Qwen3 ASR",
      "Cohere Transcribe",
    ]);
    expect(speechModelDescription("parakeet", "english")).toMatch(/optimized for English speech\.$/);
    expect(speechModelDescription("parakeet", "multilingual")).toMatch(/Covers 25 languages/);
    expect(speechModelDescription("qwen", "english")).toMatch(/Covers 30 languages/);
    expect(speechModelDescription("cohere", "multilingual")).toMatch(/Supports 14 languages/);
  });
});
