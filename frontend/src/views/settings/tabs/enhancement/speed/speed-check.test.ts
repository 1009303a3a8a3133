// The speed check without a DOM: speeds and their bands, the phases with
// their dwell and the hold after a device's verdict (fake timers), when the
// tab starts a check, and what a verdict changes.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SocketMessage } from "../../../../../foundation/socket";
import { localModelListFrom } from "../local/local-models";
import { SpeedCheckMachine, type SpeedCheckState } from "./speed-check-machine";
import { CACHED_MARGINAL_WPS, speedBand, wordsPerSecondFromTokens } from "./speed";
import { decidesSlowModel } from "./SlowModelDialog";
import { applySpeedCheckVerdict, speedCheckRequest, type SpeedCheckRequest } from "./verdicts";

describe("speeds", () => {
  it.each([
    [40, 31, "caution"],
    [34, 26, "rose"],
    [35.1, 27, "caution"],
    [48, 37, "caution"],
    [49.4, 38, "mint"],
    [0, 0, "rose"],
    [130, 100, "mint"],
  ])("%s tokens per second read %s words per second, band %s", (tps, wps, band) => {
    expect(wordsPerSecondFromTokens(tps)).toBe(wps);
    expect(speedBand(wps)).toBe(band);
  });

  it("shows a cached 'marginal' between the two marks", () => {
    expect(CACHED_MARGINAL_WPS).toBe(33);
    expect(speedBand(CACHED_MARGINAL_WPS)).toBe("caution");
  });
});

// ---- the phase machine ----

const progress = (phase: string, extra: Record<string, unknown> = {}): SocketMessage => ({ type: "benchmark.progress", phase, ...extra });
const result = (verdict: string | null, extra: Record<string, unknown> = {}): SocketMessage => ({
  type: "benchmark.result",
  outcome: "ok",
  verdict,
  measured_model_id: "quirrel-1",
  measured_tok_per_s: 50,
  ...extra,
});

function machine(options: { start?: "intro" | "prefilter"; startRun?: () => Promise<unknown> } = {}) {
  const seen: SpeedCheckState[] = [];
  const startRun = vi.fn(options.startRun ?? (async () => ({ ok: true })));
  const m = new SpeedCheckMachine({
    startPhase: options.start ?? "prefilter",
    benchModelId: "gemma4-e2b-instruct",
    currentModelId: "gemma4-e2b-instruct",
    startRun,
    onChange: (s) => seen.push(s),
    now: () => Date.now(),
  });
  return { m, startRun, phases: () => seen.map((s) => s.phase).filter((p, i, all) => i === 0 || all[i - 1] !== p) };
}

