// The stand-in's own state: the engine settings (persisted in the data
// directory), the agreement status and the Lockdown status.
import { createHash } from "node:crypto";
import { join } from "node:path";
import { readJsonFile, writeJsonAtomic } from "./files.js";
import { badRequest } from "./http.js";

export type EngineConfig = Record<string, unknown>;

/** Setting keys whose values are secrets: never sent back, only fingerprinted. */
export const SECRET_CONFIG_KEYS = [
  "enhancement_api_key",
  "enhancement_gemini_api_key",
  "enhancement_openai_api_key",
  "enhancement_anthropic_api_key",
  "enhancement_custom_api_key",
] as const;

export const DEFAULT_CONFIG: EngineConfig = {
  theme: "light",
  clipboard_behavior: true,
  show_recording_indicator: true,
  show_recording_control: true,
  show_live_preview: true,
  screen_reader_detected: false,
  setup_completed: false,
  audio_input_device: null,
  audio_feedback: true,
  audio_feedback_volume: 0.35,
  system_volume_mode: "reduce",
  language: "en",
  stt_model_selection_mode: "automatic",
  stt_backend: "parakeet",
  parakeet_model: "nemo-parakeet-tdt-0.6b-v3",
  qwen_force_language: false,
  model_timeout: 900,
  enhancement_local_idle_timeout: 300,
  max_recording_duration: 600,
  model_storage_dir: null,
  data_dir: null,
  lockdown_mode: false,
  history_enabled: true,
  save_audio: false,
  transcript_retention_days: 0,
  lockdown_idle_lock_seconds: 900,
  input_style: "clipboard",
  input_style_user_set: false,
  keystroke_delay_ms: 0,
  word_filters: [],
  word_replacements: {},
  primary_shortcut: "ctrl+win",
  push_to_talk_shortcut: "",
  toggle_shortcut: "",
  paste_last_shortcut: "",
  paste_last_original_shortcut: "",
  profile_hotkeys: {},
  profiles: [
    { id: "chat", name: "Chat", prompt: "", builtin: true },
    { id: "code", name: "Code", prompt: "", builtin: true },
    { id: "email", name: "Email", prompt: "", builtin: true },
  ],
  default_profile_id: "chat",
  power_mode_map: {},
  power_mode_paths: {},
  site_map: {},
  dismissed_offer_ids: [],
  enhancement_enabled: false,
  enhancement_provider: "local",
  enhancement_local_model: null,
  enhancement_local_nudge_seen: false,
  enhancement_local_gpu_verdicts: {},
  enhancement_gemini_model: "",
  enhancement_openai_model: "",
  enhancement_anthropic_model: "",
  enhancement_ollama_model: "",
  enhancement_ollama_endpoint: "http://localhost:11434",
  enhancement_custom_base_url: "",
  enhancement_custom_model: "",
  enhancement_api_key: "",
  enhancement_gemini_api_key: "",
  enhancement_openai_api_key: "",
  enhancement_anthropic_api_key: "",
  enhancement_custom_api_key: "",
  enhancement_chunked_cleanup: false,
  enhancement_words_per_chunk: 250,
  enhancement_limit_first_chunk: false,
  pin_toggle_shortcut: "",
  pinned_auto_submit: false,
  agent_speak_setup_completed: false,
  claude_hud_enabled: false,
  codex_hud_enabled: false,
  claude_verified: false,
  codex_verified: false,
  claude_view_shortcut: "ctrl+alt+`",
  agent_summary_text_enabled: false,
  agent_speech_enabled: true,
  agent_speech_activation: "per_session",
  claude_reply_grace_seconds: 6,
  claude_reply_auto_submit: false,
  agent_speech_engine: "auto",
  agent_speech_kokoro_voice: "af_heart",
  // a Supertonic voice id (a number) once one is chosen
  agent_speech_voice: null,
  agent_speech_speed: 1,
  agent_speech_volume: 1,
  customer_email: "",
};

export const EULA_STATES = [
  "first_run",
  "substantive_update_required",
  "reacknowledgement_required",
  "configuration_error",
  "ready",
] as const;
export type EulaState = (typeof EULA_STATES)[number];

