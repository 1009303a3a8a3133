// The dictation endpoints and scenarios as the HUD windows and the tests use them.
import { beforeEach, describe, expect, it } from "vitest";
import { until, useStandin, type TestWindow } from "../test-support.js";

const engine = useStandin("standin-dict-");
let hud: TestWindow;
let frames: any[];

/** Requests without a body come from the HUD, as its commands do. */
const call = (method: string, path: string, body?: unknown) =>
  engine.call(method, path, body, body === undefined ? { "X-Talvenquirrel-Client": "hud-v1" } : {});

const states = () => frames.filter((f) => f.type === "dictation.state").map((f) => `${f.recording_id}:${f.phase}:${f.origin}`);

beforeEach(async () => {
  hud = await engine.connect();
  frames = hud.frames;
});

describe("HUD dictation commands", () => {
  it("refuses a start before the agreement is accepted and says so on the socket", async () => {
    await call("PUT", "/__standin/state", { eula_state: "first_run" });
    expect((await call("POST", "/api/dictation/start")).status).toBe(403);
    await until(() => frames.find((f) => f.type === "recording.blocked" && f.reason === "eula_acceptance_required"));
  });

  it("start, complete: recording, processing, the result and idle under one new id", async () => {
    await call("PUT", "/__standin/state", { eula_state: "ready" });
    await call("PUT", "/__standin/dictation/config", { processing_ms: 20, preview_enabled: true, preview_interval_ms: 10, level_interval_ms: 5, text: "one two three" });
    expect((await call("POST", "/api/dictation/start")).status).toBe(200);
    await until(() => frames.find((f) => f.type === "transcription.preview" && f.revision === 2));
    expect((await call("POST", "/api/dictation/start")).status).toBe(409);
    expect((await call("POST", "/api/dictation/complete")).status).toBe(200);
    await until(() => (states().at(-1)?.endsWith(":idle:hud") ? true : undefined));
    expect(states()).toEqual(["1:recording:hud", "1:processing:hud", "1:idle:hud"]);
    const preview = frames.find((f) => f.type === "transcription.preview" && f.revision === 2);
    expect(preview).toMatchObject({ recording_id: 1, presentation_version: 1, text: "one two", stable_char_count: 4 });
    // the text is inserted, not sent, unless a window asked for it
    expect(frames.some((f) => f.type === "transcription.result")).toBe(false);
    expect(frames.some((f) => f.type === "audio.levels" && f.rms > 0 && f.peak >= f.rms)).toBe(true);
    expect((await call("POST", "/api/dictation/cancel")).status).toBe(409);
    const recorded = engine.standin.requests.filter((r) => r.path.startsWith("/api/dictation/"));
    expect(recorded.every((r) => r.headers["x-talvenquirrel-client"] === "hud-v1")).toBe(true);
  });

  it("a silent start answers and never begins; the screen reader is answered as configured", async () => {
    await call("PUT", "/__standin/state", { eula_state: "ready" });
    await call("PUT", "/__standin/dictation/config", { start: "silent", screen_reader_active: true });
    expect((await call("POST", "/api/dictation/start")).status).toBe(200);
    await new Promise((r) => setTimeout(r, 100));
    expect(states()).toEqual([]);
    expect((await call("GET", "/api/accessibility/screen-reader")).json).toEqual({ active: true });
  });
});

describe("scenarios and timing", () => {
  it("plays a script in order and with its delays, and reports each frame's send time on the monotonic clock", async () => {
    await call("DELETE", "/__standin/sent");
    const before = (await call("GET", "/__standin/sent")).json.now_mono_ms;
    const legacy = { type: "state.recording", recording: true };
    await call("POST", "/__standin/dictation/script", {
      wait: true,
      steps: [
        { frame: legacy },
        { delay_ms: 40, frame: { type: "dictation.state", recording_id: "$next", phase: "recording", origin: "toggle", hud_enabled: true, preview_enabled: false, screen_reader_detected: false } },
        { delay_ms: 30, frame: { type: "dictation.state", recording_id: "$current", phase: "idle", origin: "toggle", hud_enabled: true, preview_enabled: false, screen_reader_detected: false } },
      ],
    });
    expect(frames.map((f) => f.type)).toEqual(["state.recording", "dictation.state", "dictation.state"]);
    expect(states()).toEqual(["1:recording:toggle", "1:idle:toggle"]);
    const sent = (await call("GET", "/__standin/sent")).json.frames;
    expect(sent.map((f: any) => [f.type, f.recording_id, f.phase, f.clients])).toEqual([
      ["state.recording", undefined, undefined, 1],
      ["dictation.state", 1, "recording", 1],
      ["dictation.state", 1, "idle", 1],
    ]);
    expect(sent[0].mono_ms).toBeGreaterThanOrEqual(before);
    expect(sent[1].mono_ms - sent[0].mono_ms).toBeGreaterThanOrEqual(38);
    expect(sent[2].mono_ms - sent[1].mono_ms).toBeGreaterThanOrEqual(28);
  });

  it("runs a shortcut dictation that ends on its own with a notice and the legacy messages", async () => {
    hud.send({ type: "inject.suppress", suppressed: true });
    await new Promise((r) => setTimeout(r, 50));
    await call("POST", "/__standin/dictation/run", {
      origin: "toggle",
      recording_ms: 20,
      processing_ms: 10,
      legacy: true,
      profile: { profile_id: "email", name: "Email" },
      notice: { type: "enhancement.timeout", provider: "openai" },
    });
    await until(() => (states().at(-1)?.endsWith(":idle:toggle") ? true : undefined));
    expect(frames.map((f) => f.type).filter((t) => t !== "audio.levels")).toEqual([
      "state.arming",
      "state.recording",
      "dictation.state",
      "enhancement.profile",
      "state.recording",
      "dictation.state",
      "transcription.result",
      "enhancement.timeout",
      "state.transcribing",
      "dictation.state",
    ]);
  });

  it("refuses malformed scripts", async () => {
    expect((await call("POST", "/__standin/dictation/script", { steps: [{ delay_ms: -1, frame: {} }] })).status).toBe(400);
    expect((await call("POST", "/__standin/dictation/script", { steps: [{ frame: [] }] })).status).toBe(400);
    expect((await call("POST", "/__standin/dictation/run", { origin: "mouse" })).status).toBe(400);
  });
});
