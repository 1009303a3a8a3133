import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { mkdtempSync, readFileSync, statSync } from "node:fs";
import { request } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import WebSocket from "ws";
import { Standin } from "./server.js";
import { writeDataFiles } from "./data-files.js";

interface Reply {
  status: number;
  headers: Record<string, string | string[] | undefined>;
  text: string;
  json: any;
}

function call(
  port: number,
  method: string,
  path: string,
  opts: { headers?: Record<string, string>; body?: string; host?: string } = {},
): Promise<Reply> {
  return new Promise((resolve, reject) => {
    const req = request(
      { host: "127.0.0.1", port, method, path, headers: { Host: opts.host ?? `127.0.0.1:${port}`, ...opts.headers } },
      (res) => {
        let text = "";
        res.setEncoding("utf8");
        res.on("data", (d) => (text += d));
        res.on("end", () => {
          let json: any;
          try {
            json = JSON.parse(text);
          } catch {
            json = undefined;
          }
          resolve({ status: res.statusCode ?? 0, headers: res.headers, text, json });
        });
      },
    );
    req.on("error", reject);
    if (opts.body !== undefined) req.write(opts.body);
    req.end();
  });
}

let standin: Standin;
let dataDir: string;
let exits: number[];

beforeEach(async () => {
  dataDir = mkdtempSync(join(tmpdir(), "standin-"));
  exits = [];
  standin = new Standin({ port: 0, dataDir, testControl: true, exit: (c) => exits.push(c), log: () => {} });
  await standin.listen();
});
afterEach(async () => {
  await standin.close();
});

describe("who may call", () => {
  it.each([
    ["no Origin (native client)", {}, `127.0.0.1:PORT`, 200, undefined],
    ["the shell's origin", { Origin: "tq://localhost" }, `localhost:PORT`, 200, "tq://localhost"],
    ["the development server", { Origin: "http://localhost:1420" }, `[::1]:PORT`, 200, "http://localhost:1420"],
    ["a foreign origin", { Origin: "http://example.com" }, `localhost:PORT`, 403, undefined],
    ["a lookalike origin", { Origin: "http://localhost:14200" }, `localhost:PORT`, 403, undefined],
    ["a foreign host (DNS rebinding)", {}, `evil.example:PORT`, 403, undefined],
    ["a loopback host with the wrong port", {}, `localhost:1`, 403, undefined],
  ])("%s", async (_what, headers, host, status, echoed) => {
    const port = standin.port;
    const r = await call(port, "GET", "/api/health", { headers, host: host.replace("PORT", String(port)) });
    expect(r.status).toBe(status);
    expect(r.json).toBeTypeOf("object");
    expect(r.headers["access-control-allow-origin"]).toBe(echoed);
    if (status === 200) expect(r.headers["vary"]).toBe("Origin");
    if (status === 403) expect(r.json.error_code).toBe("forbidden");
  });

  it("answers preflights for the app's methods and headers", async () => {
    const r = await call(standin.port, "OPTIONS", "/api/config", {
      headers: { Origin: "tq://localhost", "Access-Control-Request-Method": "PUT" },
    });
    expect(r.status).toBe(204);
    expect(r.headers["access-control-allow-origin"]).toBe("tq://localhost");
    expect(String(r.headers["access-control-allow-methods"])).toMatch(/PUT/);
    expect(String(r.headers["access-control-allow-headers"])).toMatch(/X-Talvenquirrel-Client/);
  });

  it("refuses socket upgrades from foreign origins and hosts", async () => {
    const port = standin.port;
    const attempt = (headers: Record<string, string>) =>
      new Promise<string>((resolve) => {
        const ws = new WebSocket(`ws://127.0.0.1:${port}/ws`, { headers });
        ws.on("open", () => {
          ws.close();
          resolve("open");
        });
        ws.on("unexpected-response", (_req, res) => resolve(String(res.statusCode)));
        ws.on("error", () => resolve("error"));
      });
    expect(await attempt({ Origin: "http://example.com" })).toBe("403");
    expect(await attempt({ Host: `evil.example:${port}` })).toBe("403");
    expect(await attempt({ Origin: "tq://localhost" })).toBe("open");
  });
});

