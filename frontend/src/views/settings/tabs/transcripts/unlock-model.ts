// The rules of the transcripts unlock screen that need no screen.

/** Seconds left as m:ss, rounded up; nothing left (or less) gives 0:00. */
export function formatLockoutTime(seconds: number): string {
  const whole = Number.isFinite(seconds) ? Math.max(0, Math.ceil(seconds)) : 0;
  const minutes = Math.floor(whole / 60);
  const rest = whole % 60;
  return `${minutes}:${String(rest).padStart(2, "0")}`;
}

export type UnlockMode = "password" | "recovery";

/**
 * What is sent for the typed text, or null when nothing may be sent (blank).
 * A password goes exactly as typed; a recovery code without the blanks
 * around it.
 */
export function unlockCredentials(mode: UnlockMode, text: string): { password: string } | { recovery_code: string } | null {
  if (text.trim() === "") return null;
  return mode === "password" ? { password: text } : { recovery_code: text.trim() };
}

/** The lockout seconds of a refusal; anything that is not a positive number is none. */
export function lockoutOf(reply: unknown): number {
  const v = (reply as { lockout_remaining_seconds?: unknown } | null)?.lockout_remaining_seconds;
  return typeof v === "number" && Number.isFinite(v) && v > 0 ? v : 0;
}
