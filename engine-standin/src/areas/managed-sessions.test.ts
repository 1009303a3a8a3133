// The relay's managed-session endpoints, called as the relay calls them
// (no Origin, the capability token in a header), and their test controls.
import { beforeEach, describe, expect, it } from "vitest";
import { until, useStandin } from "../test-support.js";
import { writeDataFiles } from "../data-files.js";

const engine = useStandin("standin-ms-");
const call = engine.call;
let token: string;
const SESSION_TOKEN = "a".repeat(64);

const relay = (method: string, path: string, body?: unknown, capability = token) =>
  call(method, path, body, { "x-talvenquirrel-session-token": capability });

async function connect(agent: "claude" | "codex") {
  await call("PUT", "/api/config", { [`${agent}_hud_enabled`]: true });
}
async function register(agent: "claude" | "codex", sessionToken = SESSION_TOKEN): Promise<string> {
  const path = agent === "codex" ? "/api/managed-sessions/v2/register" : "/api/managed-sessions/register";
  const body = agent === "codex" ? { agent: "codex", cwd: "/w", pid: 7, token: sessionToken } : { cwd: "/w", pid: 7, token: sessionToken };
  const r = await relay("POST", path, body);
  expect(r.status).toBe(200);
  return r.json.session_handle;
}

beforeEach(() => {
  token = writeDataFiles(engine.dataDir, engine.port).token;
});

describe("registration", () => {
  it("answers each agent's form once the agent is connected", async () => {
    const claudeBody = { cwd: "/w", pid: 7, token: SESSION_TOKEN };
    expect((await relay("POST", "/api/managed-sessions/register", claudeBody)).status).toBe(409);
    await connect("claude");
    await connect("codex");
    const claude = await relay("POST", "/api/managed-sessions/register", claudeBody);
    expect(claude.status).toBe(200);
    expect(Object.keys(claude.json)).toEqual(["session_handle"]);
    expect(claude.json.session_handle).toMatch(/^[A-Za-z0-9_-]{1,512}$/);

    const codex = await relay("POST", "/api/managed-sessions/v2/register", { agent: "codex", pid: 8, token: "b".repeat(64) });
    expect(codex.json).toEqual({ session_handle: expect.stringMatching(/^ms_/), protocol_version: 2, agent: "codex" });

    await call("PUT", "/__standin/managed-sessions/mode", { v2_register_missing: true });
    expect((await relay("POST", "/api/managed-sessions/v2/register", { agent: "codex", pid: 8, token: "c" })).status).toBe(404);
  });

  it.each([
    ["no pid", { token: SESSION_TOKEN }],
    ["a negative pid", { pid: -1, token: SESSION_TOKEN }],
    ["an empty token", { pid: 1, token: "" }],
    ["a cwd that is not text", { pid: 1, token: SESSION_TOKEN, cwd: 5 }],
  ])("refuses a body with %s", async (_what, body) => {
    await connect("claude");
    expect((await relay("POST", "/api/managed-sessions/register", body)).status).toBe(400);
  });

  it("requires the capability token of the token file on every call", async () => {
    await connect("claude");
    const handle = await register("claude");
    const calls: Array<[string, string, unknown]> = [
      ["POST", "/api/managed-sessions/register", { pid: 1, token: SESSION_TOKEN }],
      ["GET", `/api/managed-sessions/${handle}/pending`, undefined],
      ["POST", `/api/managed-sessions/${handle}/delivered`, {}],
      ["POST", "/api/managed-sessions/deregister", { token: SESSION_TOKEN }],
    ];
    for (const [method, path, body] of calls) {
      expect((await call(method, path, body)).status, `${path} without a token`).toBe(401);
      expect((await relay(method, path, body, token + "x")).status, `${path} with a wrong token`).toBe(401);
    }
    // A new token in the file replaces the old one at once.
    const rotated = writeDataFiles(engine.dataDir, engine.port).token;
    expect((await relay("POST", "/api/managed-sessions/deregister", { token: SESSION_TOKEN })).status).toBe(401);
    expect((await relay("POST", "/api/managed-sessions/deregister", { token: SESSION_TOKEN }, rotated)).json).toEqual({ removed: 1 });
  });
});

describe("replies", () => {
  it("holds a poll until a reply is handed over, then records its delivery", async () => {
    await connect("claude");
    const handle = await register("claude");
    const started = Date.now();
    const poll = relay("GET", `/api/managed-sessions/${handle}/pending`);
    await until(() => engine.standin.requests.some((q) => q.path.endsWith("/pending")));
    expect((await call("POST", "/__standin/managed-sessions/reply", { text: "run it", agent: "claude" })).json).toEqual({
      session_handle: handle,
    });
    const answered = await poll;
    expect(Date.now() - started).toBeLessThan(5000);
    expect(answered.json).toEqual({ reply: "run it", shutdown_requested: false });
    expect((await relay("POST", `/api/managed-sessions/${handle}/delivered`, {})).status).toBe(200);
    const listed = (await call("GET", "/__standin/managed-sessions")).json.sessions;
    expect(listed).toEqual([expect.objectContaining({ session_handle: handle, delivered: ["run it"], in_flight: [], cwd: "/w", pid: 7 })]);
  });

  it("answers an empty poll after the hold time and a shutdown at once", async () => {
    await connect("codex");
    const handle = await register("codex");
    await call("PUT", "/__standin/managed-sessions/mode", { hold_ms: 100 });
    expect((await relay("GET", `/api/managed-sessions/${handle}/pending`)).json).toEqual({ reply: null, shutdown_requested: false });
    await call("PUT", "/__standin/managed-sessions/mode", { hold_ms: 20000 });
    const poll = relay("GET", `/api/managed-sessions/${handle}/pending`);
    await call("POST", "/__standin/managed-sessions/shutdown", { session_handle: handle });
    expect((await poll).json).toEqual({ reply: null, shutdown_requested: true });
  });

  it("moves queued replies to the new handle when the relay registers again", async () => {
    await connect("claude");
    const first = await register("claude");
    await call("POST", "/__standin/managed-sessions/reply", { text: "kept", session_handle: first });
    const second = await register("claude");
    expect(second).not.toBe(first);
    expect((await relay("GET", `/api/managed-sessions/${first}/pending`)).status).toBe(404);
    expect((await relay("GET", `/api/managed-sessions/${second}/pending`)).json.reply).toBe("kept");
    await call("POST", "/__standin/managed-sessions/forget", { session_handle: second });
    expect((await relay("GET", `/api/managed-sessions/${second}/pending`)).status).toBe(404);
  });
});
