// Text enhancement: the provider model lists, the local cleanup models
// (activate, download, delete), the speed check and the local model server's
// status. Provider consent, the connection check, the prompt preview and key
// removal are in provider-consent.ts.
import type { Standin } from "../server.js";
import { HttpError, badRequest, ok, optionalString, requireString } from "../http.js";
import { registerProviderConsent } from "./provider-consent.js";
import { Timers } from "../timers.js";
import { downloadsOf } from "./downloads.js";
import { freeBytes } from "./models.js";

const MB = 1024 * 1024;

const PROVIDERS = ["local", "ollama", "gemini", "openai", "anthropic", "custom"];

const CLOUD_MODELS: Record<string, Array<{ id: string; label: string; recommended: boolean }>> = {
  gemini: [
    { id: "gemini-2.5-flash", label: "Gemini 2.5 Flash (fast)", recommended: true },
    { id: "gemini-2.5-pro", label: "Gemini 2.5 Pro", recommended: false },
  ],
  openai: [
    { id: "gpt-4.1-mini", label: "GPT-4.1 mini", recommended: true },
    { id: "gpt-4.1", label: "GPT-4.1", recommended: false },
  ],
  anthropic: [
    { id: "claude-haiku-4-5", label: "Claude Haiku 4.5", recommended: true },
    { id: "claude-sonnet-4-5", label: "Claude Sonnet 4.5", recommended: false },
  ],
  ollama: [{ id: "llama3.2:3b", label: "llama3.2:3b", recommended: true }],
  custom: [],
};

interface LocalModel {
  id: string;
  label: string;
  disk_mb: number;
  ram_mb: number;
  min_system_ram_mb?: number;
  recommended: boolean;
  prompt_key?: string;
  source: string;
  parameter_size: string;
  trained_modes?: string[];
}

export const LOCAL_MODELS: readonly LocalModel[] = [
  { id: "quirrel-1", label: "Quirrel-1", disk_mb: 2300, ram_mb: 3000, min_system_ram_mb: 8192, recommended: true, prompt_key: "quirrel", source: "production", parameter_size: "3B", trained_modes: ["chat", "code", "email"] },
  { id: "quirrel-1-lite", label: "Quirrel-1 Lite", disk_mb: 1100, ram_mb: 1600, recommended: false, prompt_key: "q1", source: "production", parameter_size: "1B", trained_modes: ["chat", "email"] },
  { id: "gemma4-e2b-instruct", label: "Gemma 4 E2B", disk_mb: 3100, ram_mb: 4200, recommended: false, source: "production", parameter_size: "2B" },
];

const BUILTIN_PROMPTS: Record<string, string> = {
  chat: "Clean up the dictated message: fix punctuation and capitalisation, remove filler words, keep the speaker's wording and tone.",
  code: "Clean up the dictated text for a coding context: keep identifiers, file names and commands exactly, fix punctuation, remove filler words.",
  email: "Clean up the dictated email: fix punctuation and capitalisation, split paragraphs where the speaker pauses, keep the wording.",
};

const LLAMA_PORT = 38431;

