// Endpoints on which more than one part of the application relies: the
// engine settings, cancelling a model download, the agreement status with
// its state rule, and the Lockdown status.

import * as z from "zod";
import { settingsReply } from "./replies";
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

// Readers take a missing text, version or digest as empty and a missing summary as none.
const eulaStatusReply: z.ZodType<EulaStatus> = z.looseObject({
  state: z.string().optional(),
  needs_first_run: z.boolean().optional(),
  needs_amendment: z.boolean().optional(),
  needs_reacknowledgement: z.boolean().optional(),
  bundled_text: z.string().optional(),
  bundled_version: z.string().optional(),
  bundled_sha256: z.string().optional(),
  software_version: z.string().optional(),
  pinned_version: z.string().nullish(),
  summary: z.array(z.string()).optional(),
});

// `enabled` decides what waits for Lockdown Mode to be known off. The readers
// take the other members by value (only true counts as managed, a version
// that is not a text as none) and give them their defaults.
const lockdownStatusReply = z.looseObject({ enabled: z.boolean() });

export function getConfig(): Promise<EngineConfig> {
  return apiRequest(engineUrl("/api/config"), { reply: settingsReply });
}

/**
 * Sends a patch (only the keys to change); returns the whole settings after
 * the change. A reply that is not a settings object fails the save.
 */
export function updateConfig(patch: EngineConfig): Promise<EngineConfig> {
  return apiRequest(engineUrl("/api/config"), { method: "PUT", ...jsonBody(patch), reply: settingsReply });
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
  return apiRequest(engineUrl("/api/eula/status"), { reply: eulaStatusReply });
}

/** Records the user's acceptance of the agreement with this version and digest. */
export function acceptEula(acceptance: { eula_version: string; eula_sha256: string }): Promise<unknown> {
  return apiRequest(engineUrl("/api/eula/accept"), { method: "POST", ...jsonBody(acceptance) });
}

/** Members other than `enabled` are as sent: read them by value (`=== true`, `typeof`). */
export function getLockdownStatus(): Promise<Partial<LockdownStatus> & { enabled: boolean }> {
  return apiRequest(engineUrl("/api/lockdown/status"), { reply: lockdownStatusReply }) as Promise<
    Partial<LockdownStatus> & { enabled: boolean }
  >;
}

/** The agreement's state: the engine's `state` when non-empty, else derived from the flags. */
export function eulaState(status: EulaStatus): EulaState {
  if (typeof status.state === "string" && status.state !== "") return status.state;
  if (status.needs_first_run === true) return "first_run";
  if (status.needs_amendment === true) return "substantive_update_required";
  if (status.needs_reacknowledgement === true) return "reacknowledgement_required";
  return "ready";
}

