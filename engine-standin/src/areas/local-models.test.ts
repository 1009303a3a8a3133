// The on-device models, the speed check and the profile rules' apps as the
// settings window drives them, with the socket messages they push.
import { beforeEach, describe, expect, it } from "vitest";
import { until, useStandin, type TestWindow } from "../test-support.js";

const engine = useStandin("standin-local-");
const call = engine.call;
let socket: TestWindow;
let frames: any[];

/** The messages pushed so far of the given types, as [type, phase or state] pairs. */
const trail = (...types: string[]) =>
  frames.filter((f) => types.includes(f.type)).map((f) => [f.type, f.phase ?? f.state ?? f.outcome ?? null]);

beforeEach(async () => {
  socket = await engine.connect();
  frames = socket.frames;
  await call("POST", "/__standin/downloads", { steps: 3, step_ms: 5 });
  await call("POST", "/__standin/benchmark", { step_ms: 10 });
  await call("POST", "/__standin/local-models", { llama_step_ms: 5 });
});

describe("on-device models", () => {
  it("lists the three models, a candidate only when asked, and what is on disk and offered", async () => {
    let list = (await call("GET", "/api/enhancement/models?provider=local")).json;
    expect(list.bundled.map((m: any) => [m.id, m.disk_mb])).toEqual([
      ["quirrel-1", 700],
      ["quirrel-1-lite", 220],
      ["gemma4-e2b-instruct", 2970],
    ]);
    expect(list.installed_ids).toEqual(["quirrel-1-lite"]);
    await call("POST", "/__standin/local-models", { candidate: true, installed: [], unavailable: ["gemma4-e2b-instruct"] });
    list = (await call("GET", "/api/enhancement/models?provider=local")).json;
    const candidate = list.bundled.at(-1);
    expect(candidate).toMatchObject({ source: "candidate", artifact_available: true, downloadable: false, experiment_id: "exp-17" });
    expect(list.installed_ids).toEqual([]);
    expect(list.available_ids).toEqual(["quirrel-1", "quirrel-1-lite", candidate.id]);
    // a candidate is activated, never downloaded
    expect((await call("POST", "/api/enhancement/local-download/start", { model_id: candidate.id })).status).toBe(400);
    expect((await call("POST", "/api/enhancement/local-activate", { model_id: candidate.id })).json).toEqual({ model_id: candidate.id });
  });

  it("reports free space in the folder models go to, and what a model still needs", async () => {
    await call("POST", "/__standin/local-models", { free_mb: 500, free_mb_in: { "/big/disk": 90_000 } });
    expect((await call("GET", "/api/enhancement/disk-free?model_id=gemma4-e2b-instruct")).json).toEqual({ free_mb: 500, required_mb: 2970 });
    expect((await call("GET", "/api/enhancement/disk-free?model_id=quirrel-1-lite")).json).toEqual({ free_mb: 500, required_mb: 0 });
    await call("PUT", "/api/config", { model_storage_dir: "/big/disk" });
    expect((await call("GET", "/api/enhancement/disk-free?model_id=gemma4-e2b-instruct")).json.free_mb).toBe(90_000);
    await call("POST", "/__standin/local-models", { total_ram_mb: 8192 });
    expect((await call("GET", "/api/system/info")).json).toEqual({ total_ram_mb: 8192 });
  });

  it("starts the model server when cleanup runs on the device and rests it when it stops", async () => {
    await call("POST", "/__standin/local-models", { installed: ["quirrel-1"] });
    await call("PUT", "/api/config", { enhancement_provider: "local", enhancement_local_model: "quirrel-1", enhancement_enabled: true });
    await until(() => frames.some((f) => f.type === "llama.status" && f.state === "ready"));
    await call("PUT", "/api/config", { enhancement_enabled: false });
    await until(() => frames.some((f) => f.type === "llama.status" && f.state === "dormant"));
    expect(trail("llama.status")).toEqual([
      ["llama.status", "spawning"],
      ["llama.status", "health_ok"],
      ["llama.status", "warming"],
      ["llama.status", "ready"],
      ["llama.status", "stopping"],
      ["llama.status", "dormant"],
    ]);
    expect((await call("GET", "/api/llama/status")).json).toEqual({ state: "dormant", model: "quirrel-1", port: null, message: null });
  });
});

