// The transcript history (list pages, detail, audio, delete, clear, purge
// and the retention sweep), importing audio files, the usage statistics, and
// the development-only experiments on a transcript (re-enhancement,
// bake-off, candidate test). While Lockdown Mode keeps the history locked,
// its reads and deletions answer 423. Test control seeds the history in any
// size.
import { randomBytes } from "node:crypto";
import { openSync, readSync, closeSync, statSync } from "node:fs";
import { extname } from "node:path";
import type { Standin } from "../server.js";
import { HttpError, badRequest, ok, optionalInteger, requireInteger, requireString, requireStringArray, type HandlerResult } from "../http.js";
import { Timers } from "../timers.js";
import {
  TranscriptStore,
  looksLikeWav,
  peaksOf,
  recordingSamples,
  snippetOf,
  wavBytes,
  type NewTranscript,
  type TranscriptRecord,
} from "./transcript-store.js";

export { TranscriptStore, type TranscriptRecord } from "./transcript-store.js";

export const transcriptStores = new WeakMap<Standin, TranscriptStore>();

const MAX_PAGE = 100;
const MAX_SEED = 200_000;
const AUDIO_EXTENSIONS = new Set([".wav", ".mp3", ".m4a", ".flac", ".ogg"]);
const RETENTION_SWEEP_MS = 60_000;
const PEAK_CACHE = 256;

export const IMPORT_REASONS = Object.freeze({
  notFound: "The file could not be found.",
  notAudio: "This file is not audio that can be transcribed.",
  unsupported: "This audio format is not supported on this setup.",
});

function seed(store: TranscriptStore): void {
  const now = Date.now();
  const at = (minutes: number) => new Date(now - minutes * 60_000).toISOString();
  store.addMany([
    {
      raw_text: "remind me to send the quarterly numbers to the team before friday",
      created_at: at(90),
      enhanced_text: "Remind me to send the quarterly numbers to the team before Friday.",
      enhancement_provenance: { outcome: "success", profile_id: "email", profile_name: "Email" },
    },
    { raw_text: "the build fails on the second step because the cache folder is missing", created_at: at(30) },
    {
      raw_text: "thanks for the quick reply I will look at it tomorrow morning",
      created_at: at(5),
      enhanced_text: "Thanks for the quick reply. I'll look at it tomorrow morning.",
      enhancement_provenance: { outcome: "success", profile_id: "chat", profile_name: "Chat" },
    },
  ]);
}

/** The first bytes of a file; empty when it cannot be read. */
function headOf(path: string): Buffer {
  try {
    const fd = openSync(path, "r");
    try {
      const buf = Buffer.alloc(12);
      const n = readSync(fd, buf, 0, 12, 0);
      return buf.subarray(0, n);
    } finally {
      closeSync(fd);
    }
  } catch {
    return Buffer.alloc(0);
  }
}

function isFile(path: string): boolean {
  try {
    return statSync(path).isFile();
  } catch {
    return false;
  }
}

/** A byte range of a "Range: bytes=a-b" header, clamped; null for none or one that does not parse. */
export function byteRange(header: string | undefined, size: number): { start: number; end: number } | "unsatisfiable" | null {
  if (!header) return null;
  const m = /^bytes=(\d*)-(\d*)$/.exec(header.trim());
  if (!m || (m[1] === "" && m[2] === "")) return null;
  let start: number;
  let end: number;
  if (m[1] === "") {
    const suffix = Number(m[2]);
    start = Math.max(0, size - suffix);
    end = size - 1;
  } else {
    start = Number(m[1]);
    end = m[2] === "" ? size - 1 : Math.min(size - 1, Number(m[2]));
  }
  if (start >= size || start > end) return "unsatisfiable";
  return { start, end };
}

