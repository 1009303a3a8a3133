// Speech models: the inventory, the configured model's download (or
// activation when it is on disk), deleting models, disk space and moving the
// model storage.
import { accessSync, constants, statfsSync, statSync } from "node:fs";
import { isAbsolute, resolve } from "node:path";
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

/** The settings that say which speech model is used; put back when a switch fails. */
const ROUTING_KEYS = ["language", "stt_model_selection_mode", "stt_backend", "parakeet_model", "qwen_force_language"];

export interface SpeechInventory {
  downloaded: Set<string>;
  loaded: string | null;
  /** The routing settings as they were when the loaded model was loaded. */
  routingAtLoad: Record<string, unknown>;
  /** Free space every folder reports (test control), or null for the real figure. */
  freeBytes: number | null;
  /** Free space of particular folders (test control), over `freeBytes`. */
  freeBytesAt: Map<string, number>;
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

const isModelId = (id: unknown): id is string => typeof id === "string" && SPEECH_MODELS.some((m) => m.id === id);

export function registerModels(s: Standin): void {
  const r = s.router;
  const downloads = downloadsOf(s);
  const routing = () => Object.fromEntries(ROUTING_KEYS.map((k) => [k, s.state.get(k)]));
  const initial = configuredSpeechModel(s);
  const inv: SpeechInventory = {
    downloaded: new Set(initial ? [initial] : []),
    loaded: initial,
    routingAtLoad: routing(),
    freeBytes: null,
    freeBytesAt: new Map(),
  };
  speechInventories.set(s, inv);

  const sizeOf = (id: string) => SPEECH_MODELS.find((m) => m.id === id)?.sizeBytes ?? 0;
  const unusedBytes = () => {
    const configured = configuredSpeechModel(s);
    return [...inv.downloaded].filter((id) => id !== configured && id !== inv.loaded).reduce((n, id) => n + sizeOf(id), 0);
  };
  const storageDir = () => {
    const dir = s.state.get("model_storage_dir");
    return typeof dir === "string" && dir !== "" ? dir : s.options.dataDir;
  };
  const freeAt = (path: string) => inv.freeBytesAt.get(resolve(path)) ?? inv.freeBytes ?? freeBytes(path);
  const refuse = (what: string) => {
    const refusal = downloads.refusal(what);
    if (refusal) throw refusal;
  };

  r.get("/api/stt/status", () => {
    const current = downloads.current;
    return ok({
      // the size a model takes on the device: nothing for one that is not there
      artifacts: SPEECH_MODELS.map((m) => {
        const downloaded = inv.downloaded.has(m.id);
        return { id: m.id, downloaded, size_bytes: downloaded ? m.sizeBytes : 0 };
      }),
      configured_artifact_id: configuredSpeechModel(s),
      loaded_artifact_id: inv.loaded,
      current_download: current && current.kind === undefined ? current.target : null,
      unused_size_bytes: unusedBytes(),
    });
  });

  // Downloads the configured model, or only loads it when it is on disk. A
  // failed or cancelled switch puts back the settings of the loaded model.
  r.post("/api/download/start", () => {
    const id = configuredSpeechModel(s);
    if (!id) throw badRequest("no_model_configured", "the settings name no known speech model");
    refuse("download");
    const job = {
      target: id,
      totalBytes: sizeOf(id),
      onComplete: () => {
        inv.downloaded.add(id);
        inv.loaded = id;
        inv.routingAtLoad = routing();
      },
      onAbort: () => {
        s.state.patchConfig(inv.routingAtLoad);
        return true;
      },
    };
    if (inv.downloaded.has(id)) downloads.activate(job);
    else downloads.start(job);
    return ok({ ok: true, model_id: id });
  });

  r.post("/api/stt/delete", (ctx) => {
    const id = requireString(ctx.object(), "model_id", { nonEmpty: true });
    if (!isModelId(id)) throw new HttpError(404, "unknown_model", "no such speech model");
    if (downloads.dictationActive) throw new HttpError(409, "dictation_active", "a dictation is in progress");
    if (downloads.current?.target === id) throw new HttpError(409, "operation_busy", "the model is being downloaded");
    inv.downloaded.delete(id);
    if (inv.loaded === id) inv.loaded = null;
    return ok({ ok: true });
  });

  r.post("/api/stt/delete-unused", () => {
    if (downloads.dictationActive) throw new HttpError(409, "dictation_active", "a dictation is in progress");
    const configured = configuredSpeechModel(s);
    const removed = [...inv.downloaded].filter(
      (id) => id !== configured && id !== inv.loaded && id !== downloads.current?.target,
    );
    for (const id of removed) inv.downloaded.delete(id);
    return ok({ removed_model_ids: removed });
  });

  r.get("/api/models/disk-free", (ctx) => {
    const path = ctx.query.get("path") || storageDir();
    const free = freeAt(path);
    if (free === undefined) throw badRequest("invalid_path", "the folder cannot be read");
    const id = configuredSpeechModel(s);
    const required = id && !inv.downloaded.has(id) ? sizeOf(id) : 0;
    const freeMb = Math.floor(free / MB);
    const requiredMb = Math.ceil(required / MB);
    return ok({ free_mb: freeMb, required_mb: requiredMb, sufficient: freeMb >= requiredMb });
  });

  const totalModelBytes = () => [...inv.downloaded].reduce((n, id) => n + sizeOf(id), 0);
  const samePlace = (a: string, b: string) => resolve(a) === resolve(b);

  const checkDestination = (destination: string) => {
    const total = totalModelBytes();
    if (!isAbsolute(destination)) return { outcome: "blocked", total_bytes: total, free_bytes: 0, reason: "unwritable" };
    if (samePlace(destination, storageDir())) {
      return { outcome: "reuse", total_bytes: total, free_bytes: freeAt(destination) ?? 0 };
    }
    try {
      if (!statSync(destination).isDirectory()) throw new Error("not a folder");
      accessSync(destination, constants.W_OK);
    } catch {
      return { outcome: "blocked", total_bytes: total, free_bytes: 0, reason: "unwritable" };
    }
    const free = freeAt(destination) ?? 0;
    if (free < total) return { outcome: "blocked", total_bytes: total, free_bytes: free, reason: "no_room" };
    return { outcome: "ok", total_bytes: total, free_bytes: free };
  };

  r.post("/api/models/relocate/check", (ctx) => {
    return ok(checkDestination(requireString(ctx.object(), "destination", { nonEmpty: true })));
  });

  // Moves the models (progress as "download.*" with kind "relocate"); 409
  // while a move already runs. Moving back to the data directory is the
  // default place again.
  r.post("/api/models/relocate", (ctx) => {
    const destination = requireString(ctx.object(), "destination", { nonEmpty: true });
    if (downloads.current?.kind === "relocate") {
      throw new HttpError(409, "relocation_in_progress", "the models are being moved");
    }
    refuse("relocation");
    const check = checkDestination(destination);
    if (check.outcome === "blocked") throw new HttpError(400, check.reason ?? "unwritable", "the destination cannot take the models");
    const toDefault = samePlace(destination, s.options.dataDir);
    downloads.start({
      kind: "relocate",
      target: destination,
      totalBytes: Math.max(1, check.total_bytes),
      restoredOnError: true,
      onComplete: () => void s.state.patchConfig({ model_storage_dir: toDefault ? null : destination }),
    });
    return ok({ ok: true });
  });

  if (s.options.testControl) {
    // {downloaded?: [model ids], loaded?: model id | null, free_bytes?: n | null,
    //  free_bytes_at?: {absolute folder: n | null}} (a folder's own figure wins over free_bytes)
    r.post("/__standin/models", (ctx) => {
      const body = ctx.object();
      if (body.downloaded !== undefined) {
        if (!Array.isArray(body.downloaded) || !body.downloaded.every(isModelId)) {
          throw badRequest("invalid_field", "downloaded must list known model ids");
        }
        inv.downloaded = new Set(body.downloaded);
      }
      if (body.loaded !== undefined) {
        if (body.loaded !== null && !isModelId(body.loaded)) throw badRequest("invalid_field", "loaded must be a known model id or null");
        inv.loaded = body.loaded;
        if (inv.loaded) inv.downloaded.add(inv.loaded);
        inv.routingAtLoad = routing();
      }
      if (body.free_bytes !== undefined) {
        const free = body.free_bytes;
        if (free !== null && (typeof free !== "number" || !Number.isFinite(free) || free < 0)) {
          throw badRequest("invalid_field", "free_bytes must be a number of bytes or null");
        }
        inv.freeBytes = free;
      }
      if (body.free_bytes_at !== undefined) {
        const at = body.free_bytes_at;
        if (typeof at !== "object" || at === null || Array.isArray(at)) throw badRequest("invalid_field", "free_bytes_at must map folders to bytes");
        for (const [folder, free] of Object.entries(at)) {
          if (!isAbsolute(folder)) throw badRequest("invalid_field", "free_bytes_at takes absolute folders");
          if (free !== null && (typeof free !== "number" || !Number.isFinite(free) || free < 0)) {
            throw badRequest("invalid_field", "free_bytes_at values must be a number of bytes or null");
          }
        }
        for (const [folder, free] of Object.entries(at)) {
          if (free === null) inv.freeBytesAt.delete(resolve(folder));
          else inv.freeBytesAt.set(resolve(folder), free as number);
        }
      }
      return ok({
        downloaded: [...inv.downloaded],
        loaded: inv.loaded,
        free_bytes: inv.freeBytes,
        free_bytes_at: Object.fromEntries(inv.freeBytesAt),
      });
    });
  }
}