describe("speed check", () => {
  it.each([
    ["viable", 58],
    ["marginal", 42],
    ["unviable", 24],
  ])("measures a model on disk and ends %s", async (verdict, tps) => {
    await call("POST", "/__standin/benchmark", { outcome: verdict });
    expect((await call("POST", "/api/enhancement/benchmark/start", { mode: "manual", model_id: "quirrel-1-lite" })).status).toBe(200);
    // one run at a time
    expect((await call("POST", "/api/enhancement/benchmark/start", { mode: "manual", model_id: "quirrel-1-lite" })).status).toBe(409);
    await until(() => frames.some((f) => f.type === "benchmark.result"));
    expect(trail("benchmark.progress", "benchmark.result", "download.progress")).toEqual([
      ["benchmark.progress", "prefilter"],
      ["benchmark.progress", "running"],
      ["benchmark.progress", "running"],
      ["benchmark.progress", "running"],
      ["benchmark.progress", "device_complete"],
      ["benchmark.result", "ok"],
    ]);
    expect(frames.find((f) => f.phase === "device_complete")).toMatchObject({ measured_tok_per_s: tps, verdict, device_index: 0, model_id: "quirrel-1-lite" });
    expect(frames.find((f) => f.type === "benchmark.result")).toMatchObject({
      verdict,
      mode: "manual",
      measured_model_id: "quirrel-1-lite",
      freshly_downloaded: false,
      verdicts: { "quirrel-1-lite": verdict },
    });
  });

  it("downloads a model that is not on disk first and says it did; an engine that cannot says infrastructure_error", async () => {
    await call("POST", "/api/enhancement/benchmark/start", { mode: "manual", model_id: "gemma4-e2b-instruct" });
    await until(() => frames.some((f) => f.type === "benchmark.result"));
    expect(trail("download.complete")).toEqual([["download.complete", null]]);
    expect(frames.find((f) => f.type === "benchmark.result")).toMatchObject({ freshly_downloaded: true, freshly_downloaded_ids: ["gemma4-e2b-instruct"] });

    frames.length = 0;
    await call("POST", "/__standin/benchmark", { outcome: "infrastructure_error" });
    await call("POST", "/api/enhancement/benchmark/start", { mode: "manual", model_id: "quirrel-1" });
    await until(() => frames.some((f) => f.type === "benchmark.result"));
    expect(frames.find((f) => f.type === "benchmark.result")).toMatchObject({ outcome: "infrastructure_error" });
    expect(frames.some((f) => f.phase === "device_complete")).toBe(false);
  });

  it("answers the recheck the engine asks for until a run ends", async () => {
    await call("POST", "/__standin/benchmark", { recheck_pending: true });
    expect((await call("GET", "/api/enhancement/benchmark/verdict")).json).toEqual({ recheck_pending: true });
    await call("POST", "/api/enhancement/benchmark/start", { mode: "manual", model_id: "quirrel-1-lite" });
    await until(() => frames.some((f) => f.type === "benchmark.result"));
    expect((await call("GET", "/api/enhancement/benchmark/verdict")).json).toEqual({ recheck_pending: false });
  });
});

describe("apps and sites of the profile rules", () => {
  it("resolves a known app or one added from a path as installed, anything else as not", async () => {
    await call("PUT", "/api/config", { power_mode_paths: { "tool.exe": "C:\\Tools\\tool.exe" } });
    const resolved = (await call("POST", "/api/apps/resolve", { names: ["Code.exe", "tool.exe", "gone.exe", "constructor"] })).json;
    expect(resolved.map((a: any) => [a.process_name, a.installed])).toEqual([
      ["code.exe", true],
      ["tool.exe", true],
      ["gone.exe", false],
      ["constructor", false],
    ]);
    const icons = (await call("POST", "/api/sites/icons", { domains: ["github.com", "example.org"] })).json;
    expect(icons[0].icon).toMatch(/^data:image\/svg\+xml;base64,/);
    expect(icons[1]).toEqual({ domain: "example.org", icon: null });
  });

  it("ends a manual profile switch when a window asks", async () => {
    await call("POST", "/__standin/apps", { override: { profile_id: "code", name: "Code" } });
    await until(() => frames.some((f) => f.type === "active_profile_override"));
    socket.send({ type: "profile.override.clear" });
    await until(() => frames.filter((f) => f.type === "active_profile_override").length === 2);
    expect(frames.filter((f) => f.type === "active_profile_override")).toEqual([
      { type: "active_profile_override", profile_id: "code", name: "Code" },
      { type: "active_profile_override", profile_id: null },
    ]);
  });
});
