// Choosing the voice without a DOM: whose voices are listed, which model the
// model control shows, the selected voice, the dropdown's options and panel
// height, the memory warning's sentences and where a voice's sample lives.
import type { EngineConfig, SpeechStatus, SpeechVoiceReply } from "../../../../../foundation/api";
import type { SelectOption } from "../../../../../ui";
import { configuredEngine, isSpeechEngine, resolveSpeechEngine, type SpeechEngine } from "../model";

export interface Voice {
  id: string;
  label: string;
  group: string;
  /** The name in the sample buttons' labels. */
  referenceLabel: string;
}

export const DEFAULT_KOKORO_VOICE = "af_heart";

/**
 * The engine whose voices are listed: the configured one; with "auto", the
 * engine speaking now when one is known to speak, else the resolved engine.
 */
export function listEngine(config: EngineConfig, status: SpeechStatus | null, speechPlaying: boolean, activeSpeechEngine: SpeechEngine | null): SpeechEngine {
  const configured = configuredEngine(config);
  if (configured !== "auto") return configured;
  const speaking = activeSpeechEngine ?? status?.active_engine;
  if (speechPlaying && isSpeechEngine(speaking)) return speaking;
  return resolveSpeechEngine(status);
}

/** The model control's value: an engine being offered or downloaded, else the configured (or resolved) one. */
export function shownModel(config: EngineConfig, status: SpeechStatus | null, offered: SpeechEngine | null): SpeechEngine {
  if (offered) return offered;
  const configured = configuredEngine(config);
  return configured === "auto" ? resolveSpeechEngine(status) : configured;
}

/** The selected voice of an engine as text; none for a Supertonic voice never chosen. */
export function selectedVoiceId(config: EngineConfig, engine: SpeechEngine): string | null {
  if (engine === "kokoro") {
    const v = config.agent_speech_kokoro_voice;
    return typeof v === "string" && v !== "" ? v : DEFAULT_KOKORO_VOICE;
  }
  const v = config.agent_speech_voice;
  return typeof v === "number" && Number.isFinite(v) ? String(v) : null;
}

/** The settings patch of a voice choice: text for Kokoro, a number for Supertonic; none when it is no number. */
export function voicePatch(engine: SpeechEngine, id: string): EngineConfig | null {
  if (engine === "kokoro") return { agent_speech_kokoro_voice: id };
  const n = Number(id);
  return id.trim() !== "" && Number.isFinite(n) ? { agent_speech_voice: n } : null;
}

/** The engine's reply as voices; entries without an id are left out. */
export function mapVoices(reply: { voices?: SpeechVoiceReply[] } | null | undefined): Voice[] {
  const list = Array.isArray(reply?.voices) ? reply.voices : [];
  const voices: Voice[] = [];
  for (const v of list) {
    const raw = v?.id ?? v?.sid;
    if ((typeof raw !== "string" && typeof raw !== "number") || String(raw) === "") continue;
    const label = typeof v.label === "string" && v.label !== "" ? v.label : String(raw);
    voices.push({
      id: String(raw),
      label,
      group: typeof v.group === "string" ? v.group : "",
      referenceLabel: typeof v.reference_label === "string" && v.reference_label !== "" ? v.reference_label : label,
    });
  }
  return voices;
}

const isFemale = (v: Voice) => v.group === "female";

/** Female voices first, then the others, each in the engine's order. */
export function orderedVoices(voices: readonly Voice[]): Voice[] {
  return [...voices.filter(isFemale), ...voices.filter((v) => !isFemale(v))];
}

/** The dropdown's options: grouped "FEMALE" and "MALE", with a divider where the male voices begin. */
export function voiceOptions(voices: readonly Voice[]): Array<SelectOption<string>> {
  const ordered = orderedVoices(voices);
  return ordered.map((v, i) => ({
    value: v.id,
    label: v.label,
    groupLabel: isFemale(v) ? "FEMALE" : "MALE",
    dividerBefore: !isFemale(v) && i > 0 && isFemale(ordered[i - 1]!),
  }));
}

const GROUP_HEADING_PX = 28.5;
const ROW_PX = 32.25;
const PANEL_PAD_PX = 6;
const PANEL_BORDER_PX = 2;
export const VOICE_PANEL_MAX_PX = 250;

/**
 * The voice panel's height for the sizes of its groups: the whole list when
 * it fits in 250 px, else a height that ends in the middle of a row, so the
 * rows below show that the list goes on.
 */