describe("the speed check's phases", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("starts one run when it first enters the graphics check, from the introduction only after Continue", async () => {
    const { m, startRun } = machine({ start: "intro" });
    m.handle(result("viable"));
    expect(m.state.phase).toBe("intro");
    expect(startRun).not.toHaveBeenCalled();
    m.continueFromIntro();
    m.continueFromIntro();
    expect(startRun).toHaveBeenCalledTimes(1);
    expect(m.state.phase).toBe("prefilter");
  });

  it("keeps a phase on screen 400 ms: a result 100 ms into the measurement shows 300 ms later", () => {
    const { m } = machine();
    vi.advanceTimersByTime(500);
    m.handle(progress("running", { model_id: "gemma4-e2b-instruct", wps: 20 }));
    expect(m.state.phase).toBe("benchmark");
    vi.advanceTimersByTime(100);
    m.handle(result("viable"));
    expect(m.state.phase).toBe("benchmark");
    vi.advanceTimersByTime(299);
    expect(m.state.phase).toBe("benchmark");
    vi.advanceTimersByTime(1);
    expect(m.state).toMatchObject({ phase: "success", winner: "quirrel-1", landedWps: 38 });
  });

  it("drops a waiting move when the phase changed meanwhile", () => {
    const { m } = machine();
    m.handle(progress("prefilter"));
    expect(m.state.phase).toBe("prefilter");
    // the download waits for the dwell; an error of the engine ends the run first
    m.handle({ type: "benchmark.result", outcome: "infrastructure_error" });
    expect(m.state.phase).toBe("infrastructure_error");
    vi.advanceTimersByTime(1000);
    expect(m.state.phase).toBe("infrastructure_error");
  });

  it("holds a device's verdict 1,000 ms, queueing what follows, then replays it in order", () => {
    const { m, phases } = machine();
    vi.advanceTimersByTime(500);
    m.handle(progress("device_complete", { model_id: "quirrel-1", device_name: "GPU A", device_index: 0, measured_tok_per_s: 65, verdict: "viable" }));
    m.handle(progress("running", { model_id: "quirrel-1", device_name: "GPU A", device_index: 0, wps: 12 }));
    m.handle(result("viable", { measured_tok_per_s: 65 }));
    expect(m.state).toMatchObject({ phase: "benchmark", completedVerdict: "viable", liveWps: 50, chipModel: "quirrel-1", device: { name: "GPU A", index: 0 } });
    vi.advanceTimersByTime(999);
    expect(m.state.completedVerdict).toBe("viable");
    vi.advanceTimersByTime(1);
    // replayed: the running message cleared the verdict, the result moved at once
    expect(m.state).toMatchObject({ phase: "success", completedVerdict: null, liveWps: 12, landedWps: 50 });
    expect(phases()).toEqual(["prefilter", "benchmark", "success"]);
  });

  it("a replayed device verdict starts a new hold and stops the replay; a later one re-arms it", () => {
    const { m } = machine();
    vi.advanceTimersByTime(500);
    const device = (name: string, verdict: string) =>
      progress("device_complete", { model_id: "quirrel-1", device_name: name, device_index: name === "A" ? 0 : 1, measured_tok_per_s: 30, verdict });
    m.handle(device("A", "unviable"));
    m.handle(device("B", "marginal"));
    m.handle(result("marginal"));
    vi.advanceTimersByTime(1000);
    // B came out of the queue and holds again; the result waits behind it
    expect(m.state).toMatchObject({ phase: "benchmark", completedVerdict: "marginal", device: { name: "B", index: 1 } });
    vi.advanceTimersByTime(999);
    expect(m.state.phase).toBe("benchmark");
    vi.advanceTimersByTime(1);
    expect(m.state.phase).toBe("marginal");
  });

  it("moves an 'unviable' verdict guarded from the graphics check, and other verdicts at once outside the measurement", () => {
    const first = machine();
    first.m.handle(result("unviable"));
    expect(first.m.state.phase).toBe("prefilter");
    vi.advanceTimersByTime(400);
    expect(first.m.state.phase).toBe("failure");

    const second = machine();
    second.m.handle(result("marginal"));
    expect(second.m.state.phase).toBe("marginal");
  });

  it("ignores a 409 start (a run already goes on), and ends in the error for another failure", async () => {
    const joined = machine({ startRun: async () => Promise.reject(new Error('409: {"error_code":"benchmark_in_progress"}')) });
    await vi.runAllTimersAsync();
    expect(joined.m.state.phase).toBe("prefilter");

    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const failed = machine({ startRun: async () => Promise.reject(new Error('500: {"error":"boom 409"}')) });
    await vi.runAllTimersAsync();
    expect(failed.m.state.phase).toBe("infrastructure_error");
    expect(errors).toHaveBeenCalledWith("[Benchmark] start failed error_type=RemoteError");
    errors.mockRestore();
  });

  it("'Try again' starts a new run from the graphics check with nothing kept of the last one", async () => {
    const { m, startRun } = machine();
    m.handle(progress("device_complete", { model_id: "quirrel-1", device_name: "A", device_index: 0, measured_tok_per_s: 20, verdict: "unviable" }));
    vi.advanceTimersByTime(1000);
    m.handle(result("unviable", { freshly_downloaded: true, freshly_downloaded_ids: ["quirrel-1"], verdicts: { "quirrel-1": "unviable" } }));
    vi.advanceTimersByTime(400);
    expect(m.state.phase).toBe("failure");
    m.restart();
    expect(startRun).toHaveBeenCalledTimes(2);
    expect(m.state).toMatchObject({
      phase: "prefilter",
      chipModel: "gemma4-e2b-instruct",
      winner: "gemma4-e2b-instruct",
      device: null,
      liveWps: null,
      completedVerdict: null,
      landedWps: 0,
      freshlyDownloaded: false,
      verdicts: undefined,
    });
  });

  it("ends a run whose engine went away in the error, and drops everything once closed", () => {
    const { m } = machine();
    m.failRun();
    expect(m.state.phase).toBe("infrastructure_error");

    const closed = machine();
    closed.m.handle(progress("device_complete", { verdict: "viable" }));
    closed.m.handle(result("viable"));
    closed.m.dispose();
    vi.advanceTimersByTime(5000);
    expect(closed.m.state.phase).toBe("benchmark");
  });
});

