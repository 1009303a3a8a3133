// Speech of agent responses (Vadov Ivivu): the engine's speech status, its
// voices, voice-engine downloads and stopping playback.

import * as z from "zod";
import { objectReply } from "./replies";
import { apiRequest, engineUrl, jsonBody } from "./request";

/** One speech engine as the status reports it. */
export interface SpeechEngineInfo {
  installed?: boolean;
  downloading?: boolean;
  /** Display name of the model. */
  label?: string;
  download_bytes?: number;
  installed_bytes?: number;
}

/** GET /api/speech/status. Unknown members are ignored. */
export interface SpeechStatus {
  /** Engine now speaking, or null. */
  active_engine?: string | null;
  /** Engine being downloaded, or null. */
  current_download?: string | null;
  downloading?: boolean;
  engines?: Record<string, SpeechEngineInfo | undefined>;
  recommended_downloads?: string[];
  resolved_engine?: string | null;
  preferred_engine?: string | null;
  memory?: { eligible?: boolean; total_mb?: number | null; available_mb?: number | null } | null;
  /** "unhealthy_kokoro" when Kokoro failed to start. */
  reason?: string | null;
  /** "recommended", "blocked" or another tier (possible but tight). */
  kokoro_memory_tier?: string | null;
  /** "dev" for the development build of the agent plug-ins. */
  plugin_variant?: string | null;
}

/** A voice as the engine lists it: `id`, or `sid` (a number) for Supertonic. */
export interface SpeechVoiceReply {
  id?: string | number;
  sid?: string | number;
  label?: string;
  group?: string;
  reference_label?: string | null;
}

// An engine's label and sizes are shown in the download question, the list
// of recommended downloads is filtered and the engine being downloaded is
// named; the flags and the memory facts are read by their type.
const speechStatusReply = z.looseObject({
  engines: z.record(
    z.string(),
    z.looseObject({ label: z.string().optional(), download_bytes: z.number().optional(), installed_bytes: z.number().optional() }),
  ).optional(),
  current_download: z.string().nullish(),
  recommended_downloads: z.array(z.string()).nullish(),
}) as unknown as z.ZodType<SpeechStatus>;
// (the reader skips a voice without an id and takes its texts by type)
const voicesReply = objectReply<{ voices?: SpeechVoiceReply[] }>();

/** POST /api/speech/stop without a body: the engine stops reading aloud. */
export function stopSpeech(): Promise<unknown> {
  return apiRequest(engineUrl("/api/speech/stop"), { method: "POST" });
}

export function getSpeechStatus(): Promise<SpeechStatus> {
  return apiRequest(engineUrl("/api/speech/status"), { reply: speechStatusReply });
}

/** The voices of one engine ("supertonic" when none is given). */
export function getSpeechVoices(engine = "supertonic"): Promise<{ voices?: SpeechVoiceReply[] }> {
  return apiRequest(engineUrl(`/api/speech/voices?engine=${encodeURIComponent(engine)}`), { reply: voicesReply });
}

/**
 * Starts downloading a voice engine; progress follows as download messages of
 * kind "tts". Refused with status 409 while another download runs.
 */
export async function startSpeechDownload(engine: string): Promise<void> {
  await apiRequest(engineUrl("/api/speech/download/start"), { method: "POST", ...jsonBody({ engine }) });
}
