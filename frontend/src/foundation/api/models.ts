// Speech models, model storage, engine health and system facts.

import * as z from "zod";
import { objectReply } from "./replies";
import { apiRequest, engineUrl, jsonBody } from "./request";

export interface SpeechArtifact {
  id: string;
  downloaded: boolean;
  size_bytes: number;
}

export interface SpeechModelInventory {
  artifacts: SpeechArtifact[];
  configured_artifact_id?: string | null;
  loaded_artifact_id?: string | null;
  current_download?: unknown;
  unused_size_bytes?: number;
}

export interface DiskFree {
  free_mb: number;
  required_mb: number;
  sufficient: boolean;
}

export interface RelocationCheck {
  outcome: "ok" | "reuse" | (string & {});
  total_bytes: number;
  free_bytes: number;
  reason?: "no_room" | "unwritable" | (string & {}) | null;
}

const modelId = z.string();

// Every artifact must be whole (its id is shown and compared); the ids of the
// configured and loaded models may be null or absent (none), and without
// `unused_size_bytes` nothing is offered for deletion.
const inventoryReply: z.ZodType<SpeechModelInventory> = z.looseObject({
  artifacts: z.array(z.looseObject({ id: modelId, downloaded: z.boolean(), size_bytes: z.number() })),
  configured_artifact_id: modelId.nullish(),
  loaded_artifact_id: modelId.nullish(),
  unused_size_bytes: z.number().optional(),
});

// An absent list means nothing was removed.
const removedReply = z.looseObject({ removed_model_ids: z.array(modelId).optional() });

const diskFreeReply: z.ZodType<DiskFree> = z.looseObject({
  free_mb: z.number(),
  required_mb: z.number(),
  sufficient: z.boolean(),
});

const relocationCheckReply: z.ZodType<RelocationCheck> = z.looseObject({
  outcome: z.string(),
  total_bytes: z.number(),
  free_bytes: z.number(),
  reason: z.string().nullish(),
});

// (the reader takes a memory size that is not a finite number as unknown)
const systemInfoReply = objectReply<{ total_ram_mb?: unknown }>();

// An absent flag reads as "no model loaded".
const healthReply = z.looseObject({ model_loaded: z.boolean().optional() });

export function getSttStatus(): Promise<SpeechModelInventory> {
  return apiRequest(engineUrl("/api/stt/status"), { reply: inventoryReply });
}

/** Starts the configured speech model's download; progress arrives as "download.*" without `kind`. */
export async function startModelDownload(): Promise<void> {
  await apiRequest(engineUrl("/api/download/start"), { method: "POST" });
}

export function deleteSttModel(modelId: string): Promise<unknown> {
  return apiRequest(engineUrl("/api/stt/delete"), { method: "POST", ...jsonBody({ model_id: modelId }) });
}

export function deleteUnusedSttModels(): Promise<{ removed_model_ids?: string[] }> {
  return apiRequest(engineUrl("/api/stt/delete-unused"), { method: "POST", reply: removedReply });
}

export function getModelsDiskFree(folder?: string | null): Promise<DiskFree> {
  const query = folder ? `?${new URLSearchParams({ path: folder }).toString()}` : "";
  return apiRequest(engineUrl(`/api/models/disk-free${query}`), { reply: diskFreeReply });
}

export function checkModelRelocation(destination: string): Promise<RelocationCheck> {
  return apiRequest(engineUrl("/api/models/relocate/check"), {
    method: "POST",
    ...jsonBody({ destination }),
    reply: relocationCheckReply,
  });
}

/** Progress arrives as "download.*" with `kind` "relocate". */
export async function relocateModels(destination: string): Promise<void> {
  await apiRequest(engineUrl("/api/models/relocate"), { method: "POST", ...jsonBody({ destination }) });
}

export function getHealth(): Promise<{ model_loaded?: boolean }> {
  return apiRequest(engineUrl("/api/health"), { reply: healthReply });
}

export function getSystemInfo(): Promise<{ total_ram_mb?: unknown }> {
  return apiRequest(engineUrl("/api/system/info"), { reply: systemInfoReply });
}
