// The speed check: how fast an on-device model generates text here. A run
// checks the graphics hardware ("benchmark.progress" phase "prefilter"),
// downloads the model when it is not on disk (the usual "download.*"
// messages of kind "local_llm"), measures it ("running" with a growing
// speed, then "device_complete" with the device's verdict) and ends with
// "benchmark.result" {outcome, verdict, mode, measured_model_id,
// measured_tok_per_s, freshly_downloaded, freshly_downloaded_ids, verdicts}.
// An engine that cannot download or run the model answers with outcome
// "infrastructure_error".
//
// - POST /api/enhancement/benchmark/start {mode?, model_id?} -> {ok}; 409 benchmark_in_progress
// - GET  /api/enhancement/benchmark/verdict -> {recheck_pending}
//
// Test control: POST /__standin/benchmark {outcome?: "viable" | "marginal" |
// "unviable" | "infrastructure_error", step_ms?, device_name?,
// recheck_pending?} decides how the next runs end (viable by default).
import type { Standin } from "../server.js";
import { HttpError, badRequest, ok, optionalBoolean, optionalInteger, optionalString } from "../http.js";
import { Timers } from "../timers.js";
import type { LocalModels } from "./local-models.js";

export const BENCHMARK_OUTCOMES = ["viable", "marginal", "unviable", "infrastructure_error"] as const;
export type BenchmarkOutcome = (typeof BENCHMARK_OUTCOMES)[number];

/** Tokens per second measured for each verdict (1.3 tokens a word). */
export const MEASURED_TPS: Readonly<Record<Exclude<BenchmarkOutcome, "infrastructure_error">, number>> = {
  viable: 58,
  marginal: 42,
  unviable: 24,
};

export function registerBenchmark(s: Standin, local: LocalModels): void {
  const r = s.router;
  const timers = new Timers(s);
  const script = { outcome: "viable" as BenchmarkOutcome, stepMs: 120, deviceName: "Intel Iris Xe Graphics" };
  let running = false;
  let recheckPending = false;

  const defaultModel = () => {
    const configured = s.state.get("enhancement_local_model");
    return typeof configured === "string" && local.find(configured) ? configured : "gemma4-e2b-instruct";
  };

  r.post("/api/enhancement/benchmark/start", (ctx) => {
    const body = ctx.rawBody.length > 0 ? ctx.object() : {};
    const mode = optionalString(body, "mode") || "auto";
    const modelId = optionalString(body, "model_id") || defaultModel();
    if (!local.find(modelId)) throw new HttpError(404, "unknown_model", "no such local model");
    if (running) throw new HttpError(409, "benchmark_in_progress", "a speed check is running");
    running = true;
    const { outcome, stepMs, deviceName } = script;
    const device = { model_id: modelId, device_name: deviceName, device_index: 0 };
    const progress = (phase: string, extra: Record<string, unknown> = {}) =>
      s.sockets.broadcast({ type: "benchmark.progress", phase, ...device, ...extra });
    const finish = (result: Record<string, unknown>) => {
      running = false;
      recheckPending = false;
      s.sockets.broadcast({ type: "benchmark.result", mode, measured_model_id: modelId, ...result });
    };
    const infrastructureError = () =>
      finish({ outcome: "infrastructure_error", verdict: null, measured_tok_per_s: null, freshly_downloaded: false, freshly_downloaded_ids: [], verdicts: {} });

    const measure = (fresh: boolean) => {
      if (outcome === "infrastructure_error") {
        timers.after(stepMs, infrastructureError);
        return;
      }
      const tps = MEASURED_TPS[outcome];
      [0.55, 0.8, 0.95].forEach((share, i) => {
        const t = Math.round(tps * share * 10) / 10;
        timers.after(stepMs * (i + 1), () => progress("running", { tps: t, wps: Math.round(t / 1.3) }));
      });
      timers.after(stepMs * 4, () => progress("device_complete", { measured_tok_per_s: tps, verdict: outcome }));
      // the result follows at once: the windows keep the device's verdict on screen a moment first
      timers.after(stepMs * 4 + 20, () =>
        finish({
          outcome: "ok",
          verdict: outcome,
          measured_tok_per_s: tps,
          freshly_downloaded: fresh,
          freshly_downloaded_ids: fresh ? [modelId] : [],
          verdicts: { [modelId]: outcome },
        }),
      );
    };

    timers.after(stepMs, () => {
      progress("prefilter");
      if (local.onDisk(modelId)) {
        measure(false);
        return;
      }
      const started = local.download(
        modelId,
        () => measure(true),
        () => {
          // the download was cancelled or failed: the run ends without a result
          running = false;
        },
      );
      if (!started) infrastructureError();
    });
    return ok({ ok: true });
  });

  r.get("/api/enhancement/benchmark/verdict", () => ok({ recheck_pending: recheckPending }));

  if (s.options.testControl) {
    r.post("/__standin/benchmark", (ctx) => {
      const body = ctx.object();
      const outcome = optionalString(body, "outcome");
      if (outcome !== undefined) {
        if (!(BENCHMARK_OUTCOMES as readonly string[]).includes(outcome)) {
          throw badRequest("invalid_field", `outcome must be one of ${BENCHMARK_OUTCOMES.join(", ")}`);
        }
        script.outcome = outcome as BenchmarkOutcome;
      }
      const stepMs = optionalInteger(body, "step_ms", 0, 60_000);
      if (stepMs !== undefined) script.stepMs = stepMs;
      const device = optionalString(body, "device_name");
      if (device !== undefined) script.deviceName = device;
      const recheck = optionalBoolean(body, "recheck_pending");
      if (recheck !== undefined) recheckPending = recheck;
      if (optionalBoolean(body, "reset_running") === true) running = false;
      return ok({ outcome: script.outcome, step_ms: script.stepMs, device_name: script.deviceName, recheck_pending: recheckPending, running });
    });
  }
}