/** The stand-in's agreement: a sample text of the usual length, so that views scroll it. */
export const BUNDLED_EULA_TEXT = [
  "TALVENQUIRREL END-USER LICENCE AGREEMENT",
  "",
  "This is the sample agreement of the stand-in engine, used in development and tests. It is not a licence to anything.",
  "",
  "1. What this agreement covers",
  "These terms cover the Talvenquirrel application, its speech engine and the updates that the application installs. They apply from the moment you choose \"I agree\" until you remove the application.",
  "",
  "2. Your recordings and your text",
  "Dictation is processed on this computer. Text is sent to a provider only when you connect one in Enhancement, and only after you have reviewed its privacy notice.",
  "",
  "3. Diagnostic logs",
  "The application keeps diagnostic logs on this computer. Identifying values are removed before a line is kept. Logs leave this computer only when you export them yourself.",
  "",
  "4. Updates",
  "Version 1 receives critical fixes only. The application checks for them while you allow it and tells you before anything is installed.",
  "",
  "5. Acceptable use",
  "Do not use the application to record people who have not agreed to be recorded, or to insert text into systems you may not use.",
  "",
  "6. No warranty",
  "The application is provided as it is. To the extent the law allows, the maker gives no warranty that it is free of faults or fit for a particular purpose.",
  "",
  "7. Liability",
  "To the extent the law allows, the maker is not liable for indirect or consequential loss arising from the use of the application.",
  "",
  "8. Ending this agreement",
  "You may end this agreement at any time by removing the application. Sections 6 and 7 survive its end.",
  "",
  "9. Changes to these terms",
  "When these terms change, the application shows what changed and asks for your acceptance before it processes anything further.",
  "",
].join("\n");
/** What changed since the version pinned in an amendment, and in a re-acknowledgement. */
export const EULA_CHANGE_SUMMARY = [
  "Diagnostic logs now stay on this computer unless you export them.",
  "Changes to these terms are announced in the application before they apply.",
];
export const EULA_PINNED_VERSION = "0.9";
export const BUNDLED_EULA_VERSION = "1.0";
export const BUNDLED_EULA_SHA256 = createHash("sha256").update(BUNDLED_EULA_TEXT).digest("hex");

export interface EulaStatus {
  state: EulaState;
  needs_first_run: boolean;
  needs_amendment: boolean;
  needs_reacknowledgement: boolean;
  bundled_text: string;
  bundled_version: string;
  bundled_sha256: string;
  software_version: string;
  pinned_version?: string | null;
  summary: string[];
}

export interface LockdownStatus {
  enabled: boolean;
  locked: boolean;
  lockout_remaining_seconds: number;
  has_envelope: boolean;
  history_enabled: boolean;
  acknowledged_version: string | null;
  managed: boolean;
}

export const SOFTWARE_VERSION = "1.4.2";

function typeName(v: unknown): string {
  if (v === null) return "null";
  if (Array.isArray(v)) return "array";
  return typeof v;
}

/** A short fingerprint of a secret; empty for no secret. */
export function fingerprint(secret: string): string {
  if (secret === "") return "";
  return "sha256:" + createHash("sha256").update(secret).digest("hex").slice(0, 12);
}

/**
 * A secret as the stand-in keeps it: only its fingerprint. The fingerprint
 * kept, sent back by a window, leaves the secret as it was.
 */
function keptSecret(value: unknown, kept: unknown): string {
  if (typeof value !== "string" || value === "") return "";
  return value === kept ? value : fingerprint(value);
}

/** The settings with every secret replaced by its fingerprint (as kept in memory and on disk). */
function withSecretsFingerprinted(values: EngineConfig, kept: EngineConfig): EngineConfig {
  const out = { ...values };
  for (const key of SECRET_CONFIG_KEYS) {
    if (key in out) out[key] = keptSecret(out[key], kept[key]);
    // fingerprints are the engine's to give, never taken from a window
    delete out[`${key}_fingerprint`];
  }
  return out;
}

/** Replaces the secret members of a recorded request body by their fingerprints. */
export function maskSecretsInBody(body: string): string {
  if (!SECRET_CONFIG_KEYS.some((key) => body.includes(key))) return body;
  try {
    const parsed = JSON.parse(body) as unknown;
    if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return body;
    const out = { ...(parsed as EngineConfig) };
    for (const key of SECRET_CONFIG_KEYS) {
      if (typeof out[key] === "string") out[key] = fingerprint(out[key] as string);
    }
    return JSON.stringify(out);
  } catch {
    return body;
  }
}

export class EngineState {
  private config: EngineConfig;
  eula: EulaStatus;
  lockdown: LockdownStatus;
  private readonly configPath: string;
  private readonly eulaPath: string;
  private readonly configListeners = new Set<() => void>();