export function registerEnhancement(s: Standin): void {
  const r = s.router;
  const downloads = downloadsOf(s);
  const timers = new Timers(s);
  const installed = new Set<string>(["quirrel-1-lite"]);
  let benchmarkRunning = false;

  const provider = () => String(s.state.get("enhancement_provider") ?? "local");
  const activeLocal = () => {
    const id = s.state.get("enhancement_local_model");
    return typeof id === "string" && installed.has(id) ? id : null;
  };
  const llamaStatus = () => {
    const model = activeLocal();
    if (!model) return { state: "absent", model: null, port: null, message: null };
    const serving = provider() === "local" && s.state.get("enhancement_enabled") === true;
    return serving
      ? { state: "ready", model, port: LLAMA_PORT, message: null }
      : { state: "dormant", model, port: null, message: null };
  };
  const pushLlama = () => s.sockets.broadcast({ type: "llama.status", ...llamaStatus() });

  registerProviderConsent(s, () => activeLocal() !== null);

  r.get("/api/enhancement/models", (ctx) => {
    const p = ctx.query.get("provider") ?? "";
    if (!PROVIDERS.includes(p)) throw badRequest("invalid_provider", "unknown provider");
    if (p !== "local") {
      const active = s.state.get(`enhancement_${p}_model`);
      return ok({ bundled: CLOUD_MODELS[p] ?? [], active_id: typeof active === "string" && active ? active : null });
    }
    const active = activeLocal();
    return ok({
      bundled: LOCAL_MODELS.map((m) => ({
        ...m,
        experiment_id: null,
        role: null,
        status: null,
        serving_contract: "chatml",
        artifact_available: installed.has(m.id),
        selectable: true,
        downloadable: true,
        active: m.id === active,
        resident_ram_mb: m.ram_mb,
        resident_ram_estimated: true,
      })),
      active_id: active,
      running: llamaStatus().state === "ready",
      installed_ids: [...installed],
      available_ids: LOCAL_MODELS.map((m) => m.id),
    });
  });

  const requireLocalModel = (id: string) => {
    const model = LOCAL_MODELS.find((m) => m.id === id);
    if (!model) throw new HttpError(404, "unknown_model", "no such local model");
    return model;
  };

  r.post("/api/enhancement/local-activate", (ctx) => {
    const id = requireString(ctx.object(), "model_id", { nonEmpty: true });
    requireLocalModel(id);
    if (!installed.has(id)) throw new HttpError(409, "model_not_installed", "download the model first");
    s.state.patchConfig({ enhancement_local_model: id });
    pushLlama();
    return ok({ model_id: id });
  });

  r.post("/api/enhancement/local-download/start", (ctx) => {
    const id = requireString(ctx.object(), "model_id", { nonEmpty: true });
    const model = requireLocalModel(id);
    const job = { kind: "local_llm", target: id, totalBytes: model.disk_mb * MB, onComplete: () => void installed.add(id) };
    const started = installed.has(id) ? downloads.finishNow(job) : downloads.start(job);
    if (!started) throw new HttpError(409, "download_in_progress", "another download is running");
    return ok({ ok: true });
  });

  r.post("/api/enhancement/local-download/cancel", () => ok({ ok: true, status: downloads.cancel("local_llm") }));

  r.post("/api/enhancement/local-download/delete", (ctx) => {
    const id = requireString(ctx.object(), "model_id", { nonEmpty: true });
    requireLocalModel(id);
    if (downloads.current?.target === id) throw new HttpError(409, "operation_busy", "the model is being downloaded");
    installed.delete(id);
    if (s.state.get("enhancement_local_model") === id) {
      s.state.patchConfig({ enhancement_local_model: null });
      pushLlama();
    }
    return ok({ ok: true });
  });

  r.post("/api/enhancement/benchmark/start", (ctx) => {
    const body = ctx.rawBody.length > 0 ? ctx.object() : {};
    const mode = optionalString(body, "mode") ?? "chat";
    const modelId = optionalString(body, "model_id") ?? activeLocal() ?? LOCAL_MODELS[0]!.id;
    if (benchmarkRunning) throw new HttpError(409, "benchmark_in_progress", "a speed check is running");
    benchmarkRunning = true;
    const device = { device_name: "CPU", device_index: 0 };
    const progress = (phase: string, extra: Record<string, unknown>) =>
      s.sockets.broadcast({ type: "benchmark.progress", phase, model_id: modelId, ...device, measured_tok_per_s: null, verdict: null, wps: null, tps: null, ...extra });
    timers.after(50, () => progress("prefilter", {}));
    timers.after(150, () => progress("running", { tps: 38.5, wps: 28.1 }));
    timers.after(250, () => progress("device_complete", { measured_tok_per_s: 41.2, verdict: "fast", tps: 41.2, wps: 30.4 }));
    timers.after(320, () => {
      benchmarkRunning = false;
      s.sockets.broadcast({
        type: "benchmark.result",
        outcome: "ok",
        verdict: "fast",
        mode,
        measured_model_id: modelId,
        measured_tok_per_s: 41.2,
        freshly_downloaded: false,
        freshly_downloaded_ids: [],
        verdicts: { [modelId]: "fast" },
      });
    });
    return ok({ ok: true });
  });

  r.get("/api/enhancement/benchmark/verdict", () => ok({ recheck_pending: false }));

  r.get("/api/enhancement/builtin-prompt", (ctx) => {
    const mode = ctx.query.get("mode") ?? "chat";
    const prompt = BUILTIN_PROMPTS[mode];
    if (!prompt) throw badRequest("invalid_mode", "unknown prompt mode");
    return ok({ prompt });
  });

  r.get("/api/llama/status", () => ok(llamaStatus()));

  r.get("/api/enhancement/disk-free", (ctx) => {
    const id = ctx.query.get("model_id");
    const model = id ? requireLocalModel(id) : undefined;
    return ok({
      free_mb: Math.floor((freeBytes(s.options.dataDir) ?? 0) / MB),
      required_mb: model && !installed.has(model.id) ? model.disk_mb : 0,
    });
  });
}
