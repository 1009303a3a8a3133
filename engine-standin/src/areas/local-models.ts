// The on-device cleanup models: the list (with a development candidate when
// asked for), downloads through the shared download slot, deletion,
// activation, the free disk space and system memory the windows check
// before a download, and the local model server's status with its
// "llama.status" messages.
//
// Shapes:
// - GET  /api/enhancement/models?provider=local
//     -> {bundled: [model], active_id, running, installed_ids, available_ids}
// - POST /api/enhancement/local-download/start {model_id} -> {ok}; 409 while
//     another download runs; progress as "download.*" with kind "local_llm"
// - POST /api/enhancement/local-download/cancel -> {ok, status}
// - POST /api/enhancement/local-download/delete {model_id} -> {ok}
// - POST /api/enhancement/local-activate {model_id} -> {model_id}; 409 when
//     the model is not on disk
// - GET  /api/enhancement/disk-free?model_id= -> {free_mb (-1: unknown), required_mb}
// - GET  /api/system/info -> {total_ram_mb}
// - GET  /api/llama/status -> {state, model, port, message}; the same record
//     goes out as "llama.status" on every change: "spawning", "warming",
//     "ready" once cleanup runs on the device, "stopping" then "dormant"
//     (or "absent") when it stops.
//
// Test control: POST /__standin/local-models {installed?: [ids],
// candidate?: bool, unavailable?: [ids], free_mb?: n | null,
// free_mb_in?: {folder: n}, total_ram_mb?: n | null, llama_step_ms?,
// llama?: {state, message?}} sets what the engine has and reports.
import { totalmem } from "node:os";
import type { Standin } from "../server.js";
import { HttpError, badRequest, ok, optionalBoolean, optionalInteger, requireString } from "../http.js";
import { Timers } from "../timers.js";
import { downloadsOf } from "./downloads.js";
import { freeBytes } from "./models.js";

const MB = 1024 * 1024;

export interface LocalModel {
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
  experiment_id?: string;
  role?: string;
  status?: string;
  downloadable?: boolean;
}

export const LOCAL_MODELS: readonly LocalModel[] = [
  { id: "quirrel-1", label: "Quirrel-1", disk_mb: 700, ram_mb: 1400, min_system_ram_mb: 8192, recommended: true, prompt_key: "quirrel", source: "production", parameter_size: "1.5B", trained_modes: ["chat", "code"] },
  { id: "quirrel-1-lite", label: "Quirrel-1 Lite", disk_mb: 220, ram_mb: 600, recommended: false, prompt_key: "q1", source: "production", parameter_size: "0.5B", trained_modes: ["chat", "code", "email"] },
  { id: "gemma4-e2b-instruct", label: "Gemma 4 E2B", disk_mb: 2970, ram_mb: 4200, min_system_ram_mb: 12288, recommended: false, source: "production", parameter_size: "2B" },
];

/** A development candidate, listed only when test control asks for it; its files are present, it is not downloaded. */
export const CANDIDATE_MODEL: LocalModel = {
  id: "qx-0.6b-exp17",
  label: "QX 0.6B",
  disk_mb: 450,
  ram_mb: 900,
  recommended: false,
  source: "candidate",
  parameter_size: "0.6B",
  experiment_id: "exp-17",
  role: "cleanup",
  status: "evaluating",
  downloadable: false,
};

const DEFAULT_INSTALLED = ["quirrel-1-lite"];
const LLAMA_PORT = 38431;

export type LlamaState = "absent" | "spawning" | "health_ok" | "warming" | "ready" | "dormant" | "stopping" | "error";

export interface LocalModels {
  /** A model of the list (the candidate too, when listed). */
  find(id: string): LocalModel | undefined;
  /** Whether a listed model's files are on disk (a candidate's always are). */
  onDisk(id: string): boolean;
  /** The chosen on-device model when it is listed and on disk, else null. */
  activeId(): string | null;
  /** Downloads a model through the shared slot; false when the slot is busy. */
  download(id: string, onDone?: () => void, onAbort?: () => void): boolean;
  /** The answer to the model list request for "local". */
  listReply(): Record<string, unknown>;
}