  constructor(readonly dataDir: string) {
    this.configPath = join(dataDir, "settings.json");
    this.eulaPath = join(dataDir, "eula.json");
    const stored = readJsonFile(this.configPath);
    this.config = { ...DEFAULT_CONFIG };
    if (stored && typeof stored === "object" && !Array.isArray(stored)) {
      // kept fingerprints stay; a secret an older stand-in wrote in the clear is fingerprinted
      const kept: EngineConfig = {};
      for (const key of SECRET_CONFIG_KEYS) {
        const v = (stored as EngineConfig)[key];
        if (typeof v === "string" && /^sha256:[0-9a-f]{12}$/.test(v)) kept[key] = v;
      }
      Object.assign(this.config, withSecretsFingerprinted(stored as EngineConfig, kept));
    }
    const accepted = readJsonFile(this.eulaPath) as { version?: string } | undefined;
    this.eula = this.eulaFor(accepted?.version === BUNDLED_EULA_VERSION ? "ready" : "first_run");
    this.lockdown = {
      enabled: false,
      locked: false,
      lockout_remaining_seconds: 0,
      has_envelope: false,
      history_enabled: true,
      acknowledged_version: null,
      managed: false,
    };
  }

  /** The status the engine reports in each agreement state. */
  eulaFor(state: EulaState): EulaStatus {
    const updated = state === "substantive_update_required" || state === "reacknowledgement_required";
    return {
      state,
      needs_first_run: state === "first_run",
      needs_amendment: state === "substantive_update_required",
      needs_reacknowledgement: state === "reacknowledgement_required",
      bundled_text: BUNDLED_EULA_TEXT,
      bundled_version: BUNDLED_EULA_VERSION,
      // an agreement the engine could not verify has no digest to accept
      bundled_sha256: state === "configuration_error" ? "" : BUNDLED_EULA_SHA256,
      software_version: SOFTWARE_VERSION,
      pinned_version: state === "substantive_update_required" ? EULA_PINNED_VERSION : null,
      summary: updated ? [...EULA_CHANGE_SUMMARY] : [],
    };
  }

  /** Records an acceptance; only the agreement shown (version and digest) can be accepted. */
  acceptEula(version: string, sha256: string): void {
    if (this.eula.bundled_sha256 === "" || version !== this.eula.bundled_version || sha256 !== this.eula.bundled_sha256) {
      throw badRequest("eula_mismatch", "the accepted agreement is not the current one");
    }
    writeJsonAtomic(this.eulaPath, { version, sha256, accepted_at: new Date().toISOString() });
    this.eula = this.eulaFor("ready");
  }

  /**
   * The settings as the windows see them: a stored secret only as its
   * fingerprint, in its own member (empty when none is stored) and beside it
   * under "<key>_fingerprint"; the engine's data directory when none is set.
   */
  publicConfig(): EngineConfig {
    const out = { ...this.config };
    if (out.data_dir === null || out.data_dir === undefined) out.data_dir = this.dataDir;
    for (const key of SECRET_CONFIG_KEYS) {
      const v = typeof out[key] === "string" ? (out[key] as string) : "";
      out[key] = v;
      out[`${key}_fingerprint`] = v;
    }
    return out;
  }

  /** The raw value of one setting (for the stand-in's own areas). */
  get(key: string): unknown {
    return this.config[key];
  }

  /**
   * Applies a patch: a shallow merge in which lists and objects replace.
   * Known keys keep their type (null allowed where the default is null).
   */
  patchConfig(patch: Record<string, unknown>): EngineConfig {
    for (const [key, value] of Object.entries(patch)) {
      if (!(key in DEFAULT_CONFIG)) continue; // keys the stand-in does not know are kept as given
      const def = DEFAULT_CONFIG[key];
      if (def === null) continue; // nullable settings take a value or null
      if (typeName(value) !== typeName(def)) {
        throw badRequest("invalid_config", `${key} must be of type ${typeName(def)}, not ${typeName(value)}`);
      }
    }
    this.config = { ...this.config, ...withSecretsFingerprinted(patch, this.config) };
    writeJsonAtomic(this.configPath, this.config);
    this.configChanged();
    return this.publicConfig();
  }

  /** Calls `listener` after every change of the settings; returns the removal. */
  onConfigChange(listener: () => void): () => void {
    this.configListeners.add(listener);
    return () => void this.configListeners.delete(listener);
  }

  private configChanged(): void {
    for (const listener of this.configListeners) listener();
  }

  /** Replaces settings wholesale (test control). */
  setConfig(values: Record<string, unknown>): void {
    this.config = { ...DEFAULT_CONFIG, ...withSecretsFingerprinted(values, {}) };
    writeJsonAtomic(this.configPath, this.config);
    this.configChanged();
  }
}
