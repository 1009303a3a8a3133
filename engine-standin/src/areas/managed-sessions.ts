// Managed sessions of the console relay: registration (the first version for
// Claude, version 2 for Codex), the pending long poll, the delivered
// acknowledgement and the deregistration. Every call must carry the
// capability token that the token file holds; a registration needs the agent
// connected (`claude_hud_enabled` / `codex_hud_enabled`), else 409.
//
// Sessions are keyed by the relay's session token: registering again with
// the same token (after a failed poll, a new capability token or a new port)
// retires the old handle and moves its queued replies to the new one.
import { randomBytes, timingSafeEqual } from "node:crypto";
import { join } from "node:path";
import type { Standin } from "../server.js";
import { TOKEN_FILE } from "../data-files.js";
import { readJsonFile } from "../files.js";
import {
  HttpError,
  badRequest,
  ok,
  optionalBoolean,
  optionalInteger,
  optionalString,
  requireInteger,
  requireString,
  type RequestContext,
} from "../http.js";

export type AgentName = "claude" | "codex";

export interface ManagedSession {
  handle: string;
  agent: AgentName;
  sessionToken: string;
  cwd?: string;
  pid: number;
  registeredAt: number;
  queue: string[];
  inFlight: string[];
  delivered: string[];
  shutdownRequested: boolean;
}

/** Longest time a pending poll is held (the relay gives up after 35 s). */
export const DEFAULT_HOLD_MS = 25_000;
const MAX_HOLD_MS = 30_000;
const TOKEN_HEADER = "x-talvenquirrel-session-token";

export class ManagedSessionStore {
  readonly sessions = new Map<string, ManagedSession>();
  holdMs = DEFAULT_HOLD_MS;
  /** Answer the version 2 registration with 404, as an engine that lacks it. */
  v2RegisterMissing = false;
  private readonly waiters = new Map<string, Set<() => void>>();
  /** Told when a session is registered or removed (the agent sessions the windows see follow them). */
  readonly changes = new Set<(session: ManagedSession, change: "registered" | "removed") => void>();

  register(agent: AgentName, sessionToken: string, pid: number, cwd: string | undefined): ManagedSession {
    const carried: string[] = [];
    for (const old of [...this.sessions.values()]) {
      if (old.sessionToken === sessionToken) {
        carried.push(...old.queue);
        this.remove(old.handle);
      }
    }
    const session: ManagedSession = {
      handle: `ms_${randomBytes(12).toString("hex")}`,
      agent,
      sessionToken,
      cwd,
      pid,
      registeredAt: Date.now(),
      queue: carried,
      inFlight: [],
      delivered: [],
      shutdownRequested: false,
    };
    this.sessions.set(session.handle, session);
    for (const l of this.changes) l(session, "registered");
    return session;
  }

  remove(handle: string): boolean {
    const session = this.sessions.get(handle);
    const had = this.sessions.delete(handle);
    this.wake(handle);
    if (session) for (const l of this.changes) l(session, "removed");
    return had;
  }

  /** Queues a reply for a session; a held poll gets it at once. */
  queueReply(handle: string, text: string): void {
    const session = this.sessions.get(handle);
    if (!session) throw new HttpError(404, "unknown_session", `no managed session ${handle}`);
    session.queue.push(text);
    this.wake(handle);
  }

  requestShutdown(handle: string): void {
    const session = this.sessions.get(handle);
    if (!session) throw new HttpError(404, "unknown_session", `no managed session ${handle}`);
    session.shutdownRequested = true;
    this.wake(handle);
  }

  /** The newest session (of one agent, when given). */
  newest(agent?: AgentName): ManagedSession | undefined {
    let found: ManagedSession | undefined;
    for (const s of this.sessions.values()) {
      if (agent && s.agent !== agent) continue;
      if (!found || s.registeredAt >= found.registeredAt) found = s;
    }
    return found;
  }

