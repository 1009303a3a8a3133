// Lockdown Mode: turning it on (with a password that keeps the history
// behind an envelope, or without saved history), off, resetting it, the
// scope acknowledgement, unlocking the history (with a lockout after repeated
// failures), changing the password and showing a new recovery code. The
// history locks again after the idle time of `lockdown_idle_lock_seconds`.
// Every change of on/off is pushed as "lockdown.changed", every lock as
// "transcripts.locked". Passwords and recovery codes are kept only as salted
// hashes and never logged.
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
import type { LockdownStatus } from "../state.js";
import { Timers } from "../timers.js";
import { transcriptStores } from "./transcripts.js";

export const DEFAULT_MAX_FAILURES = 5;
export const DEFAULT_LOCKOUT_SECONDS = 30;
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

/**
 * A recovery code as compared: blanks around it and case do not matter
 * (codes are shown in capitals, people may type them in lower case).
 */
export function normalizeRecoveryCode(text: string): string {
  return text.trim().toUpperCase();
}

/** The reset's confirmation: "DELETE" in any case, with blanks around it. */
export function isResetConfirmation(text: string): boolean {
  return text.trim().toUpperCase() === "DELETE";
}

const OFF: Pick<LockdownStatus, "enabled" | "locked" | "has_envelope" | "lockout_remaining_seconds"> = {
  enabled: false,
  locked: false,
  has_envelope: false,
  lockout_remaining_seconds: 0,
};

