// Transcript history, audio import and the development-only transcript
// experiments of the settings window. Identifiers always go into paths through
// pathSegment, so an id can never point a request at another endpoint; a call
// whose id is refused there fails before any request.

import {
  DevTranscriptEnhancementError,
  TranscriptBakeoffApiError,
  TranscriptReenhancementError,
} from "./errors";
import * as z from "zod";
import { objectReply } from "./replies";
import { LONG_REQUEST_TIMEOUT_MS, apiRequest, engineUrl, jsonBody, pathSegment, typedErrorRequest } from "./request";

export interface EnhancementProvenance {
  outcome: "success" | "timeout" | "error" | (string & {});
  profile_id: string;
  profile_name: string;
}

export interface TranscriptSummary {
  id: string;
  created_at: string;
  snippet: string;
  has_enhanced: boolean;
  enhancement_provenance?: EnhancementProvenance | null;
}

export interface TranscriptPage {
  items: TranscriptSummary[];
  next_cursor?: string | number | null;
}

export interface TranscriptRecord {
  id: string;
  created_at: string;
  raw_text: string;
  enhanced_text: string | null;
  enhancement_provenance: EnhancementProvenance | null;
  has_audio: boolean;
  peaks: number[];
  duration_ms: number;
}

export interface ListTranscriptsOptions {
  before?: string | number | null;
  limit?: number | null;
  q?: string | null;
}

export interface ReenhancementResult {
  provider: string;
  model_id: string;
  profile_name: string;
  profile_id: string;
  mode: string;
  chunk_count: number;
  elapsed_ms: number;
  unchanged: boolean;
  unchanged_reason: string | null;
  output: string;
}

export interface BakeoffSelection {
  model_id: string;
  profile_id: string;
}

export interface BakeoffRun {
  run_id: string;
  generation: number;
  total_count: number;
}

export interface DevEnhancementResult {
  model_id: string;
  serving_contract: unknown;
  mode: string;
  elapsed_ms: number;
  profile_mode: string;
  chunk_count: number;
  output: string;
}

// A summary's id keys its card and goes into paths, its snippet is shown;
// its date is parsed where it is read and its provenance "may be absent or
// malformed". The cursor goes back unchanged as `before`.
const summaryReply = z.looseObject({ id: z.string(), snippet: z.string().nullish() }) as unknown as z.ZodType<TranscriptSummary>;
const pageReply = z.looseObject({
  items: z.array(summaryReply),
  next_cursor: z.union([z.string(), z.number()]).nullish(),
});
// (the detail view reads each member of a record by its type)
const recordReply = objectReply<TranscriptRecord>();

const transcriptPath = (id: string) => `/api/transcripts/${pathSegment(id)}`;

/** One page; the query is form-encoded in the order before, limit, q (each only when set). */
export function listTranscripts(options: ListTranscriptsOptions = {}): Promise<TranscriptPage> {
  const query = new URLSearchParams();
  if (options.before !== undefined && options.before !== null) query.set("before", String(options.before));
  if (options.limit !== undefined && options.limit !== null) query.set("limit", String(options.limit));
  if (options.q) query.set("q", options.q);
  const text = query.toString();
  return apiRequest(engineUrl("/api/transcripts" + (text ? `?${text}` : "")), { reply: pageReply });
}

export async function getTranscript(id: string): Promise<TranscriptRecord> {
  return apiRequest(engineUrl(transcriptPath(id)), { reply: recordReply });
}

export async function deleteTranscript(id: string): Promise<unknown> {
  return apiRequest(engineUrl(transcriptPath(id)), { method: "DELETE" });
}

export function clearTranscripts(): Promise<unknown> {
  return apiRequest(engineUrl("/api/transcripts/clear"), { method: "POST" });
}

export function purgeTranscripts(days: number): Promise<unknown> {
  return apiRequest(engineUrl("/api/transcripts/purge"), { method: "POST", ...jsonBody({ retention_days: days }) });
}

/** Progress arrives as socket messages "import.progress". */
/** The engine takes in the files before it answers: this waits long. */
export function importAudioFiles(paths: string[]): Promise<unknown> {
  return apiRequest(engineUrl("/api/import"), { method: "POST", ...jsonBody({ paths }), timeoutMs: LONG_REQUEST_TIMEOUT_MS });
}

/** The address of a transcript's recorded audio (no request); throws InvalidIdentifierError for an id it refuses. */
export function transcriptAudioUrl(id: string): string {
  return engineUrl(`${transcriptPath(id)}/audio`);
}

export async function reenhanceTranscript(id: string): Promise<ReenhancementResult> {
  return typedErrorRequest<ReenhancementResult>(
    engineUrl(`/api/experimental/transcripts/${pathSegment(id)}/reenhance`),
    undefined,
    TranscriptReenhancementError.fromReply,
  );
}

/** A bake-off POST: with a body it sends the Content-Type header and JSON, without one neither. */
export function postBakeoffRequest<T = unknown>(url: string, body?: unknown): Promise<T> {
  return typedErrorRequest<T>(url, body, TranscriptBakeoffApiError.fromReply);
}

export async function startTranscriptBakeoff(id: string, selections: BakeoffSelection[]): Promise<BakeoffRun> {
  return postBakeoffRequest<BakeoffRun>(engineUrl(`/api/experimental/transcripts/${pathSegment(id)}/bakeoff`), {
    selections,
  });
}

export async function cancelTranscriptBakeoff(runId: string): Promise<unknown> {
  return postBakeoffRequest(engineUrl(`/api/experimental/bakeoffs/${pathSegment(runId)}/cancel`));
}

export async function retryTranscriptBakeoffPair(runId: string, pairIndex: number): Promise<unknown> {
  return postBakeoffRequest(engineUrl(`/api/experimental/bakeoffs/${pathSegment(runId)}/retry`), {
    pair_index: pairIndex,
  });
}

export async function runDevTranscriptEnhancement(id: string, modelId: string, mode: string): Promise<DevEnhancementResult> {
  return typedErrorRequest<DevEnhancementResult>(
    engineUrl(`/api/dev/transcripts/${pathSegment(id)}/enhance`),
    { model_id: modelId, mode },
    DevTranscriptEnhancementError.fromReply,
  );
}
