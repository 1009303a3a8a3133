import { requireInternals } from "./internals";

export type InvokeArgs = Record<string, unknown>;

export type ReplyEnvelope = { ok: true; value: unknown } | { ok: false; error: unknown };

/**
 * Reads a reply envelope. Anything that is not exactly {ok: true, value} or
 * {ok: false, error} is a protocol fault, reported as an Error.
 */
export function unwrapEnvelope(text: string): ReplyEnvelope {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw new Error("appshell: malformed reply (not JSON)");
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) {
    throw new Error("appshell: malformed reply (not an object)");
  }
  const env = parsed as Record<string, unknown>;
  if (env.ok === true) return { ok: true, value: "value" in env ? env.value : null };
  if (env.ok === false && "error" in env) return { ok: false, error: env.error };
  throw new Error("appshell: malformed reply (no ok flag)");
}

/**
 * Calls a native command with named arguments. Resolves with the command's
 * value; rejects with exactly the command's error value (a string for every
 * command of this system), so callers can compare it as it stands.
 * Channels among the arguments travel as their ids.
 */
export async function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  const internals = requireInternals();
  const message = JSON.stringify({ cmd, args });
  const reply = await internals.postMessage(message);
  const envelope = unwrapEnvelope(reply);
  if (envelope.ok) return envelope.value as T;
  throw envelope.error;
}
