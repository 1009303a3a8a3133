// The test-control API under /__standin/, present only when the stand-in was
// started with --test-control (or TALVENQUIRREL_STANDIN_TEST_CONTROL=1). It
// lets tests push frames, script replies and faults, read what clients sent,
// set the engine's state and switch the process's own behaviour.
import { spawn } from "node:child_process";
import type { Standin } from "./server.js";
import { badRequest, ok, optionalBoolean, optionalInteger, optionalString, requireString } from "./http.js";
import { logStores } from "./areas/logs.js";
import { speechInventories } from "./areas/models.js";
import { writeDataFiles } from "./data-files.js";
import { monotonicMs } from "./socket.js";
import { EULA_STATES } from "./state.js";

/**
 * The settings window's announcements. The state a test sets is that of a
 * person who has seen them all, unless the test names
 * `dismissed_offer_ids` itself (a fresh install has seen none).
 */
export const SEEN_OFFER_IDS: readonly string[] = ["open-source-transition-2026", "gemini-3-5-flash"];

let sigtermIgnored = false;
const ignoreSigterm = () => {
  /* deliberately ignored: tests check that the shell escalates */
};

export function registerTestControl(s: Standin): void {
  const r = s.router;

  // Frames to the windows: {frame} as JSON, {frames} as JSON frames one by one,
  // {text} as a raw text frame, {binary} base64.
  r.post("/__standin/push", (ctx) => {
    const body = ctx.object();
    const target = optionalInteger(body, "target", 1);
    let sent: number;
    if ("frame" in body) sent = s.sockets.broadcast(body.frame, target);
    else if (Array.isArray(body.frames)) sent = body.frames.reduce<number>((n, frame) => n + s.sockets.broadcast(frame, target), 0);
    else if (typeof body.text === "string") sent = s.sockets.sendRaw(body.text, false, target);
    else if (typeof body.binary === "string") sent = s.sockets.sendRaw(Buffer.from(body.binary, "base64"), true, target);
    else throw badRequest("invalid_body", "push needs frame, text or binary");
    return ok({ sent });
  });
  r.get("/__standin/sockets", () => ok({ clients: s.sockets.list() }));
  // Send times of the frames sent (monotonic clock, ms), and the clock now.
  r.get("/__standin/sent", () => ok({ now_mono_ms: monotonicMs(), frames: s.sockets.sent }));
  r.delete("/__standin/sent", () => {
    s.sockets.sent.length = 0;
    return ok({ cleared: true });
  });
  r.post("/__standin/sockets/drop", () => ok({ dropped: s.sockets.dropAll() }));
  r.post("/__standin/sockets/refuse", (ctx) => {
    const seconds = optionalInteger(ctx.object(), "seconds", 0, 3600) ?? 5;
    s.sockets.refuseFor(seconds * 1000);
    return ok({ refusing_for_seconds: seconds });
  });

  // Scripted replies: {method, path, status?, body?, raw_body?, delay_ms?, times?: n | null}.
  r.post("/__standin/script", (ctx) => {
    const body = ctx.object();
    const method = requireString(body, "method", { nonEmpty: true }).toUpperCase();
    const path = requireString(body, "path", { nonEmpty: true });
    const status = optionalInteger(body, "status", 100, 599);
    const delayMs = optionalInteger(body, "delay_ms", 0, 120_000) ?? 0;
    const rawBody = optionalString(body, "raw_body");
    const times = body.times === null ? null : (optionalInteger(body, "times", 1) ?? 1);
    const key = `${method} ${path}`;
    const list = s.scripts.get(key) ?? [];
    list.push({ status, body: body.body, rawBody, delayMs, remaining: times });
    s.scripts.set(key, list);
    return ok({ scripted: key });
  });
  r.delete("/__standin/script", () => {
    s.scripts.clear();
    return ok({ cleared: true });
  });

  r.get("/__standin/requests", () => ok({ requests: s.requests }));
  r.delete("/__standin/requests", () => {
    s.requests.length = 0;
    return ok({ cleared: true });
  });

  r.get("/__standin/logs", () => {
    const store = logStores.get(s);
    return ok({
      last_upload: Object.fromEntries(store?.lastUpload ?? []),
      lines: Object.fromEntries(store?.lines ?? []),
    });
  });

  // Engine state: {config?, eula_state?, eula?, lockdown?}; the config
  // replaces the settings (defaults for what it does not name, and every
  // announcement seen unless it names dismissed_offer_ids).
  r.put("/__standin/state", (ctx) => {
    const body = ctx.object();
    if (body.config !== undefined) {
      if (typeof body.config !== "object" || body.config === null || Array.isArray(body.config)) {
        throw badRequest("invalid_field", "config must be an object");
      }
      const values = body.config as Record<string, unknown>;
      s.state.setConfig("dismissed_offer_ids" in values ? values : { ...values, dismissed_offer_ids: [...SEEN_OFFER_IDS] });
    }
    if (body.eula_state !== undefined) {
      const state = EULA_STATES.find((known) => known === body.eula_state);
      if (!state) throw badRequest("invalid_field", `eula_state must be one of ${EULA_STATES.join(", ")}`);
      s.state.eula = s.state.eulaFor(state);
    }
    if (body.eula !== undefined) s.state.eula = { ...s.state.eula, ...(body.eula as object) };
    if (body.lockdown !== undefined) s.state.lockdown = { ...s.state.lockdown, ...(body.lockdown as object) };
    return ok({ config: s.state.publicConfig(), eula: s.state.eula, lockdown: s.state.lockdown });
  });

  // A fresh install: default settings (set-up not completed), no speech model
  // on disk or loaded, the real free space, and the agreement in {eula_state}
  // ("first_run" unless given).
  r.post("/__standin/fresh-install", (ctx) => {
    const body = ctx.rawBody.length > 0 ? ctx.object() : {};
    const wanted = optionalString(body, "eula_state") ?? "first_run";
    const state = EULA_STATES.find((known) => known === wanted);
    if (!state) throw badRequest("invalid_field", `eula_state must be one of ${EULA_STATES.join(", ")}`);
    s.state.setConfig({});
    s.state.eula = s.state.eulaFor(state);
    const inv = speechInventories.get(s);
    if (inv) {
      inv.downloaded = new Set();
      inv.loaded = null;
      inv.routingAtLoad = {};
      inv.freeBytes = null;
      inv.freeBytesAt.clear();
    }
    return ok({ config: s.state.publicConfig(), eula: s.state.eula });
  });

  // The engine as if stopped for {ms}: every connection dropped and the port
  // closed (connections are refused), then serving again on the same port.
  // With {restart: true} it comes back as a new process (recording ids from 1).
  // With {hold: true} it stays away for the windows (connections dropped
  // unanswered, test control still served) until POST /__standin/online.
  r.post("/__standin/offline", (ctx) => {
    const body = ctx.object();
    const restart = optionalBoolean(body, "restart") ?? false;
    if (optionalBoolean(body, "hold") === true) {
      s.holdAway({ restart });
      return ok({ held: true, restart });
    }
    const ms = optionalInteger(body, "ms", 1, 600_000) ?? 5000;
    setTimeout(() => void s.goOffline(ms, { restart }), 50);
    return ok({ offline_ms: ms, restart });
  });
  r.post("/__standin/online", () => ok({ was_away: s.comeBack() }));

  // The relay's port and token files: {claude_port?, codex_port?, token?} (raw JSON values kept as given).
  r.post("/__standin/files", (ctx) => {
    const body = ctx.object();
    return ok(writeDataFiles(s.options.dataDir, s.port, body));
  });

  // Process behaviour.
  r.post("/__standin/process", async (ctx) => {
    const body = ctx.object();
    const out: Record<string, unknown> = {};
    const ignoreShutdown = optionalBoolean(body, "ignore_shutdown");
    if (ignoreShutdown !== undefined) s.behaviour.ignoreShutdown = ignoreShutdown;
    const ignoreTerm = optionalBoolean(body, "ignore_sigterm");
    if (ignoreTerm !== undefined && ignoreTerm !== sigtermIgnored) {
      if (ignoreTerm) process.on("SIGTERM", ignoreSigterm);
      else process.off("SIGTERM", ignoreSigterm);
      sigtermIgnored = ignoreTerm;
    }
    if (typeof body.stdout === "string") process.stdout.write(Buffer.from(body.stdout, "base64"));
    if (typeof body.stderr === "string") process.stderr.write(Buffer.from(body.stderr, "base64"));
    if (body.spawn_tree !== undefined) {
      const opts = (typeof body.spawn_tree === "object" && body.spawn_tree) || {};
      Object.assign(out, await spawnTree(Boolean((opts as Record<string, unknown>).new_session)));
    }
    const exitCode = optionalInteger(body, "exit", 0, 255);
    if (exitCode !== undefined) setTimeout(() => s.exit(exitCode), 50);
    return ok({ ...out, pid: process.pid, ignore_shutdown: s.behaviour.ignoreShutdown, ignore_sigterm: sigtermIgnored });
  });
}

/**
 * Starts a child that starts a grandchild; both sleep and ignore SIGTERM only
 * if asked. With newSession the grandchild leaves the process group, so only
 * a walk of the descendants finds it.
 */
function spawnTree(newSession: boolean): Promise<{ child_pid: number; grandchild_pid: number }> {
  const grandchild = newSession
    ? `spawn('setsid', ['sleep', '3600'], {stdio: 'ignore'})`
    : `spawn('sleep', ['3600'], {stdio: 'ignore'})`;
  const code = `const {spawn} = require('node:child_process'); const g = ${grandchild}; g.on('spawn', () => process.stdout.write(String(g.pid) + '\\n')); setInterval(() => {}, 1 << 30);`;
  const child = spawn(process.execPath, ["-e", code], { stdio: ["ignore", "pipe", "inherit"] });
  return new Promise((resolve, reject) => {
    let buf = "";
    child.stdout!.on("data", (d: Buffer) => {
      buf += d.toString();
      const line = buf.split("\n")[0];
      if (buf.includes("\n") && line) resolve({ child_pid: child.pid!, grandchild_pid: Number(line) });
    });
    child.once("error", reject);
    child.unref();
  });
}