export function registerTranscripts(s: Standin): void {
  const r = s.router;
  const store = new TranscriptStore();
  transcriptStores.set(s, store);
  seed(store);
  const timers = new Timers(s);
  let importing = false;
  let bakeoffGeneration = 0;
  const bakeoffs = new Map<string, { generation: number; total: number; finished: Set<number>; cancelled: boolean }>();
  const peakCache = new Map<string, number[]>();

  const changed = () => s.sockets.broadcast({ type: "transcripts.changed" });
  const requireUnlocked = () => {
    if (s.state.lockdown.enabled && s.state.lockdown.locked) {
      throw new HttpError(423, "transcripts_locked", "the transcript history is locked");
    }
  };
  const requireRecord = (id: string) => {
    const record = store.get(id);
    if (!record) throw new HttpError(404, "not_found", "no such transcript");
    return record;
  };
  const peaks = (rec: TranscriptRecord): number[] => {
    if (!rec.has_audio) return [];
    let p = peakCache.get(rec.id);
    if (!p) {
      p = peaksOf(recordingSamples(rec.seed, rec.duration_ms));
      peakCache.set(rec.id, p);
      if (peakCache.size > PEAK_CACHE) peakCache.delete(peakCache.keys().next().value!);
    }
    return p;
  };

  // Retention: what is older than the kept days goes, now and then.
  const sweep = () => {
    const days = s.state.get("transcript_retention_days");
    if (typeof days === "number" && days > 0 && store.purgeOlderThan(days) > 0) changed();
  };
  const sweeper = setInterval(sweep, RETENTION_SWEEP_MS);
  sweeper.unref();
  s.onClose(() => clearInterval(sweeper));

  r.get("/api/transcripts", (ctx) => {
    requireUnlocked();
    const limitText = ctx.query.get("limit");
    const limit = limitText === null ? 20 : Number(limitText);
    if (!Number.isInteger(limit) || limit < 1 || limit > MAX_PAGE) throw badRequest("invalid_limit", `limit must be 1 to ${MAX_PAGE}`);
    const q = (ctx.query.get("q") ?? "").trim().toLowerCase();
    const page = store.page(limit, ctx.query.get("before"), q);
    if (!page) throw badRequest("invalid_cursor", "the cursor names no transcript of this list");
    return ok({
      items: page.items.map((rec) => ({
        id: rec.id,
        created_at: rec.created_at,
        snippet: snippetOf(rec),
        has_enhanced: rec.enhanced_text !== null && rec.enhanced_text !== "",
        ...(rec.enhancement_provenance ? { enhancement_provenance: rec.enhancement_provenance } : {}),
      })),
      next_cursor: page.next,
    });
  });

  r.post("/api/transcripts/clear", () => {
    requireUnlocked();
    const removed = store.clear();
    peakCache.clear();
    changed();
    return ok({ ok: true, removed });
  });

  r.post("/api/transcripts/purge", (ctx) => {
    requireUnlocked();
    const days = requireInteger(ctx.object(), "retention_days", 0, 36_500);
    const removed = store.purgeOlderThan(days);
    if (removed > 0) changed();
    return ok({ ok: true, removed });
  });

  r.get("/api/transcripts/:id", (ctx) => {
    requireUnlocked();
    const rec = requireRecord(ctx.params.id!);
    return ok({
      id: rec.id,
      created_at: rec.created_at,
      raw_text: rec.raw_text,
      enhanced_text: rec.enhanced_text ?? "",
      enhancement_provenance: rec.enhancement_provenance ?? null,
      has_audio: rec.has_audio,
      peaks: peaks(rec),
      duration_ms: rec.duration_ms,
    });
  });

  r.delete("/api/transcripts/:id", (ctx) => {
    requireUnlocked();
    if (!store.remove(ctx.params.id!)) throw new HttpError(404, "not_found", "no such transcript");
    peakCache.delete(ctx.params.id!);
    changed();
    return ok({ ok: true });
  });

  // The recording, with byte ranges for a player that seeks.
  r.get("/api/transcripts/:id/audio", (ctx): HandlerResult => {
    requireUnlocked();
    const record = requireRecord(ctx.params.id!);
    if (!record.has_audio) throw new HttpError(404, "no_audio", "this transcript has no recording");
    const bytes = wavBytes(recordingSamples(record.seed, record.duration_ms));
    const headers = { "Accept-Ranges": "bytes", "Cache-Control": "no-store" };
    const range = byteRange(ctx.req.headers.range, bytes.length);
    if (range === "unsatisfiable") {
      return { status: 416, bytes: Buffer.alloc(0), contentType: "audio/wav", headers: { ...headers, "Content-Range": `bytes */${bytes.length}` } };
    }
    if (range) {
      return {
        status: 206,
        bytes: bytes.subarray(range.start, range.end + 1),
        contentType: "audio/wav",
        headers: { ...headers, "Content-Range": `bytes ${range.start}-${range.end}/${bytes.length}` },
      };
    }
    return { bytes, contentType: "audio/wav", headers };
  });

  r.get("/api/stats", () => {
    let words = 0;
    let ms = 0;
    for (const rec of store.records) {
      words += rec.raw_text.split(/\s+/).filter(Boolean).length;
      ms += rec.duration_ms;
    }
    return ok({ total_words: words, total_recording_ms: ms, total_transcriptions: store.records.length });
  });

  // Imports one file after another: "waiting" for all, then "transcribing"
  // and "done" (a new transcript) or "failed" with the reason a person reads.
  r.post("/api/import", (ctx) => {
    const paths = requireStringArray(ctx.object(), "paths");
    if (paths.length === 0 || paths.some((p) => p === "")) throw badRequest("invalid_field", "paths must name files");
    if (importing) throw new HttpError(409, "import_in_progress", "an import is running");
    importing = true;
    const progress = (file: string, status: string, reason?: string) =>
      s.sockets.broadcast({ type: "import.progress", file, status, ...(reason ? { reason } : {}) });
    for (const p of paths) progress(p, "waiting");
    const next = (i: number) => {
      if (i >= paths.length) {
        importing = false;
        return;
      }
      const file = paths[i]!;
      progress(file, "transcribing");
      timers.after(300, () => {
        const ext = extname(file).toLowerCase();
        if (!isFile(file)) progress(file, "failed", IMPORT_REASONS.notFound);
        else if (!AUDIO_EXTENSIONS.has(ext)) progress(file, "failed", IMPORT_REASONS.notAudio);
        else if (ext !== ".wav") progress(file, "failed", IMPORT_REASONS.unsupported);
        else if (!looksLikeWav(headOf(file))) progress(file, "failed", IMPORT_REASONS.notAudio);
        else {
          const name = file.split(/[\\/]/).pop() ?? file;
          store.add(`imported recording ${name}`, { has_audio: s.state.get("save_audio") === true });
          progress(file, "done");
          changed();
        }
        next(i + 1);
      });
    };
    timers.after(50, () => next(0));
    return ok({ ok: true, queued: paths.length });
  });

  if (s.options.testControl) {
    // {count?, clear?, newest?, spacing_minutes?, records?}: generated
    // transcripts (count of them), or exactly the given records.
    r.post("/__standin/transcripts", (ctx) => {
      const body = ctx.object();
      const count = optionalInteger(body, "count", 0, MAX_SEED) ?? 0;
      if (body.clear === true) {
        store.clear();
        peakCache.clear();
      }
      const newest = typeof body.newest === "string" ? new Date(body.newest) : new Date();
      if (Number.isNaN(newest.getTime())) throw badRequest("invalid_field", "newest must be a date");
      store.seed(count, newest, optionalInteger(body, "spacing_minutes", 1, 100_000) ?? 47);
      let ids: string[] = [];
      if (body.records !== undefined) {
        if (!Array.isArray(body.records) || !body.records.every((x) => typeof x?.raw_text === "string")) {
          throw badRequest("invalid_field", "records must be objects with raw_text");
        }
        ids = store.addMany(body.records as NewTranscript[]).map((x) => x.id);
      }
      changed();
      return ok({ total: store.records.length, ids });
    });
  }

  r.post("/api/experimental/transcripts/:id/reenhance", (ctx) => {
    const record = requireRecord(ctx.params.id!);
    requireUnlocked();
    const output = cleanUp(record.raw_text);
    const prov = (record.enhancement_provenance ?? {}) as { profile_name?: unknown; profile_id?: unknown };
    return ok({
      provider: "local",
      model_id: "quirrel-1",
      profile_name: typeof prov.profile_name === "string" ? prov.profile_name : "Chat",
      profile_id: typeof prov.profile_id === "string" ? prov.profile_id : "chat",
      mode: "chat",
      chunk_count: 1,
      elapsed_ms: 420,
      unchanged: output === record.enhanced_text,
      unchanged_reason: output === record.enhanced_text ? "same_output" : null,
      output,
    });
  });

  r.post("/api/experimental/transcripts/:id/bakeoff", (ctx) => {
    requireUnlocked();
    const record = requireRecord(ctx.params.id!);
    const selections = ctx.object().selections;
    if (
      !Array.isArray(selections) ||
      selections.length < 2 ||
      selections.length > 8 ||
      !selections.every((x) => typeof x?.model_id === "string" && typeof x?.profile_id === "string")
    ) {
      throw badRequest("invalid_selections", "a bake-off needs 2 to 8 selections of model_id and profile_id");
    }
    const runId = `bo_${randomBytes(6).toString("hex")}`;
    const generation = ++bakeoffGeneration;
    const total = selections.length;
    const run = { generation, total, finished: new Set<number>(), cancelled: false };
    bakeoffs.set(runId, run);
    const base = { version: 1, run_id: runId, generation };
    const progress = (pair: number, state: string) => {
      if (run.cancelled || run.finished.has(pair)) return;
      s.sockets.broadcast({
        type: "enhancement.bakeoff.progress",
        ...base,
        pair_index: pair,
        state,
        finished_count: run.finished.size,
        total_count: total,
        metadata,
        error_code: null,
      });
    };
    timers.after(20, () => {
      s.sockets.broadcast({ type: "enhancement.bakeoff.started", ...base, total_count: total });
      for (let i = 0; i < total; i++) progress(i, "queued");
    });
    for (let i = 0; i < total; i++) {
      timers.after(40 + i * 120, () => progress(i, "running"));
      timers.after(120 + i * 120, () => finishPair(runId, i, record.raw_text));
    }
    return ok({ run_id: runId, generation, total_count: total });
  });

  const metadata = { serving_contract: "chatml", device_mode: "cpu", resident_warm: true, load_ms: 120, inference_ms: 300, execution_mode: "whole", chunk_count: 1 };
  const finishPair = (runId: string, pair: number, text: string) => {
    const run = bakeoffs.get(runId);
    if (!run || run.cancelled || run.finished.has(pair)) return;
    run.finished.add(pair);
    s.sockets.broadcast({
      type: "enhancement.bakeoff.result",
      version: 1,
      run_id: runId,
      generation: run.generation,
      pair_index: pair,
      state: "complete",
      finished_count: run.finished.size,
      total_count: run.total,
      metadata,
      output: cleanUp(text),
    });
  };

  r.post("/api/experimental/bakeoffs/:run/cancel", (ctx) => {
    const run = bakeoffs.get(ctx.params.run!);
    if (!run) throw new HttpError(404, "not_found", "no such bake-off");
    run.cancelled = true;
    for (let i = 0; i < run.total; i++) {
      if (run.finished.has(i)) continue;
      s.sockets.broadcast({
        type: "enhancement.bakeoff.progress",
        version: 1,
        run_id: ctx.params.run,
        generation: run.generation,
        pair_index: i,
        state: "cancelled",
        finished_count: run.finished.size,
        total_count: run.total,
        metadata,
        error_code: null,
      });
    }
    return ok({ ok: true });
  });

  r.post("/api/experimental/bakeoffs/:run/retry", (ctx) => {
    const runId = ctx.params.run!;
    const run = bakeoffs.get(runId);
    if (!run) throw new HttpError(404, "not_found", "no such bake-off");
    const pair = requireInteger(ctx.object(), "pair_index", 0, run.total - 1);
    run.cancelled = false;
    run.finished.delete(pair);
    timers.after(80, () => finishPair(runId, pair, "retried pair"));
    return ok({ ok: true });
  });

  r.post("/api/dev/transcripts/:id/enhance", (ctx) => {
    requireUnlocked();
    const record = requireRecord(ctx.params.id!);
    const body = ctx.object();
    const modelId = requireString(body, "model_id", { nonEmpty: true });
    const mode = requireString(body, "mode", { nonEmpty: true });
    return ok({
      model_id: modelId,
      serving_contract: "chatml",
      mode,
      elapsed_ms: 380,
      profile_mode: mode,
      chunk_count: 1,
      output: cleanUp(record.raw_text),
    });
  });
}

/** The stand-in's "cleanup": trimmed, single-spaced, capitalised, ending with a full stop. */
export function cleanUp(text: string): string {
  const t = text.trim().replace(/\s+/g, " ");
  if (t === "") return "";
  const capital = t[0]!.toUpperCase() + t.slice(1);
  return /[.!?]$/.test(capital) ? capital : `${capital}.`;
}