// ---- when a check starts, and what a verdict changes ----

const list = localModelListFrom({
  bundled: [
    { id: "quirrel-1", label: "Quirrel-1", disk_mb: 700 },
    { id: "quirrel-1-lite", label: "Quirrel-1 Lite", disk_mb: 220 },
    { id: "gemma4-e2b-instruct", label: "Gemma", disk_mb: 2970 },
    { id: "cand", label: "Cand", source: "candidate", artifact_available: true },
    { id: "fixed", label: "Fixed", downloadable: false },
  ],
  installed_ids: ["quirrel-1-lite"],
  available_ids: ["quirrel-1-lite", "gemma4-e2b-instruct", "cand", "fixed"],
});

describe("the slow-model question", () => {
  it.each([
    ["a check started by hand of this model", { mode: "manual", measured_model_id: "quirrel-1" }, true],
    ["a result naming neither mode nor model", {}, true],
    ["an automatic check", { mode: "auto", measured_model_id: "quirrel-1" }, false],
    ["a check of another model", { mode: "manual", measured_model_id: "quirrel-1-lite" }, false],
  ])("is decided by %s: %s", (_what, result, decides) => {
    expect(decidesSlowModel({ type: "benchmark.result", ...result }, "quirrel-1")).toBe(decides);
  });
});

describe("starting a check from the tab", () => {
  it.each([
    ["the current model when it may be checked", { enhancement_local_model: "quirrel-1-lite" }, "local", false, "setup", "quirrel-1-lite", "gemini", true],
    ["the first eligible one otherwise (not offered, a candidate, not downloadable)", { enhancement_local_model: "quirrel-1" }, "local", false, "recheck", "quirrel-1-lite", "gemini", true],
    ["a recheck of the current model keeps it", { enhancement_local_model: "gemma4-e2b-instruct" }, "openai", false, "recheck", "gemma4-e2b-instruct", "current", false],
    ["under Lockdown Mode local stays the fallback", { enhancement_local_model: "gemma4-e2b-instruct" }, "openai", true, "setup", "gemma4-e2b-instruct", "local", true],
  ])("%s", (_what, config, provider, lockdown, mode, model, fallback, apply) => {
    const request = speedCheckRequest("prefilter", mode as "setup" | "recheck", { config, list, lockdown, configuredProvider: provider });
    expect(request).toEqual({ start: "prefilter", mode, failureFallback: fallback, benchMode: "manual", benchModelId: model, applyModelOnSuccess: apply });
  });

  it("does nothing for a recheck of a development candidate, or without a model to check", () => {
    expect(speedCheckRequest("prefilter", "recheck", { config: { enhancement_local_model: "cand" }, list, lockdown: false, configuredProvider: "local" })).toBeNull();
    expect(speedCheckRequest("intro", "setup", { config: {}, list: localModelListFrom({ bundled: [] }), lockdown: false, configuredProvider: "local" })).toBeNull();
    expect(speedCheckRequest("intro", "setup", { config: {}, list: null, lockdown: false, configuredProvider: "local" })).toBeNull();
  });
});