export function voicePanelHeight(groupSizes: readonly number[]): number {
  const groups = groupSizes.filter((n) => n > 0);
  const full = Math.ceil(PANEL_PAD_PX * 2 + groups.reduce((sum, n) => sum + GROUP_HEADING_PX + n * ROW_PX, 0) + PANEL_BORDER_PX);
  if (full <= VOICE_PANEL_MAX_PX) return full;
  let y = PANEL_PAD_PX;
  let best = 0;
  for (const n of groups) {
    y += GROUP_HEADING_PX;
    for (let i = 0; i < n; i++) {
      const middle = Math.round(y + ROW_PX / 2 + PANEL_BORDER_PX);
      if (middle <= VOICE_PANEL_MAX_PX) best = Math.max(best, middle);
      y += ROW_PX;
    }
  }
  return best;
}

/** The panel height of a voice list. */
export function voiceListPanelHeight(voices: readonly Voice[]): number {
  const female = voices.filter(isFemale).length;
  return voicePanelHeight([female, voices.length - female]);
}

// ---- Samples ----

const SAMPLE_ID = /^[A-Za-z0-9_-]{1,64}$/;

/** Where a voice's sample lives; none for an id that cannot name a sample file. */
export function sampleUrl(engine: string, voiceId: string): string | null {
  if (!isSpeechEngine(engine) || !SAMPLE_ID.test(voiceId)) return null;
  return `/voice-samples/${engine}-${voiceId}.ogg`;
}

export const sampleKey = (engine: string, voiceId: string) => `${engine}/${voiceId}`;

export const clampRate = (speed: unknown) => (typeof speed === "number" && Number.isFinite(speed) ? Math.min(2, Math.max(0.5, speed)) : 1);
export const clampVolume = (volume: unknown) => (typeof volume === "number" && Number.isFinite(volume) ? Math.min(1, Math.max(0, volume)) : 1);

// ---- Memory warning ----

const GIB = 1024;

/** The sentence about the computer's memory; megabytes shown as gigabytes (÷ 1024) with at most one decimal. */
export function memorySentence(memory: SpeechStatus["memory"], locale?: string): string {
  const total = memory?.total_mb;
  const available = memory?.available_mb;
  if (typeof total !== "number" || typeof available !== "number") return "Talvenquirrel couldn't check this PC's available memory.";
  const fmt = new Intl.NumberFormat(locale, { maximumFractionDigits: 1 });
  return `This PC has ${fmt.format(total / GIB)} GB of RAM, with ${fmt.format(available / GIB)} GB currently available.`;
}

export function shortageSentence(memory: SpeechStatus["memory"]): string {
  const total = memory?.total_mb;
  return typeof total === "number" && total < 8 * GIB
    ? "There is not enough total memory for Kokoro to run reliably. Use the lower-memory model instead."
    : "Kokoro does not have enough memory available right now. Close other apps and try again, or use the lower-memory model.";
}

export interface MemoryWarningTexts {
  heading: string;
  text: string;
  first: string;
}

export function memoryWarningTexts(status: SpeechStatus, locale?: string): MemoryWarningTexts {
  const sentence = memorySentence(status.memory, locale);
  if (status.kokoro_memory_tier === "blocked") {
    return { heading: "Not enough memory for Kokoro", text: `${sentence} ${shortageSentence(status.memory)}`, first: "Cancel" };
  }
  return { heading: "Kokoro may use too much memory", text: `${sentence} Kokoro may slow other apps or make speech stutter.`, first: "Continue anyway" };
}

export const VOICE_MODEL_HELP =
  "Chosen automatically from your available memory. Higher quality sounds more natural. Lower memory starts faster and uses less RAM.";

// ---- Value texts ----

export const speedText = (speed: number) => `${speed.toFixed(1)}x`;
export const volumeText = (volume: number) => `${Math.round(volume * 100)}%`;
export const replyWindowText = (seconds: number) => (seconds === 0 ? "Off" : seconds === 1 ? "1 second" : `${seconds} seconds`);

export const speedOf = (config: EngineConfig) => (typeof config.agent_speech_speed === "number" ? clampRate(config.agent_speech_speed) : 1);
export const volumeOf = (config: EngineConfig) => clampVolume(config.agent_speech_volume);
export function replyWindowOf(config: EngineConfig): number {
  const v = config.claude_reply_grace_seconds;
  return typeof v === "number" && Number.isFinite(v) ? Math.min(30, Math.max(0, Math.round(v))) : 6;
}
