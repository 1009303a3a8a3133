// Lockdown Mode. Every change is spread to all windows through log
// capture's broadcast, whatever the caller then does with the result.

import * as z from "zod";
import { broadcastLockdown, refreshLockdown, resumeLogCapture } from "../log-capture";
import { settingsReply } from "./replies";
import { LONG_REQUEST_TIMEOUT_MS, apiRequest, engineUrl, jsonBody } from "./request";
import type { EngineConfig } from "./shared";

export const LOCKDOWN_MANAGED_MESSAGE = "Lockdown Mode is managed by your organization and can't be turned off here.";

export interface EnableLockdownOptions {
  password?: string;
  idleLockSeconds?: number;
  historyEnabled?: boolean;
  saveAudio?: boolean;
  transcriptRetentionDays?: number;
}

export interface LockdownChangeReply {
  ok?: boolean;
  config?: EngineConfig | null;
}

// The settings after a change are adopted as the window's copy: they must be
// a settings object. Readers count only `ok` true as done.
const enableReply = z.looseObject({ config: settingsReply, recovery_code: z.string().nullish() });
const changeReply: z.ZodType<LockdownChangeReply> = z.looseObject({
  ok: z.boolean().optional(),
  config: settingsReply.nullish(),
});
const unlockReply = z.looseObject({ ok: z.boolean().optional(), lockout_remaining_seconds: z.number().optional() });
const okReply = z.looseObject({ ok: z.boolean().optional() });
const recoveryReply = z.looseObject({ ok: z.boolean().optional(), recovery_code: z.string().optional() });

/** True when the error's message (or the value's text) names "managed_by_organization". */
export function isManagedByOrganizationError(error: unknown): boolean {
  const text = error instanceof Error ? error.message : String(error);
  return text.includes("managed_by_organization");
}

/**
 * Turns Lockdown Mode on. After success every window hears "enabled"; after
 * a failure the engine's own state is read and spread, then the failure
 * goes on to the caller.
 */
export async function enableLockdown(
  options: EnableLockdownOptions = {},
): Promise<{ config: EngineConfig; recovery_code?: string | null }> {
  const body: Record<string, unknown> = {};
  if (options.password) body.password = options.password;
  if (options.idleLockSeconds !== undefined) body.idle_lock_seconds = options.idleLockSeconds;
  if (options.historyEnabled !== undefined) body.history_enabled = options.historyEnabled;
  if (options.saveAudio !== undefined) body.save_audio = options.saveAudio;
  if (options.transcriptRetentionDays !== undefined) body.transcript_retention_days = options.transcriptRetentionDays;
  resumeLogCapture();
  let reply: z.output<typeof enableReply>;
  try {
    reply = await apiRequest(engineUrl("/api/lockdown/enable"), {
      method: "POST",
      ...jsonBody(body),
      reply: enableReply,
      timeoutMs: LONG_REQUEST_TIMEOUT_MS,
    });
  } catch (err) {
    await refreshLockdown();
    throw err;
  }
  broadcastLockdown(true);
  return reply;
}

/** Turns Lockdown Mode off; the password is sent exactly as typed. */
export async function disableLockdown(password?: string | null): Promise<LockdownChangeReply> {
  const reply = await apiRequest(engineUrl("/api/lockdown/disable"), {
    method: "POST",
    ...jsonBody(password ? { password } : {}),
    reply: changeReply,
    timeoutMs: LONG_REQUEST_TIMEOUT_MS,
  });
  if (reply?.ok === true) broadcastLockdown(false);
  return reply;
}

export async function resetLockdown(confirmation: string): Promise<LockdownChangeReply> {
  const reply = await apiRequest(engineUrl("/api/lockdown/reset"), {
    method: "POST",
    ...jsonBody({ confirm: confirmation }),
    reply: changeReply,
    timeoutMs: LONG_REQUEST_TIMEOUT_MS,
  });
  if (reply?.ok === true) broadcastLockdown(false);
  return reply;
}

export function acknowledgeLockdown(version: string): Promise<unknown> {
  return apiRequest(engineUrl("/api/lockdown/acknowledge"), { method: "POST", ...jsonBody({ ack_version: version }) });
}

export function unlockTranscripts(
  credentials: { password: string } | { recovery_code: string },
): Promise<{ ok?: boolean; lockout_remaining_seconds?: number }> {
  return apiRequest(engineUrl("/api/lockdown/unlock"), { method: "POST", ...jsonBody(credentials), reply: unlockReply });
}

export function changeLockdownPassword(current: string, next: string): Promise<{ ok?: boolean }> {
  return apiRequest(engineUrl("/api/lockdown/change-password"), {
    method: "POST",
    ...jsonBody({ current_password: current, new_password: next }),
    reply: okReply,
  });
}

export function viewRecoveryCode(password: string): Promise<{ ok?: boolean; recovery_code?: string }> {
  return apiRequest(engineUrl("/api/lockdown/view-recovery"), { method: "POST", ...jsonBody({ password }), reply: recoveryReply });
}
