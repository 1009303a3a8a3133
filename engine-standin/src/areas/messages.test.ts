import { beforeEach, describe, expect, it } from "vitest";
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { useStandin } from "../test-support.js";
import { FIXTURE_DIR } from "./messages.js";

let frames: any[];

/** Waits until `n` frames have arrived. */
async function framesArrived(n: number) {
  const until = Date.now() + 5000;
  while (frames.length < n && Date.now() < until) await new Promise((r) => setTimeout(r, 5));
  return frames;
}

const fixtureFile = (stem: string) => JSON.parse(readFileSync(join(FIXTURE_DIR, `${stem}.json`), "utf8"));

describe("socket messages on request", () => {
  const engine = useStandin("standin-msg-");
  const emit = (body: unknown) => engine.call("POST", "/__standin/emit", body);

  beforeEach(async () => {
    frames = (await engine.connect()).frames;
  });

  it("pushes a fixture exactly as the shared file holds it, valid or deliberately broken", async () => {
    for (const ref of ["agent.sessions/two-sessions", "agent.sessions/with-version", "agent.response_queue.snapshot/speaking"]) {
      const r = await emit({ fixture: ref });
      expect(r.status).toBe(200);
      expect(r.json.clients).toBe(1);
    }
    const [two, broken, speaking] = await framesArrived(3);
    expect(two).toEqual(fixtureFile("agent.sessions").valid["two-sessions"]);
    expect(broken).toEqual(fixtureFile("agent.sessions").invalid["with-version"]);
    expect(speaking).toEqual(fixtureFile("agent.response_queue.snapshot").valid.speaking);
  });

  it("lists every fixture file's messages", async () => {
    const { fixtures } = (await engine.call("GET", "/__standin/fixtures")).json as { fixtures: Array<{ ref: string; valid: boolean }> };
    const stems = readdirSync(FIXTURE_DIR).filter((f) => f.endsWith(".json")).map((f) => f.slice(0, -5));
    expect(new Set(fixtures.map((f) => f.ref.split("/")[0]))).toEqual(new Set(stems));
    expect(fixtures).toContainEqual({ ref: "agent.question.snapshot/session-id-as-answer-name", valid: false });
  });

  it("overrides top-level members of a fixture when asked", async () => {
    await emit({ fixture: "agent.question.snapshot/none", set: { revision: 99 } });
    const [m] = await framesArrived(1);
    expect(m).toEqual({ type: "agent.question.snapshot", version: 1, revision: 99, active: null });
  });

  it("plays a dictation round with a fresh, larger recording id each time", async () => {
    await emit({ sequence: "dictation-round", origin: "hud", interval_ms: 0 });
    await emit({ sequence: "dictation-round", interval_ms: 1 });
    const got = await framesArrived(6);
    expect(got.map((m) => `${m.type}:${m.recording_id}:${m.phase}:${m.origin}`)).toEqual([
      "dictation.state:1:recording:hud",
      "dictation.state:1:processing:hud",
      "dictation.state:1:idle:hud",
      "dictation.state:2:recording:push_to_talk",
      "dictation.state:2:processing:push_to_talk",
      "dictation.state:2:idle:push_to_talk",
    ]);
    const { recording_id: _id, phase: _phase, origin: _origin, ...rest } = got[0];
    const { recording_id: _i, phase: _p, origin: _o, ...fixtureRest } = fixtureFile("dictation").valid["state-recording"];
    expect(rest).toEqual(fixtureRest);
  });

  it.each([
    [{}, ["progress:-:25:100", "progress:-:50:100", "progress:-:75:100", "progress:-:100:100", "complete:-"]],
    [{ kind: "tts", engine: "supertonic", steps: 2, total: 10 }, ["progress:tts/supertonic:5:10", "progress:tts/supertonic:10:10", "complete:tts/supertonic"]],
    [{ kind: "local_llm", steps: 1, total: 0 }, ["progress:local_llm:1048576:0", "complete:local_llm"]],
  ])("plays a download run %j", async (options, expected) => {
    const total = (options as { total?: number }).total ?? 100;
    const r = await emit({ sequence: "download-run", interval_ms: 0, total, ...options });
    expect(r.status).toBe(200);
    const got = await framesArrived(expected.length);
    const kindOf = (m: any) => (m.kind === undefined ? "-" : m.engine ? `${m.kind}/${m.engine}` : m.kind);
    expect(got.map((m) => m.type === "download.progress" ? `progress:${kindOf(m)}:${m.downloaded}:${m.total}` : `complete:${kindOf(m)}`)).toEqual(expected);
    // a speech-model run carries no kind member at all
    if (!("kind" in options)) for (const m of got) expect(Object.hasOwn(m, "kind")).toBe(false);
  });

  it.each([
    [{ fixture: "agent.sessions/none-such" }, 404, "unknown_fixture"],
    [{ sequence: "coffee" }, 400, "invalid_body"],
    [{ sequence: "dictation-round", origin: "api" }, 400, "invalid_field"],
    [{ sequence: "download-run", kind: "video" }, 400, "invalid_field"],
    [{ fixture: "lockdown/on", set: [1] }, 400, "invalid_field"],
  ])("refuses %j", async (body, status, code) => {
    const r = await emit(body);
    expect(r.status).toBe(status);
    expect(r.json.error_code).toBe(code);
  });
});

describe("without test control", () => {
  const engine = useStandin("standin-msg-", { testControl: false });

  it("has no emit route", async () => {
    const r = await engine.call("POST", "/__standin/emit", { fixture: "lockdown/on" });
    expect(r.status).toBe(404);
  });
});
