// Speech models: the inventory, the configured model's download (or
// activation when it is on disk), deleting models, disk space and moving the
// model storage. Plus the machine's facts the settings window asks for.
import { accessSync, constants, statfsSync, statSync } from "node:fs";
import { totalmem } from "node:os";
import { isAbsolute } from "node:path";
import type { Standin } from "../server.js";
import { HttpError, badRequest, ok, requireString } from "../http.js";
import { downloadsOf } from "./downloads.js";

const MB = 1024 * 1024;

/** The four speech models the settings window knows, with their download sizes. */
export const SPEECH_MODELS: ReadonlyArray<{ id: string; backend: string; sizeBytes: number }> = [
  { id: "nemo-parakeet-tdt-0.6b-v2", backend: "parakeet", sizeBytes: 640 * MB },
  { id: "nemo-parakeet-tdt-0.6b-v3", backend: "parakeet", sizeBytes: 670 * MB },
  { id: "qwen3-asr-0.6b-int8", backend: "qwen", sizeBytes: 990 * MB },
  { id: "cohere-transcribe-03-2026-int8", backend: "cohere", sizeBytes: 2150 * MB },
];

export interface SpeechInventory {
  downloaded: Set<string>;
  loaded: string | null;
}

export const speechInventories = new WeakMap<Standin, SpeechInventory>();

/** The model id the settings name (backend and Parakeet model), or null. */
export function configuredSpeechModel(s: Standin): string | null {
  const backend = s.state.get("stt_backend");
  if (backend === "parakeet") {
    const id = s.state.get("parakeet_model");
    return SPEECH_MODELS.some((m) => m.id === id && m.backend === "parakeet") ? (id as string) : null;
  }
  return SPEECH_MODELS.find((m) => m.backend === backend)?.id ?? null;
}

/** Free space of the file system holding `path`, in bytes; undefined when it cannot be read. */
export function freeBytes(path: string): number | undefined {
  try {
    const fs = statfsSync(path);
    return fs.bavail * fs.bsize;
  } catch {
    return undefined;
  }
}

export function registerModels(s: Standin): void {
  const r = s.router;
  const downloads = downloadsOf(s);
  const initial = configuredSpeechModel(s);
  const inv: SpeechInventory = { downloaded: new Set(initial ? [initial] : []), loaded: initial };
  speechInventories.set(s, inv);

  const sizeOf = (id: string) => SPEECH_MODELS.find((m) => m.id === id)?.sizeBytes ?? 0;
  const unusedBytes = () => {
    const configured = configuredSpeechModel(s);
    return [...inv.downloaded].filter((id) => id !== configured).reduce((n, id) => n + sizeOf(id), 0);
  };
  const storageDir = () => {
    const dir = s.state.get("model_storage_dir");
    return typeof dir === "string" && dir !== "" ? dir : s.options.dataDir;
  };
  const busy = (what: string) => new HttpError(409, "download_in_progress", `${what}: another download is running`);

  r.get("/api/stt/status", () => {
    const current = downloads.current;
    return ok({
      artifacts: SPEECH_MODELS.map((m) => ({ id: m.id, downloaded: inv.downloaded.has(m.id), size_bytes: m.sizeBytes })),
      configured_artifact_id: configuredSpeechModel(s),
      loaded_artifact_id: inv.loaded,
      current_download: current && current.kind === undefined ? current.target : null,
      unused_size_bytes: unusedBytes(),
    });
  });

  // Downloads the configured model, or only activates it when it is on disk.
  r.post("/api/download/start", () => {
    const id = configuredSpeechModel(s);
    if (!id) throw badRequest("no_model_configured", "the settings name no known speech model");
    const job = {
      target: id,
      totalBytes: sizeOf(id),
      onComplete: () => {
        inv.downloaded.add(id);
        inv.loaded = id;
      },
    };
    const started = inv.downloaded.has(id) ? downloads.finishNow(job) : downloads.start(job);
    if (!started) throw busy("download");
    return ok({ ok: true, model_id: id });
  });

  r.post("/api/stt/delete", (ctx) => {
    const id = requireString(ctx.object(), "model_id", { nonEmpty: true });
    if (!SPEECH_MODELS.some((m) => m.id === id)) throw new HttpError(404, "unknown_model", "no such speech model");
    if (downloads.current?.target === id) throw new HttpError(409, "operation_busy", "the model is being downloaded");
    inv.downloaded.delete(id);
    if (inv.loaded === id) inv.loaded = null;
    return ok({ ok: true });
  });

  r.post("/api/stt/delete-unused", () => {
    const configured = configuredSpeechModel(s);
    const removed = [...inv.downloaded].filter((id) => id !== configured && id !== downloads.current?.target);
    for (const id of removed) {
      inv.downloaded.delete(id);
      if (inv.loaded === id) inv.loaded = null;
    }
    return ok({ removed_model_ids: removed });
  });

  r.get("/api/models/disk-free", (ctx) => {
    const path = ctx.query.get("path") || storageDir();
    const free = freeBytes(path);
    if (free === undefined) throw badRequest("invalid_path", "the folder cannot be read");
    const id = configuredSpeechModel(s);
    const required = id && !inv.downloaded.has(id) ? sizeOf(id) : 0;
    const freeMb = Math.floor(free / MB);
    const requiredMb = Math.ceil(required / MB);
    return ok({ free_mb: freeMb, required_mb: requiredMb, sufficient: freeMb >= requiredMb });
  });

  const totalModelBytes = () => [...inv.downloaded].reduce((n, id) => n + sizeOf(id), 0);

  const checkDestination = (destination: string) => {
    const total = totalModelBytes();
    if (!isAbsolute(destination)) return { outcome: "blocked", total_bytes: total, free_bytes: 0, reason: "unwritable" };
    if (destination === storageDir()) return { outcome: "reuse", total_bytes: total, free_bytes: freeBytes(destination) ?? 0 };
    try {
      if (!statSync(destination).isDirectory()) throw new Error("not a folder");
      accessSync(destination, constants.W_OK);
    } catch {
      return { outcome: "blocked", total_bytes: total, free_bytes: 0, reason: "unwritable" };
    }
    const free = freeBytes(destination) ?? 0;
    if (free < total) return { outcome: "blocked", total_bytes: total, free_bytes: free, reason: "no_room" };
    return { outcome: "ok", total_bytes: total, free_bytes: free };
  };

  r.post("/api/models/relocate/check", (ctx) => {
    return ok(checkDestination(requireString(ctx.object(), "destination", { nonEmpty: true })));
  });

  r.post("/api/models/relocate", (ctx) => {
    const destination = requireString(ctx.object(), "destination", { nonEmpty: true });
    const check = checkDestination(destination);
    if (check.outcome === "blocked") throw new HttpError(400, check.reason ?? "unwritable", "the destination cannot take the models");
    const job = {
      kind: "relocate",
      target: destination,
      totalBytes: Math.max(1, check.total_bytes),
      restoredOnError: true,
      onComplete: () => void s.state.patchConfig({ model_storage_dir: destination }),
    };
    if (!downloads.start(job)) throw busy("relocation");
    return ok({ ok: true });
  });

  r.get("/api/system/info", () => ok({ total_ram_mb: Math.floor(totalmem() / MB) }));
}
