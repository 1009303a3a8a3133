// Endpoints on which more than one part of the application relies: the
// engine settings, cancelling a model download, the agreement status with
// its state rule, and the Lockdown status.

import { apiRequest, engineUrl, jsonBody } from "./request";

/** The engine's settings: one object of setting keys (the views' Parts name them). */
export type EngineConfig = Record<string, unknown>;

export interface EulaStatus {
  state?: string;
  needs_first_run?: boolean;
  needs_amendment?: boolean;
  needs_reacknowledgement?: boolean;
  bundled_text?: string;
  bundled_version?: string;
  bundled_sha256?: string;
  software_version?: string;
  pinned_version?: string | null;
  summary?: string[];
}

export type EulaState =
  | "first_run"
  | "substantive_update_required"
  | "reacknowledgement_required"
  | "configuration_error"
  | "ready"
  | (string & {});

export interface LockdownStatus {
  enabled: boolean;
  locked: boolean;
  lockout_remaining_seconds: number;
  has_envelope: boolean;
  history_enabled: boolean;
  acknowledged_version: string | null;
  managed: boolean;
}

export interface DownloadCancelReply {
  status: string;
}

export type DownloadCancelStatus = "cancelling" | "cancelled" | "not_running" | "unknown";

export function getConfig(): Promise<EngineConfig> {
  return apiRequest<EngineConfig>(engineUrl("/api/config"));
}

/** Sends a patch (only the keys to change); returns the whole settings after the change. */
export function updateConfig(patch: EngineConfig): Promise<EngineConfig> {
  return apiRequest<EngineConfig>(engineUrl("/api/config"), { method: "PUT", ...jsonBody(patch) });
}

export function cancelModelDownload(): Promise<DownloadCancelReply> {
  return apiRequest<DownloadCancelReply>(engineUrl("/api/download/cancel"), { method: "POST" });
}

/** The cancel reply's status, trimmed and compared without regard to case. */
export function downloadCancelStatus(reply: unknown): DownloadCancelStatus {
  const raw = typeof reply === "object" && reply !== null ? (reply as { status?: unknown }).status : undefined;
  if (typeof raw !== "string") return "unknown";
  const status = raw.trim().toLowerCase();
  return status === "cancelling" || status === "cancelled" || status === "not_running" ? status : "unknown";
}

export function getEulaStatus(): Promise<EulaStatus> {
  return apiRequest<EulaStatus>(engineUrl("/api/eula/status"));
}

/** Records the user's acceptance of the agreement with this version and digest. */
export function acceptEula(acceptance: { eula_version: string; eula_sha256: string }): Promise<unknown> {
  return apiRequest(engineUrl("/api/eula/accept"), { method: "POST", ...jsonBody(acceptance) });
}

export function getLockdownStatus(): Promise<LockdownStatus> {
  return apiRequest<LockdownStatus>(engineUrl("/api/lockdown/status"));
}

/** The agreement's state: the engine's `state` when non-empty, else derived from the flags. */
export function eulaState(status: EulaStatus): EulaState {
  if (typeof status.state === "string" && status.state !== "") return status.state;
  if (status.needs_first_run === true) return "first_run";
  if (status.needs_amendment === true) return "substantive_update_required";
  if (status.needs_reacknowledgement === true) return "reacknowledgement_required";
  return "ready";
}