describe("settings", () => {
  it("merges a patch shallowly, keeps it on disk and never returns stored keys", async () => {
    const port = standin.port;
    const first = await call(port, "PUT", "/api/config", {
      body: JSON.stringify({ theme: "dark", word_filters: ["a", "b"], enhancement_openai_api_key: "sk-secret-123" }),
      headers: { "Content-Type": "application/json" },
    });
    expect(first.status).toBe(200);
    expect(first.json.theme).toBe("dark");
    expect(first.json.enhancement_openai_api_key).toMatch(/^sha256:[0-9a-f]{12}$/);
    const second = await call(port, "PUT", "/api/config", { body: JSON.stringify({ word_filters: ["c"] }) });
    expect(second.json.word_filters).toEqual(["c"]); // lists replace
    expect(second.json.theme).toBe("dark");
    const onDisk = JSON.parse(readFileSync(join(dataDir, "settings.json"), "utf8"));
    expect(onDisk.word_filters).toEqual(["c"]);
    expect(statSync(join(dataDir, "settings.json")).mode & 0o777).toBe(0o600);
  });

  it.each([
    ["not JSON", "{theme:", "invalid_json"],
    ["empty", "", "invalid_json"],
    ["an array", "[1]", "invalid_body"],
    ["a wrong type", JSON.stringify({ setup_completed: "yes" }), "invalid_config"],
  ])("rejects a body that is %s with 400 and stays up", async (_what, body, code) => {
    const r = await call(standin.port, "PUT", "/api/config", { body });
    expect(r.status).toBe(400);
    expect(r.json).toMatchObject({ error_code: code, error: code });
    expect(typeof r.json.message).toBe("string");
    expect((await call(standin.port, "GET", "/api/health")).status).toBe(200);
  });

  it("reads what it stored back after a restart on the same data folder", async () => {
    const secret = "sk-secret-" + "9".repeat(8);
    await call(standin.port, "PUT", "/api/config", {
      body: JSON.stringify({ theme: "dark", word_filters: ["kept"], enhancement_openai_api_key: secret }),
    });
    const status = (await call(standin.port, "GET", "/api/eula/status")).json;
    await call(standin.port, "POST", "/api/eula/accept", {
      body: JSON.stringify({ eula_version: status.bundled_version, eula_sha256: status.bundled_sha256 }),
    });
    const before = (await call(standin.port, "GET", "/api/config")).json;

    await standin.close();
    standin = new Standin({ port: 0, dataDir, testControl: true, exit: (c) => exits.push(c), log: () => {} });
    await standin.listen();

    const after = (await call(standin.port, "GET", "/api/config")).json;
    expect(after).toEqual(before);
    expect(after).toMatchObject({ theme: "dark", word_filters: ["kept"] });
    expect(after.enhancement_openai_api_key).toMatch(/^sha256:[0-9a-f]{12}$/);
    expect((await call(standin.port, "GET", "/api/eula/status")).json.state).toBe("ready");
  });

  it("always answers the agreement status with a state", async () => {
    const r = await call(standin.port, "GET", "/api/eula/status");
    expect(["first_run", "ready"]).toContain(r.json.state);
    const accept = await call(standin.port, "POST", "/api/eula/accept", {
      body: JSON.stringify({ eula_version: r.json.bundled_version, eula_sha256: r.json.bundled_sha256 }),
    });
    expect(accept.status).toBe(200);
    expect((await call(standin.port, "GET", "/api/eula/status")).json.state).toBe("ready");
  });
});