export function registerLockdown(s: Standin): void {
  const r = s.router;
  const timers = new Timers(s);
  let password: Secret | null = null;
  let recovery: Secret | null = null;
  let failures = 0;
  let lockoutUntil = 0;
  let maxFailures = DEFAULT_MAX_FAILURES;
  let lockoutSeconds = DEFAULT_LOCKOUT_SECONDS;
  let idleTimer: NodeJS.Timeout | undefined;

  const status = () => s.state.lockdown;
  const changed = () => s.sockets.broadcast({ type: "lockdown.changed", enabled: status().enabled });
  const refuseWhenManaged = () => {
    if (status().managed) {
      throw new HttpError(403, "managed_by_organization", "Lockdown Mode is managed by your organization");
    }
  };
  const lockoutRemaining = () => Math.max(0, Math.ceil((lockoutUntil - Date.now()) / 1000));
  const currentStatus = (): LockdownStatus => {
    s.state.lockdown = { ...status(), lockout_remaining_seconds: lockoutRemaining() };
    return s.state.lockdown;
  };

  const lockNow = () => {
    timers.cancel(idleTimer);
    idleTimer = undefined;
    if (!status().enabled || !status().has_envelope || status().locked) return false;
    s.state.lockdown = { ...status(), locked: true };
    s.sockets.broadcast({ type: "transcripts.locked" });
    return true;
  };
  /** (Re)starts the idle lock while an unlocked history exists. */
  const touch = () => {
    timers.cancel(idleTimer);
    idleTimer = undefined;
    if (!status().enabled || !status().has_envelope || status().locked) return;
    const seconds = s.state.get("lockdown_idle_lock_seconds");
    if (typeof seconds !== "number" || !(seconds > 0)) return;
    idleTimer = timers.after(seconds * 1000, lockNow);
  };

  const forgetSecrets = () => {
    password = null;
    recovery = null;
    failures = 0;
    lockoutUntil = 0;
    timers.cancel(idleTimer);
    idleTimer = undefined;
  };
  const turnOff = () => {
    s.state.lockdown = { ...status(), ...OFF };
    forgetSecrets();
    return s.state.patchConfig({ lockdown_mode: false });
  };

  r.get("/api/lockdown/status", () => ok(currentStatus()));

  r.post("/api/lockdown/enable", (ctx) => {
    const body = ctx.object();
    const pw = optionalString(body, "password");
    const idle = optionalInteger(body, "idle_lock_seconds", 0, 86_400);
    const history = optionalBoolean(body, "history_enabled");
    const saveAudio = optionalBoolean(body, "save_audio");
    const retention = optionalInteger(body, "transcript_retention_days", 0, 36_500);
    const historyEnabled = history ?? Boolean(pw);
    if (historyEnabled && !pw) throw badRequest("password_required", "saved history needs a password");
    // Lockdown Mode without saved history may start saving it later (with a
    // password); a password-protected history is set up only once.
    if (status().enabled && status().has_envelope) {
      throw new HttpError(409, "lockdown_already_enabled", "Lockdown Mode is already on");
    }
    const wasOn = status().enabled;

    let code = "";
    if (pw) {
      password = hashSecret(pw);
      code = newRecoveryCode();
      recovery = hashSecret(normalizeRecoveryCode(code));
    } else {
      password = null;
      recovery = null;
    }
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
    const patch: Record<string, unknown> = { lockdown_mode: true, history_enabled: historyEnabled };
    if (idle !== undefined) patch.lockdown_idle_lock_seconds = idle;
    if (saveAudio !== undefined) patch.save_audio = saveAudio;
    if (retention !== undefined) patch.transcript_retention_days = retention;
    const config = s.state.patchConfig(patch);
    if (!wasOn) changed();
    touch();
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
    if (!isResetConfirmation(confirm)) throw badRequest("confirmation_mismatch", 'type "DELETE" to reset');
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
    const good = pw !== undefined ? matches(password, pw) : matches(recovery, normalizeRecoveryCode(code!));
    if (good) {
      failures = 0;
      s.state.lockdown = { ...status(), locked: false, lockout_remaining_seconds: 0 };
      touch();
      return ok({ ok: true, lockout_remaining_seconds: 0 });
    }
    failures += 1;
    if (failures >= maxFailures) {
      failures = 0;
      lockoutUntil = Date.now() + lockoutSeconds * 1000;
    }
    return ok({ ok: false, lockout_remaining_seconds: currentStatus().lockout_remaining_seconds });
  });

  r.post("/api/lockdown/change-password", (ctx) => {
    const body = ctx.object();
    const current = requireString(body, "current_password");
    const next = requireString(body, "new_password", { nonEmpty: true });
    if (!status().enabled || !status().has_envelope || !matches(password, current)) return ok({ ok: false });
    password = hashSecret(next);
    touch();
    return ok({ ok: true });
  });

  r.post("/api/lockdown/view-recovery", (ctx) => {
    const pw = requireString(ctx.object(), "password");
    if (!status().enabled || !status().has_envelope || !matches(password, pw)) return ok({ ok: false, recovery_code: "" });
    // A new code replaces the old one, which stops working.
    const code = newRecoveryCode();
    recovery = hashSecret(normalizeRecoveryCode(code));
    touch();
    return ok({ ok: true, recovery_code: code });
  });

  if (s.options.testControl) {
    // Locks the history as the idle timer would.
    r.post("/__standin/lockdown/lock", () => {
      if (!status().enabled || !status().has_envelope) throw new HttpError(409, "not_lockable", "no password-protected history");
      lockNow();
      return ok({ ok: true });
    });

    // {reset?: true, managed?, max_failures?, lockout_seconds?}: `reset`
    // turns Lockdown Mode off and forgets its secrets and acknowledgement;
    // `managed` true makes an organisation require it (on, and pushed).
    r.put("/__standin/lockdown", (ctx) => {
      const body = ctx.object();
      const reset = optionalBoolean(body, "reset");
      const managed = optionalBoolean(body, "managed");
      const max = optionalInteger(body, "max_failures", 1, 1000);
      const seconds = optionalInteger(body, "lockout_seconds", 1, 86_400);
      if (reset) {
        s.state.lockdown = { ...status(), ...OFF, history_enabled: true, acknowledged_version: null, managed: false };
        forgetSecrets();
        s.state.patchConfig({ lockdown_mode: false });
        maxFailures = DEFAULT_MAX_FAILURES;
        lockoutSeconds = DEFAULT_LOCKOUT_SECONDS;
      }
      if (max !== undefined) maxFailures = max;
      if (seconds !== undefined) lockoutSeconds = seconds;
      if (managed !== undefined) {
        const wasOn = status().enabled;
        s.state.lockdown = { ...status(), managed, enabled: managed || status().enabled };
        if (managed) s.state.patchConfig({ lockdown_mode: true });
        if (status().enabled !== wasOn) changed();
      }
      return ok({ lockdown: currentStatus(), max_failures: maxFailures, lockout_seconds: lockoutSeconds });
    });
  }
}
