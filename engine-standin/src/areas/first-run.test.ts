// What the first-run set-up needs of the engine: a fresh install, the free
// space of the folder a person picks for the models, and a dictation whose
// recording states and text reach the window that asked for its text.
import { describe, expect, it } from "vitest";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { until, useStandin } from "../test-support.js";

const MB = 1024 * 1024;
const engine = useStandin("standin-fr-");
const call = engine.call;
const connect = () => engine.connect();

describe("a fresh install", () => {
  it("has default settings with set-up not completed, no speech model on disk or loaded, and the agreement to accept", async () => {
    // an engine that was used: set-up done, a model loaded, a small disk
    await call("PUT", "/__standin/state", { eula_state: "ready", config: { setup_completed: true, language: "de", dismissed_offer_ids: ["x"] } });
    await call("POST", "/__standin/models", { loaded: "nemo-parakeet-tdt-0.6b-v3", free_bytes: 10 * MB, free_bytes_at: { [engine.dataDir]: 20 * MB } });

    expect((await call("POST", "/__standin/fresh-install")).status).toBe(200);
    const config = (await call("GET", "/api/config")).json;
    expect(config).toMatchObject({ setup_completed: false, language: "en", dismissed_offer_ids: [], model_storage_dir: null, data_dir: engine.dataDir });
    const stt = (await call("GET", "/api/stt/status")).json;
    expect(stt.loaded_artifact_id).toBeNull();
    expect(stt.artifacts.every((a: any) => a.downloaded === false)).toBe(true);
    expect((await call("GET", "/api/eula/status")).json.state).toBe("first_run");
    // the disk reports its real figure again
    expect((await call("GET", "/api/models/disk-free")).json.free_mb).toBeGreaterThan(20);

    await call("POST", "/__standin/fresh-install", { eula_state: "ready" });
    expect((await call("GET", "/api/eula/status")).json.state).toBe("ready");
    expect((await call("POST", "/__standin/fresh-install", { eula_state: "later" })).status).toBe(400);
  });
});

describe("free space per folder", () => {
  it("answers a picked folder's own figure, the default folder the general one", async () => {
    await call("POST", "/__standin/fresh-install", { eula_state: "ready" });
    const picked = mkdtempSync(join(tmpdir(), "standin-fr-models-"));
    await call("POST", "/__standin/models", { free_bytes: 300 * MB, free_bytes_at: { [picked + "/"]: 5000 * MB } });

    // the configured model (the multilingual Parakeet model, 670 MB) does not fit the default folder
    expect((await call("GET", "/api/models/disk-free")).json).toEqual({ free_mb: 300, required_mb: 670, sufficient: false });
    const q = new URLSearchParams({ path: picked }).toString();
    expect((await call("GET", `/api/models/disk-free?${q}`)).json).toEqual({ free_mb: 5000, required_mb: 670, sufficient: true });
    // once the settings name that folder, it is the default
    await call("PUT", "/api/config", { model_storage_dir: picked });
    expect((await call("GET", "/api/models/disk-free")).json.sufficient).toBe(true);

    // a figure withdrawn falls back to the general one
    await call("POST", "/__standin/models", { free_bytes_at: { [picked]: null } });
    expect((await call("GET", `/api/models/disk-free?${q}`)).json.free_mb).toBe(300);
    for (const bad of [{ "models/here": 1 }, { [picked]: -1 }, { [picked]: "lots" }, ["x"]]) {
      expect((await call("POST", "/__standin/models", { free_bytes_at: bad })).status).toBe(400);
    }
  });
});

describe("a dictation while a window asks for the text", () => {
  it("sends the recording states to every window and the text to the one that suppresses insertion", async () => {
    const setup = await connect();
    const hud = await connect();
    setup.send({ type: "inject.suppress", suppressed: true });
    await until(() => call("GET", "/__standin/injection").then((r) => r.json.suppressing as number[]), (s) => s.length === 1);

    await call("POST", "/__standin/dictation/run", {
      legacy: true,
      recording_ms: 30,
      processing_ms: 10,
      level_interval_ms: 0,
      text: "Hello from the first run",
    });
    await until(() => setup.frames.some((f) => f.type === "transcription.result"), Boolean);
    const seen = (frames: any[]) =>
      frames.filter((f) => f.type === "state.recording" || f.type === "transcription.result").map((f) => f.recording ?? f.text);
    expect(seen(setup.frames)).toEqual([true, false, "Hello from the first run"]);
    await until(() => hud.frames.filter((f) => f.type === "state.recording").length, (n) => n === 2);
    expect(seen(hud.frames)).toEqual([true, false]);

    // the window goes away: the next dictation's text is inserted, not delivered
    setup.ws.close();
    await until(() => call("GET", "/__standin/injection").then((r) => r.json.suppressing as number[]), (s) => s.length === 0);
    expect((await call("POST", "/__standin/dictation/result", { text: "later" })).json).toEqual({ delivered_to: [], inserted: true });
  });
});

describe("a download held at a step", () => {
  it("stops after that step until the hold is lifted, then completes", async () => {
    await call("POST", "/__standin/fresh-install", { eula_state: "ready" });
    await call("POST", "/__standin/downloads", { steps: 4, step_ms: 10, hold_at_step: 2 });
    const window = await connect();
    const progress = () => window.frames.filter((f) => f.type === "download.progress");
    expect((await call("POST", "/api/download/start")).status).toBe(200);
    await until(() => progress().length, (n) => n === 2);
    // held: nothing more arrives while the test looks elsewhere
    await call("GET", "/api/stt/status");
    await new Promise((r) => setTimeout(r, 60));
    expect(progress()).toHaveLength(2);
    expect(window.frames.some((f) => f.type === "download.complete")).toBe(false);

    expect((await call("POST", "/__standin/downloads", { hold_at_step: null })).json.hold_at_step).toBeNull();
    await until(() => window.frames.some((f) => f.type === "download.complete"), Boolean);
    expect(progress().map((f) => f.downloaded / f.total).at(-1)).toBe(1);
  });
});