  /** Resolves when something happens to the session, or after `ms`. */
  waitFor(handle: string, ms: number, gone: { closed: boolean; onClose(fn: () => void): void }): Promise<void> {
    return new Promise((resolve) => {
      const set = this.waiters.get(handle) ?? new Set<() => void>();
      this.waiters.set(handle, set);
      const done = () => {
        clearTimeout(timer);
        set.delete(done);
        if (set.size === 0) this.waiters.delete(handle);
        resolve();
      };
      const timer = setTimeout(done, ms);
      set.add(done);
      gone.onClose(done);
      if (gone.closed) done();
    });
  }

  wakeAll(): void {
    for (const handle of [...this.waiters.keys()]) this.wake(handle);
  }

  private wake(handle: string): void {
    for (const fn of [...(this.waiters.get(handle) ?? [])]) fn();
  }
}

export const managedSessionStores = new WeakMap<Standin, ManagedSessionStore>();

/** The token the relay must present: the token file's, read afresh. */
function currentCapabilityToken(s: Standin): string | undefined {
  const doc = readJsonFile(join(s.options.dataDir, TOKEN_FILE));
  if (typeof doc !== "object" || doc === null) return undefined;
  const token = (doc as Record<string, unknown>).token;
  return typeof token === "string" && token.length > 0 ? token : undefined;
}

function requireCapabilityToken(s: Standin, ctx: RequestContext): void {
  const sent = ctx.req.headers[TOKEN_HEADER];
  const expected = currentCapabilityToken(s);
  const a = Buffer.from(typeof sent === "string" ? sent : "", "utf8");
  const b = Buffer.from(expected ?? "", "utf8");
  if (expected === undefined || a.length !== b.length || !timingSafeEqual(a, b)) {
    throw new HttpError(401, "invalid_capability_token", "the managed-session token is missing or wrong");
  }
}

function pendingAnswer(session: ManagedSession) {
  if (session.shutdownRequested) return ok({ reply: null, shutdown_requested: true });
  const reply = session.queue.shift();
  if (reply === undefined) return ok({ reply: null, shutdown_requested: false });
  session.inFlight.push(reply);
  return ok({ reply, shutdown_requested: false });
}

function describe(session: ManagedSession) {
  return {
    session_handle: session.handle,
    agent: session.agent,
    token: session.sessionToken,
    cwd: session.cwd ?? null,
    pid: session.pid,
    queued: [...session.queue],
    in_flight: [...session.inFlight],
    delivered: [...session.delivered],
    shutdown_requested: session.shutdownRequested,
  };
}