export function registerLocalModels(s: Standin): LocalModels {
  const r = s.router;
  const downloads = downloadsOf(s);
  const timers = new Timers(s);
  const installed = new Set<string>(DEFAULT_INSTALLED);
  let candidateListed = false;
  let unavailable = new Set<string>();
  let freeMbOverride: number | null = null;
  let freeMbIn: Record<string, number> = {};
  let totalRamMb: number | null = null;
  let llamaStepMs = 150;

  const listed = () => (candidateListed ? [...LOCAL_MODELS, CANDIDATE_MODEL] : [...LOCAL_MODELS]);
  const find = (id: string) => listed().find((m) => m.id === id);
  const isInstalled = (m: LocalModel) => (m.source === "candidate" ? true : installed.has(m.id));
  const onDisk = (id: string) => {
    const m = find(id);
    return m !== undefined && isInstalled(m);
  };

  const activeLocal = () => {
    const id = s.state.get("enhancement_local_model");
    return typeof id === "string" && onDisk(id) ? id : null;
  };

  // ---- the model server ----
  let llama: { state: LlamaState; model: string | null; port: number | null; message: string | null } = {
    state: "absent",
    model: null,
    port: null,
    message: null,
  };
  let llamaTimers: NodeJS.Timeout[] = [];
  const setLlama = (state: LlamaState, model: string | null, message: string | null = null) => {
    const port = state === "ready" || state === "warming" || state === "health_ok" ? LLAMA_PORT : null;
    llama = { state, model, port, message };
    s.sockets.broadcast({ type: "llama.status", ...llama });
  };
  const steps = (list: Array<[LlamaState, string | null]>) => {
    for (const t of llamaTimers) timers.cancel(t);
    llamaTimers = list.map(([state, model], i) => timers.after(llamaStepMs * (i + 1), () => setLlama(state, model)));
  };
  /** Follows the settings: the server runs while cleanup is on with the on-device model. */
  const follow = () => {
    const model = activeLocal();
    const serving = model !== null && s.state.get("enhancement_provider") === "local" && s.state.get("enhancement_enabled") === true;
    if (serving) {
      if (llama.model === model && (llama.state === "ready" || llama.state === "spawning" || llama.state === "warming" || llama.state === "health_ok")) return;
      setLlama("spawning", model);
      steps([["health_ok", model], ["warming", model], ["ready", model]]);
      return;
    }
    const rest: LlamaState = model ? "dormant" : "absent";
    if (llama.state === rest && llama.model === model) return;
    if (llama.state === "absent" || llama.state === "dormant" || llama.state === "error") {
      for (const t of llamaTimers) timers.cancel(t);
      llamaTimers = [];
      setLlama(rest, model);
      return;
    }
    setLlama("stopping", llama.model);
    steps([[rest, model]]);
  };
  s.onClose(s.state.onConfigChange(follow));

  r.get("/api/llama/status", () => ok(llama));

  // ---- the list (answered by the enhancement area's model request for "local") ----
  const listReply = () => {
    const active = activeLocal();
    return {
      bundled: listed().map((m) => ({
        ...m,
        experiment_id: m.experiment_id ?? null,
        role: m.role ?? null,
        status: m.status ?? null,
        serving_contract: "chatml",
        artifact_available: m.source === "candidate" ? true : installed.has(m.id),
        selectable: true,
        downloadable: m.downloadable ?? true,
        active: m.id === active,
        resident_ram_mb: m.ram_mb,
        resident_ram_estimated: true,
      })),
      active_id: active,
      running: llama.state === "ready",
      installed_ids: listed()
        .filter((m) => m.source !== "candidate" && installed.has(m.id))
        .map((m) => m.id),
      available_ids: listed()
        .filter((m) => !unavailable.has(m.id))
        .map((m) => m.id),
    };
  };

  const requireModel = (id: string) => {
    const model = find(id);
    if (!model) throw new HttpError(404, "unknown_model", "no such local model");
    return model;
  };

  const download = (id: string, onDone?: () => void, onAbort?: () => void): boolean => {
    const model = find(id);
    if (!model) return false;
    const job = {
      kind: "local_llm",
      target: id,
      totalBytes: model.disk_mb * MB,
      onComplete: () => {
        installed.add(id);
        onDone?.();
      },
      onAbort: () => {
        onAbort?.();
        return true;
      },
    };
    return installed.has(id) ? downloads.finishNow(job) : downloads.start(job);
  };

  r.post("/api/enhancement/local-activate", (ctx) => {
    const id = requireString(ctx.object(), "model_id", { nonEmpty: true });
    const model = requireModel(id);
    if (!isInstalled(model)) throw new HttpError(409, "model_not_installed", "download the model first");
    s.state.patchConfig({ enhancement_local_model: id });
    return ok({ model_id: id });
  });

  r.post("/api/enhancement/local-download/start", (ctx) => {
    const id = requireString(ctx.object(), "model_id", { nonEmpty: true });
    const model = requireModel(id);
    if (model.downloadable === false) throw badRequest("not_downloadable", "this model is not downloaded by the engine");
    if (!download(id)) throw new HttpError(409, "download_in_progress", "another download is running");
    return ok({ ok: true });
  });

  r.post("/api/enhancement/local-download/cancel", () => ok({ ok: true, status: downloads.cancel("local_llm") }));

  r.post("/api/enhancement/local-download/delete", (ctx) => {
    const id = requireString(ctx.object(), "model_id", { nonEmpty: true });
    const model = requireModel(id);
    if (model.downloadable === false) throw badRequest("not_downloadable", "this model is not deleted by the engine");
    if (downloads.current?.target === id) throw new HttpError(409, "operation_busy", "the model is being downloaded");
    installed.delete(id);
    // the server lets go of a model that is gone
    follow();
    return ok({ ok: true });
  });

  r.get("/api/enhancement/disk-free", (ctx) => {
    const id = ctx.query.get("model_id");
    const model = id ? requireModel(id) : undefined;
    const folder = s.state.get("model_storage_dir");
    const scripted = typeof folder === "string" && Object.hasOwn(freeMbIn, folder) ? freeMbIn[folder] : freeMbOverride;
    const measured = freeBytes(typeof folder === "string" && folder !== "" ? folder : s.options.dataDir);
    return ok({
      free_mb: scripted ?? (measured === undefined || measured === null ? -1 : Math.floor(measured / MB)),
      required_mb: model && !installed.has(model.id) ? model.disk_mb : 0,
    });
  });

  r.get("/api/system/info", () => ok({ total_ram_mb: totalRamMb ?? Math.floor(totalmem() / MB) }));

  if (s.options.testControl) {
    r.post("/__standin/local-models", (ctx) => {
      const body = ctx.object();
      const ids = (key: string): string[] | undefined => {
        const v = body[key];
        if (v === undefined) return undefined;
        if (!Array.isArray(v) || !v.every((x) => typeof x === "string")) throw badRequest("invalid_field", `${key} must be a list of ids`);
        return v as string[];
      };
      const nowInstalled = ids("installed");
      if (nowInstalled) {
        installed.clear();
        for (const id of nowInstalled) installed.add(id);
      }
      const nowUnavailable = ids("unavailable");
      if (nowUnavailable) unavailable = new Set(nowUnavailable);
      const candidate = optionalBoolean(body, "candidate");
      if (candidate !== undefined) candidateListed = candidate;
      if (body.free_mb === null) freeMbOverride = null;
      else {
        const free = optionalInteger(body, "free_mb", -1);
        if (free !== undefined) freeMbOverride = free;
      }
      if (body.free_mb_in !== undefined) {
        const map = body.free_mb_in;
        if (typeof map !== "object" || map === null || Array.isArray(map) || !Object.values(map).every((v) => Number.isInteger(v))) {
          throw badRequest("invalid_field", "free_mb_in maps folders to whole MB");
        }
        freeMbIn = { ...(map as Record<string, number>) };
      }
      if (body.total_ram_mb === null) totalRamMb = null;
      else {
        const ram = optionalInteger(body, "total_ram_mb", 1);
        if (ram !== undefined) totalRamMb = ram;
      }
      const stepMs = optionalInteger(body, "llama_step_ms", 0, 60_000);
      if (stepMs !== undefined) llamaStepMs = stepMs;
      const forced = body.llama as { state?: unknown; message?: unknown } | undefined;
      if (forced !== undefined) {
        if (typeof forced !== "object" || forced === null || typeof forced.state !== "string") throw badRequest("invalid_field", "llama needs a state");
        for (const t of llamaTimers) timers.cancel(t);
        llamaTimers = [];
        setLlama(forced.state as LlamaState, activeLocal(), typeof forced.message === "string" ? forced.message : null);
      } else {
        follow();
      }
      return ok({
        installed: [...installed],
        candidate: candidateListed,
        unavailable: [...unavailable],
        free_mb: freeMbOverride,
        free_mb_in: freeMbIn,
        total_ram_mb: totalRamMb,
        llama,
      });
    });
  }

  return { find, onDisk, activeId: activeLocal, download, listReply };
}