describe("licence agreement", () => {
  const state = (eula_state: string) =>
    call(standin.port, "PUT", "/__standin/state", { body: JSON.stringify({ eula_state }) });
  const accept = (eula_version: string, eula_sha256: string) =>
    call(standin.port, "POST", "/api/eula/accept", { body: JSON.stringify({ eula_version, eula_sha256 }) });

  it.each([
    ["first_run", { needs_first_run: true, needs_amendment: false, needs_reacknowledgement: false, pinned_version: null }],
    ["substantive_update_required", { needs_first_run: false, needs_amendment: true, needs_reacknowledgement: false, pinned_version: "0.9" }],
    ["reacknowledgement_required", { needs_first_run: false, needs_amendment: false, needs_reacknowledgement: true, pinned_version: null }],
    ["configuration_error", { needs_first_run: false, needs_amendment: false, needs_reacknowledgement: false, bundled_sha256: "" }],
    ["ready", { needs_first_run: false, needs_amendment: false, needs_reacknowledgement: false }],
  ])("reports %s as set by test control", async (name, fields) => {
    expect((await state(name)).status).toBe(200);
    const r = (await call(standin.port, "GET", "/api/eula/status")).json;
    expect(r).toMatchObject({ state: name, bundled_version: "1.0", software_version: expect.any(String), ...fields });
    expect(r.bundled_text.split("\n").length).toBeGreaterThan(20);
    expect(r.summary.length > 0).toBe(name === "substantive_update_required" || name === "reacknowledgement_required");
  });

  it("accepts only the agreement it shows, and then reports ready until told otherwise", async () => {
    await state("substantive_update_required");
    const shown = (await call(standin.port, "GET", "/api/eula/status")).json;
    expect((await accept(shown.bundled_version, "0".repeat(64))).json.error_code).toBe("eula_mismatch");
    expect((await accept("0.9", shown.bundled_sha256)).status).toBe(400);
    expect((await call(standin.port, "GET", "/api/eula/status")).json.state).toBe("substantive_update_required");
    expect((await accept(shown.bundled_version, shown.bundled_sha256)).status).toBe(200);
    expect((await call(standin.port, "GET", "/api/eula/status")).json).toMatchObject({ state: "ready", needs_amendment: false });
  });

  it("cannot accept an agreement it could not verify, nor an unknown state", async () => {
    await state("configuration_error");
    const shown = (await call(standin.port, "GET", "/api/eula/status")).json;
    expect((await accept(shown.bundled_version, "")).status).toBe(400);
    expect((await state("nearly_ready")).json.error_code).toBe("invalid_field");
  });
});

describe("offline", () => {
  it("refuses connections for the time asked, then serves again with its state kept", async () => {
    const port = standin.port;
    await call(port, "PUT", "/api/config", { body: JSON.stringify({ theme: "dark" }) });
    const ws = new WebSocket(`ws://127.0.0.1:${port}/ws`);
    await new Promise((res) => ws.on("open", res));
    const closed = new Promise((res) => ws.on("close", res));
    expect((await call(port, "POST", "/__standin/offline", { body: JSON.stringify({ ms: 400 }) })).json).toEqual({ offline_ms: 400, restart: false });
    await closed;
    await expect(call(port, "GET", "/api/health")).rejects.toMatchObject({ code: "ECONNREFUSED" });
    await new Promise((res) => setTimeout(res, 500));
    expect((await call(port, "GET", "/api/config")).json.theme).toBe("dark");
  });

  it("held away, drops the windows' requests and sockets unanswered but serves test control, until told to come back", async () => {
    const port = standin.port;
    const origin = { Origin: "tq://localhost" };
    const ws = new WebSocket(`ws://127.0.0.1:${port}/ws`, { headers: origin });
    await new Promise((res) => ws.on("open", res));
    const closed = new Promise((res) => ws.on("close", res));
    expect((await call(port, "POST", "/__standin/offline", { body: JSON.stringify({ hold: true }) })).json).toEqual({ held: true, restart: false });
    await closed;
    await expect(call(port, "GET", "/api/health", { headers: origin })).rejects.toMatchObject({ code: "ECONNRESET" });
    await expect(call(port, "OPTIONS", "/api/config", { headers: origin })).rejects.toMatchObject({ code: "ECONNRESET" });
    const refused = new WebSocket(`ws://127.0.0.1:${port}/ws`, { headers: origin });
    await new Promise((res) => refused.on("error", res));
    expect((await call(port, "GET", "/__standin/sockets")).json.clients).toEqual([]);

    expect((await call(port, "POST", "/__standin/online")).json).toEqual({ was_away: true });
    expect((await call(port, "GET", "/api/health", { headers: origin })).status).toBe(200);
    expect((await call(port, "POST", "/__standin/online")).json).toEqual({ was_away: false });
  });

  it("as a restart, comes back counting recording ids from 1 again", async () => {
    const port = standin.port;
    const runDictation = async () => (await call(port, "POST", "/__standin/dictation/run", { body: "{}" })).json.recording_id;
    await runDictation();
    const second = await runDictation();
    expect(second).toBeGreaterThan(1);
    await call(port, "POST", "/__standin/offline", { body: JSON.stringify({ ms: 100 }) });
    await new Promise((res) => setTimeout(res, 300));
    expect(await runDictation()).toBe(second + 1);
    await call(port, "POST", "/__standin/offline", { body: JSON.stringify({ ms: 100, restart: true }) });
    await new Promise((res) => setTimeout(res, 300));
    expect(await runDictation()).toBe(1);
  });
});