export function registerManagedSessions(s: Standin): void {
  const store = new ManagedSessionStore();
  managedSessionStores.set(s, store);
  s.onClose(() => store.wakeAll());
  const r = s.router;

  const register = (agent: AgentName) => (ctx: RequestContext) => {
    if (agent === "codex" && store.v2RegisterMissing) {
      throw new HttpError(404, "not_found", `no endpoint ${ctx.path}`);
    }
    requireCapabilityToken(s, ctx);
    const body = ctx.object();
    const pid = requireInteger(body, "pid", 0, 0xffffffff);
    const token = requireString(body, "token", { nonEmpty: true });
    const cwd = optionalString(body, "cwd");
    if (agent === "codex" && body.agent !== "codex") throw badRequest("invalid_field", "agent must be \"codex\"");
    if (s.state.get(`${agent}_hud_enabled`) !== true) {
      throw new HttpError(409, "agent_not_connected", `${agent === "codex" ? "Codex" : "Claude Code"} is not connected`);
    }
    const session = store.register(agent, token, pid, cwd);
    s.log(`[standin] managed session registered agent=${agent} handle=${session.handle}`);
    return agent === "codex"
      ? ok({ session_handle: session.handle, protocol_version: 2, agent: "codex" })
      : ok({ session_handle: session.handle });
  };
  r.post("/api/managed-sessions/register", register("claude"));
  r.post("/api/managed-sessions/v2/register", register("codex"));

  r.get("/api/managed-sessions/:handle/pending", async (ctx) => {
    requireCapabilityToken(s, ctx);
    const handle = ctx.params.handle!;
    let session = store.sessions.get(handle);
    if (!session) throw new HttpError(404, "unknown_session", `no managed session ${handle}`);
    if (!session.shutdownRequested && session.queue.length === 0) {
      const socket = ctx.req.socket;
      await store.waitFor(handle, store.holdMs, {
        get closed() {
          return socket.destroyed;
        },
        onClose: (fn) => socket.once("close", fn),
      });
      // A relay that hung up must not take a reply it will never type.
      if (socket.destroyed) return ok({ reply: null, shutdown_requested: false });
      session = store.sessions.get(handle);
      if (!session) throw new HttpError(404, "unknown_session", `no managed session ${handle}`);
    }
    return pendingAnswer(session);
  });

  r.post("/api/managed-sessions/:handle/delivered", (ctx) => {
    requireCapabilityToken(s, ctx);
    const session = store.sessions.get(ctx.params.handle!);
    if (!session) throw new HttpError(404, "unknown_session", `no managed session ${ctx.params.handle}`);
    const reply = session.inFlight.shift();
    if (reply !== undefined) session.delivered.push(reply);
    return ok({});
  });

  r.post("/api/managed-sessions/deregister", (ctx) => {
    requireCapabilityToken(s, ctx);
    const token = requireString(ctx.object(), "token", { nonEmpty: true });
    let removed = 0;
    for (const session of [...store.sessions.values()]) {
      if (session.sessionToken === token) removed += store.remove(session.handle) ? 1 : 0;
    }
    return ok({ removed });
  });

  if (!s.options.testControl) return;

  // Finds the session a test-control call names: {session_handle} or the newest (of {agent}).
  const target = (body: Record<string, unknown>): ManagedSession => {
    const handle = optionalString(body, "session_handle");
    const agent = optionalString(body, "agent");
    if (agent !== undefined && agent !== "claude" && agent !== "codex") throw badRequest("invalid_field", "agent must be claude or codex");
    const found = handle !== undefined ? store.sessions.get(handle) : store.newest(agent as AgentName | undefined);
    if (!found) throw new HttpError(404, "unknown_session", "no such managed session");
    return found;
  };

  r.get("/__standin/managed-sessions", () =>
    ok({
      sessions: [...store.sessions.values()].map(describe),
      hold_ms: store.holdMs,
      v2_register_missing: store.v2RegisterMissing,
    }),
  );
  // Hands a reply to a session: {text, session_handle? | agent?}.
  r.post("/__standin/managed-sessions/reply", (ctx) => {
    const body = ctx.object();
    const text = requireString(body, "text");
    const session = target(body);
    store.queueReply(session.handle, text);
    return ok({ session_handle: session.handle });
  });
  r.post("/__standin/managed-sessions/shutdown", (ctx) => {
    const session = target(ctx.object());
    store.requestShutdown(session.handle);
    return ok({ session_handle: session.handle });
  });
  // Forgets a session, as an engine that restarted: its polls answer 404.
  r.post("/__standin/managed-sessions/forget", (ctx) => {
    const session = target(ctx.object());
    store.remove(session.handle);
    return ok({ session_handle: session.handle });
  });
  r.put("/__standin/managed-sessions/mode", (ctx) => {
    const body = ctx.object();
    const hold = optionalInteger(body, "hold_ms", 0, MAX_HOLD_MS);
    if (hold !== undefined) store.holdMs = hold;
    const missing = optionalBoolean(body, "v2_register_missing");
    if (missing !== undefined) store.v2RegisterMissing = missing;
    return ok({ hold_ms: store.holdMs, v2_register_missing: store.v2RegisterMissing });
  });
}