describe("applying a verdict", () => {
  const request = (extra: Partial<SpeedCheckRequest> = {}): SpeedCheckRequest => ({
    start: "intro",
    mode: "setup",
    failureFallback: "gemini",
    benchMode: "manual",
    benchModelId: "gemma4-e2b-instruct",
    applyModelOnSuccess: true,
    ...extra,
  });
  const base = { enhancement_local_model: "quirrel-1-lite", enhancement_local_gpu_verdicts: { "quirrel-1": "unviable" } };
  const ctx = (config: Record<string, unknown> = base, provider = "local") => ({ config, list, lockdown: false, configuredProvider: provider, installedIds: list.installedIds });

  it.each([
    [
      "viable: cleanup on with the model, verdicts merged, the list read again",
      { kind: "viable", appliedModelId: "gemma4-e2b-instruct", verdicts: { "gemma4-e2b-instruct": "viable" } },
      request(),
      ctx(),
      {
        patch: {
          enhancement_enabled: true,
          enhancement_provider: "local",
          enhancement_local_gpu_verdicts: { "quirrel-1": "unviable", "gemma4-e2b-instruct": "viable" },
          enhancement_local_model: "gemma4-e2b-instruct",
        },
        reload: true,
      },
    ],
    [
      "viable without verdicts: the applied (else current) model counts as viable",
      { kind: "viable" },
      request(),
      ctx(),
      { patch: { enhancement_enabled: true, enhancement_provider: "local", enhancement_local_gpu_verdicts: { "quirrel-1": "unviable", "quirrel-1-lite": "viable" } }, reload: true },
    ],
    [
      "viable in a recheck for a person cleaning up elsewhere: only the verdicts",
      { kind: "viable", verdicts: { "quirrel-1-lite": "viable" } },
      request({ mode: "recheck" }),
      ctx({ ...base, enhancement_enabled: true }, "gemini"),
      { patch: { enhancement_local_gpu_verdicts: { "quirrel-1": "unviable", "quirrel-1-lite": "viable" } }, reload: true },
    ],
    [
      "marginal, used anyway, not downloaded: switched to it and its download begins",
      { kind: "marginal", appliedModelId: "quirrel-1", verdicts: { "quirrel-1": "marginal" } },
      request(),
      ctx(),
      {
        patch: { enhancement_local_gpu_verdicts: { "quirrel-1": "marginal" }, enhancement_enabled: true, enhancement_provider: "local", enhancement_local_model: "quirrel-1" },
        download: "quirrel-1",
      },
    ],
    [
      "marginal, current model kept: only the verdict",
      { kind: "marginal", appliedModelId: null, verdicts: { "quirrel-1": "marginal" } },
      request(),
      ctx(),
      { patch: { enhancement_local_gpu_verdicts: { "quirrel-1": "marginal" } } },
    ],
    [
      "unviable with Gemini to fall back to: the fresh downloads go, Gemini is picked (cleanup turns on only with its consent)",
      { kind: "unviable", freshlyDownloaded: true, freshlyDownloadedIds: ["gemma4-e2b-instruct"], verdicts: { "gemma4-e2b-instruct": "unviable" } },
      request(),
      ctx(),
      { patch: { enhancement_local_gpu_verdicts: { "quirrel-1": "unviable", "gemma4-e2b-instruct": "unviable" } }, remove: ["gemma4-e2b-instruct"], pickGemini: true },
    ],
    [
      "unviable, fresh download without ids: the measured model goes",
      { kind: "unviable", freshlyDownloaded: true },
      request({ failureFallback: "current" }),
      ctx(),
      { remove: ["gemma4-e2b-instruct"] },
    ],
  ])("%s", (_what, verdict, req, context, expected) => {
    const plan = applySpeedCheckVerdict(verdict as never, req, context);
    expect(plan).toEqual({ patch: null, reload: false, download: null, remove: [], pickGemini: false, ...expected });
  });
});
