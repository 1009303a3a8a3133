// Lockdown Mode: turning it on (with a password that keeps the history
// behind an envelope, or without saved history), off, resetting it, the
// scope acknowledgement, unlocking the history (with a lockout after repeated
// failures), changing the password and showing a new recovery code. Every
// change is pushed as "lockdown.changed". Passwords and recovery codes are
// kept only as salted hashes and never logged.
import { randomBytes, randomInt, scryptSync, timingSafeEqual } from "node:crypto";
import type { Standin } from "../server.js";
import {
  HttpError,
  badRequest,
  ok,
  optionalBoolean,
  optionalInteger,
  optionalString,
  requireString,
} from "../http.js";
import { transcriptStores } from "./transcripts.js";

const MAX_FAILURES = 5;
const LOCKOUT_SECONDS = 30;
const CODE_ALPHABET = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

interface Secret {
  salt: Buffer;
  hash: Buffer;
}

function hashSecret(text: string): Secret {
  const salt = randomBytes(16);
  return { salt, hash: scryptSync(text, salt, 32) };
}

function matches(secret: Secret | null, text: string): boolean {
  if (!secret) return false;
  return timingSafeEqual(scryptSync(text, secret.salt, 32), secret.hash);
}

/** Five groups of four letters or digits joined by "-". */
export function newRecoveryCode(): string {
  const group = () => Array.from({ length: 4 }, () => CODE_ALPHABET[randomInt(CODE_ALPHABET.length)]).join("");
  return Array.from({ length: 5 }, group).join("-");
}

export function registerLockdown(s: Standin): void {
  const r = s.router;
  let password: Secret | null = null;
  let recovery: Secret | null = null;
  let failures = 0;
  let lockoutUntil = 0;

  const status = () => s.state.lockdown;
  const changed = () => s.sockets.broadcast({ type: "lockdown.changed", enabled: status().enabled });
  const refuseWhenManaged = () => {
    if (status().managed) {
      throw new HttpError(403, "managed_by_organization", "Lockdown Mode is managed by your organization");
    }
  };
  const lockoutRemaining = () => Math.max(0, Math.ceil((lockoutUntil - Date.now()) / 1000));
  const turnOff = () => {
    s.state.lockdown = { ...status(), enabled: false, locked: false, has_envelope: false, lockout_remaining_seconds: 0 };
    password = null;
    recovery = null;
    failures = 0;
    lockoutUntil = 0;
    return s.state.patchConfig({ lockdown_mode: false });
  };

  r.post("/api/lockdown/enable", (ctx) => {
    const body = ctx.object();
    const pw = optionalString(body, "password");
    const idle = optionalInteger(body, "idle_lock_seconds", 0, 86_400);
    const history = optionalBoolean(body, "history_enabled");
    const saveAudio = optionalBoolean(body, "save_audio");
    const retention = optionalInteger(body, "transcript_retention_days", 0, 36_500);
    if (status().enabled) throw new HttpError(409, "lockdown_already_enabled", "Lockdown Mode is already on");
    const historyEnabled = history ?? Boolean(pw);
    if (historyEnabled && !pw) throw badRequest("password_required", "saved history needs a password");

    password = pw ? hashSecret(pw) : null;
    const code = newRecoveryCode();
    recovery = pw ? hashSecret(code) : null;
    failures = 0;
    lockoutUntil = 0;
    if (!historyEnabled) transcriptStores.get(s)?.clear();
    s.state.lockdown = {
      ...status(),
      enabled: true,
      locked: false,
      lockout_remaining_seconds: 0,
      has_envelope: Boolean(pw),
      history_enabled: historyEnabled,
    };
    const patch: Record<string, unknown> = { lockdown_mode: true };
    if (idle !== undefined) patch.lockdown_idle_lock_seconds = idle;
    if (saveAudio !== undefined) patch.save_audio = saveAudio;
    if (retention !== undefined) patch.transcript_retention_days = retention;
    const config = s.state.patchConfig(patch);
    changed();
    return ok({ config, recovery_code: code });
  });

  r.post("/api/lockdown/disable", (ctx) => {
    const pw = optionalString(ctx.object(), "password");
    refuseWhenManaged();
    if (status().enabled && status().has_envelope && !matches(password, pw ?? "")) {
      return ok({ ok: false, config: s.state.publicConfig() });
    }
    const config = turnOff();
    changed();
    return ok({ ok: true, config });
  });

  r.post("/api/lockdown/reset", (ctx) => {
    const confirm = requireString(ctx.object(), "confirm");
    refuseWhenManaged();
    if (confirm !== "DELETE") throw badRequest("confirmation_mismatch", 'type "DELETE" to reset');
    transcriptStores.get(s)?.clear();
    const config = turnOff();
    changed();
    s.sockets.broadcast({ type: "transcripts.changed" });
    return ok({ ok: true, config });
  });

  r.post("/api/lockdown/acknowledge", (ctx) => {
    const version = requireString(ctx.object(), "ack_version", { nonEmpty: true });
    s.state.lockdown = { ...status(), acknowledged_version: version };
    return ok({ ok: true });
  });

  r.post("/api/lockdown/unlock", (ctx) => {
    const body = ctx.object();
    const pw = optionalString(body, "password");
    const code = optionalString(body, "recovery_code");
    if ((pw === undefined) === (code === undefined)) throw badRequest("invalid_body", "send a password or a recovery code");
    if (!status().locked) return ok({ ok: true, lockout_remaining_seconds: 0 });
    const remaining = lockoutRemaining();
    if (remaining > 0) return ok({ ok: false, lockout_remaining_seconds: remaining });
    const good = pw !== undefined ? matches(password, pw) : matches(recovery, code!.trim().toUpperCase());
    if (good) {
      failures = 0;
      s.state.lockdown = { ...status(), locked: false, lockout_remaining_seconds: 0 };
      return ok({ ok: true, lockout_remaining_seconds: 0 });
    }
    failures += 1;
    if (failures >= MAX_FAILURES) {
      failures = 0;
      lockoutUntil = Date.now() + LOCKOUT_SECONDS * 1000;
    }
    s.state.lockdown = { ...status(), lockout_remaining_seconds: lockoutRemaining() };
    return ok({ ok: false, lockout_remaining_seconds: lockoutRemaining() });
  });

  r.post("/api/lockdown/change-password", (ctx) => {
    const body = ctx.object();
    const current = requireString(body, "current_password");
    const next = requireString(body, "new_password", { nonEmpty: true });
    if (!status().enabled || !status().has_envelope || !matches(password, current)) return ok({ ok: false });
    password = hashSecret(next);
    return ok({ ok: true });
  });

  r.post("/api/lockdown/view-recovery", (ctx) => {
    const pw = requireString(ctx.object(), "password");
    if (!status().enabled || !status().has_envelope || !matches(password, pw)) return ok({ ok: false, recovery_code: "" });
    // A new code replaces the old one, which stops working.
    const code = newRecoveryCode();
    recovery = hashSecret(code);
    return ok({ ok: true, recovery_code: code });
  });

  if (s.options.testControl) {
    // Locks the history as the idle timer would.
    r.post("/__standin/lockdown/lock", () => {
      if (!status().enabled || !status().has_envelope) throw new HttpError(409, "not_lockable", "no password-protected history");
      s.state.lockdown = { ...status(), locked: true };
      s.sockets.broadcast({ type: "transcripts.locked" });
      return ok({ ok: true });
    });
  }
}
