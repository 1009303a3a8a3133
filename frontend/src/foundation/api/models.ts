// Speech models, model storage, engine health and system facts.

import { apiRequest, engineUrl, jsonBody } from "./request";

export interface SpeechArtifact {
  id: string;
  downloaded: boolean;
  size_bytes: number;
}

export interface SpeechModelInventory {
  artifacts: SpeechArtifact[];
  configured_artifact_id: string | null;
  loaded_artifact_id: string | null;
  current_download: string | null;
  unused_size_bytes: number;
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

export function getSttStatus(): Promise<SpeechModelInventory> {
  return apiRequest<SpeechModelInventory>(engineUrl("/api/stt/status"));
}

/** Starts the configured speech model's download; progress arrives as "download.*" without `kind`. */
export async function startModelDownload(): Promise<void> {
  await apiRequest(engineUrl("/api/download/start"), { method: "POST" });
}

export function deleteSttModel(modelId: string): Promise<unknown> {
  return apiRequest(engineUrl("/api/stt/delete"), { method: "POST", ...jsonBody({ model_id: modelId }) });
}

export function deleteUnusedSttModels(): Promise<{ removed_model_ids: string[] }> {
  return apiRequest(engineUrl("/api/stt/delete-unused"), { method: "POST" });
}

export function getModelsDiskFree(folder?: string | null): Promise<DiskFree> {
  const query = folder ? `?${new URLSearchParams({ path: folder }).toString()}` : "";
  return apiRequest<DiskFree>(engineUrl(`/api/models/disk-free${query}`));
}

export function checkModelRelocation(destination: string): Promise<RelocationCheck> {
  return apiRequest<RelocationCheck>(engineUrl("/api/models/relocate/check"), {
    method: "POST",
    ...jsonBody({ destination }),
  });
}

/** Progress arrives as "download.*" with `kind` "relocate". */
export async function relocateModels(destination: string): Promise<void> {
  await apiRequest(engineUrl("/api/models/relocate"), { method: "POST", ...jsonBody({ destination }) });
}

export function getHealth(): Promise<{ model_loaded: boolean }> {
  return apiRequest(engineUrl("/api/health"));
}

export function getSystemInfo(): Promise<{ total_ram_mb: number }> {
  return apiRequest(engineUrl("/api/system/info"));
}