describe("process", () => {
  it("answers shutdown, then exits", async () => {
    const r = await call(standin.port, "POST", "/api/shutdown");
    expect(r.status).toBe(200);
    await new Promise((res) => setTimeout(res, 100));
    expect(exits).toEqual([0]);
  });

  it("can be told to ignore shutdown", async () => {
    await call(standin.port, "POST", "/__standin/process", { body: JSON.stringify({ ignore_shutdown: true }) });
    await call(standin.port, "POST", "/api/shutdown");
    await new Promise((res) => setTimeout(res, 100));
    expect(exits).toEqual([]);
  });
});

describe("test control", () => {
  it("pushes frames to socket clients and records what they send", async () => {
    const port = standin.port;
    const ws = new WebSocket(`ws://127.0.0.1:${port}/ws`, { headers: { Origin: "http://localhost:1420" } });
    await new Promise((res) => ws.on("open", res));
    const got = new Promise<string>((res) => ws.on("message", (d) => res(d.toString())));
    const push = await call(port, "POST", "/__standin/push", {
      body: JSON.stringify({ frame: { type: "dictation.state", phase: "idle" } }),
    });
    expect(push.json.sent).toBe(1);
    expect(JSON.parse(await got)).toEqual({ type: "dictation.state", phase: "idle" });

    ws.send(JSON.stringify({ type: "inject.suppress", suppressed: true }));
    await new Promise((res) => setTimeout(res, 50));
    const clients = (await call(port, "GET", "/__standin/sockets")).json.clients;
    expect(clients[0].received[0].json).toEqual({ type: "inject.suppress", suppressed: true });
    ws.close();
  });

  it("scripts the next reply of an endpoint, then falls back", async () => {
    const port = standin.port;
    await call(port, "POST", "/__standin/script", {
      body: JSON.stringify({ method: "GET", path: "/api/health", status: 503, body: { error_code: "busy" } }),
    });
    expect((await call(port, "GET", "/api/health")).status).toBe(503);
    expect((await call(port, "GET", "/api/health")).status).toBe(200);
    // a JSON null or list is sent as it is, not as {}
    for (const odd of [null, []]) {
      await call(port, "POST", "/__standin/script", { body: JSON.stringify({ method: "GET", path: "/api/health", body: odd }) });
      expect((await call(port, "GET", "/api/health")).json).toEqual(odd);
    }
    const reqs = (await call(port, "GET", "/__standin/requests")).json.requests;
    expect(reqs.filter((r: any) => r.path === "/api/health")).toHaveLength(4);
  });

  it("is absent without the flag", async () => {
    const plain = new Standin({ port: 0, dataDir, testControl: false, log: () => {} });
    await plain.listen();
    try {
      expect((await call(plain.port, "GET", "/__standin/requests")).status).toBe(404);
    } finally {
      await plain.close();
    }
  });
});

describe("data files", () => {
  it("writes the relay's files owner-only", () => {
    const files = writeDataFiles(dataDir, 38420);
    expect(files.token).toMatch(/^[0-9a-f]{64}$/);
    for (const name of ["claude-hud-port.json", "codex-hud-port.json", "managed-session-token.json"]) {
      expect(statSync(join(dataDir, name)).mode & 0o777).toBe(0o600);
    }
    expect(JSON.parse(readFileSync(join(dataDir, "claude-hud-port.json"), "utf8"))).toEqual({ port: 38420 });
  });
});
