// The transcript history (list pages, detail, audio, delete, clear, purge),
// importing audio files, the usage statistics, and the development-only
// experiments on a transcript (re-enhancement, bake-off, candidate test).
// While Lockdown Mode keeps the history locked, its reads answer 423.
import { randomBytes } from "node:crypto";
import { existsSync } from "node:fs";
import { extname } from "node:path";
import type { Standin } from "../server.js";
import { HttpError, badRequest, ok, requireInteger, requireString, requireStringArray } from "../http.js";
import { Timers } from "../timers.js";

export interface Provenance {
  outcome: "success" | "timeout" | "error";
  profile_id: string;
  profile_name: string;
}

export interface TranscriptRecord {
  id: string;
  created_at: string;
  raw_text: string;
  enhanced_text: string | null;
  enhancement_provenance: Provenance | null;
  has_audio: boolean;
  peaks: number[];
  duration_ms: number;
}

export class TranscriptStore {
  /** Newest first. */
  records: TranscriptRecord[] = [];

  add(raw: string, options: { enhanced?: string | null; provenance?: Provenance | null; at?: Date; audio?: boolean } = {}): TranscriptRecord {
    const words = raw.split(/\s+/).filter(Boolean).length;
    const duration = Math.max(800, words * 420);
    const record: TranscriptRecord = {
      id: `tr_${randomBytes(6).toString("hex")}`,
      created_at: (options.at ?? new Date()).toISOString(),
      raw_text: raw,
      enhanced_text: options.enhanced ?? null,
      enhancement_provenance: options.provenance ?? null,
      has_audio: options.audio ?? true,
      peaks: Array.from({ length: 48 }, (_, i) => Math.round((0.2 + 0.7 * Math.abs(Math.sin(i * 0.7 + words))) * 100) / 100),
      duration_ms: duration,
    };
    this.records.push(record);
    this.records.sort((a, b) => (a.created_at < b.created_at ? 1 : a.created_at > b.created_at ? -1 : 0));
    return record;
  }

  get(id: string): TranscriptRecord | undefined {
    return this.records.find((r) => r.id === id);
  }

  remove(id: string): boolean {
    const before = this.records.length;
    this.records = this.records.filter((r) => r.id !== id);
    return this.records.length !== before;
  }

  clear(): number {
    const n = this.records.length;
    this.records = [];
    return n;
  }
}

export const transcriptStores = new WeakMap<Standin, TranscriptStore>();

const SNIPPET_CHARS = 140;
const MAX_PAGE = 100;
const AUDIO_EXTENSIONS = new Set([".wav", ".mp3", ".m4a", ".flac", ".ogg", ".webm"]);

function seed(store: TranscriptStore): void {
  const now = Date.now();
  const at = (minutes: number) => new Date(now - minutes * 60_000);
  store.add("remind me to send the quarterly numbers to the team before friday", {
    at: at(90),
    enhanced: "Remind me to send the quarterly numbers to the team before Friday.",
    provenance: { outcome: "success", profile_id: "email", profile_name: "Email" },
  });
  store.add("the build fails on the second step because the cache folder is missing", { at: at(30) });
  store.add("thanks for the quick reply I will look at it tomorrow morning", {
    at: at(5),
    enhanced: "Thanks for the quick reply. I'll look at it tomorrow morning.",
    provenance: { outcome: "success", profile_id: "chat", profile_name: "Chat" },
  });
}

/** A short WAV (16 kHz, mono, 16-bit) of a quiet tone, as a transcript's recording. */
export function toneWav(durationMs: number): Buffer {
  const rate = 16_000;
  const samples = Math.round((Math.min(durationMs, 3000) / 1000) * rate);
  const data = Buffer.alloc(samples * 2);
  for (let i = 0; i < samples; i++) data.writeInt16LE(Math.round(Math.sin((2 * Math.PI * 220 * i) / rate) * 2000), i * 2);
  const header = Buffer.alloc(44);
  header.write("RIFF", 0, "ascii");
  header.writeUInt32LE(36 + data.length, 4);
  header.write("WAVEfmt ", 8, "ascii");
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write("data", 36, "ascii");
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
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

  r.get("/api/transcripts", (ctx) => {
    requireUnlocked();
    const limitText = ctx.query.get("limit");
    const limit = limitText === null ? 20 : Number(limitText);
    if (!Number.isInteger(limit) || limit < 1 || limit > MAX_PAGE) throw badRequest("invalid_limit", `limit must be 1 to ${MAX_PAGE}`);
    const q = (ctx.query.get("q") ?? "").trim().toLowerCase();
    let items = store.records.filter(
      (rec) => q === "" || rec.raw_text.toLowerCase().includes(q) || (rec.enhanced_text ?? "").toLowerCase().includes(q),
    );
    const before = ctx.query.get("before");
    if (before !== null) {
      const at = items.findIndex((rec) => rec.id === before);
      if (at < 0) throw badRequest("invalid_cursor", "the cursor names no transcript of this list");
      items = items.slice(at + 1);
    }
    const page = items.slice(0, limit);
    return ok({
      items: page.map((rec) => ({
        id: rec.id,
        created_at: rec.created_at,
        snippet: (rec.enhanced_text ?? rec.raw_text).slice(0, SNIPPET_CHARS),
        has_enhanced: rec.enhanced_text !== null,
        ...(rec.enhancement_provenance ? { enhancement_provenance: rec.enhancement_provenance } : {}),
      })),
      next_cursor: items.length > limit ? page[page.length - 1]!.id : null,
    });
  });

  r.post("/api/transcripts/clear", () => {
    const removed = store.clear();
    changed();
    return ok({ ok: true, removed });
  });

  r.post("/api/transcripts/purge", (ctx) => {
    const days = requireInteger(ctx.object(), "retention_days", 0, 36_500);
    let removed = 0;
    if (days > 0) {
      const cutoff = new Date(Date.now() - days * 86_400_000).toISOString();
      const before = store.records.length;
      store.records = store.records.filter((rec) => rec.created_at >= cutoff);
      removed = before - store.records.length;
    }
    if (removed > 0) changed();
    return ok({ ok: true, removed });
  });

  r.get("/api/transcripts/:id", (ctx) => {
    requireUnlocked();
    return ok(requireRecord(ctx.params.id!));
  });

  r.delete("/api/transcripts/:id", (ctx) => {
    if (!store.remove(ctx.params.id!)) throw new HttpError(404, "not_found", "no such transcript");
    changed();
    return ok({ ok: true });
  });

  r.get("/api/transcripts/:id/audio", (ctx) => {
    requireUnlocked();
    const record = requireRecord(ctx.params.id!);
    if (!record.has_audio) throw new HttpError(404, "no_audio", "this transcript has no recording");
    return { bytes: toneWav(record.duration_ms), contentType: "audio/wav" };
  });

  r.get("/api/stats", () => {
    const words = store.records.reduce((n, rec) => n + rec.raw_text.split(/\s+/).filter(Boolean).length, 0);
    return ok({
      total_words: words,
      total_recording_ms: store.records.reduce((n, rec) => n + rec.duration_ms, 0),
      total_transcriptions: store.records.length,
    });
  });

  // Imports one file after another: "waiting" for all, then "transcribing"
  // and "done" (a new transcript) or "failed" with a reason.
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
      timers.after(150, () => {
        if (!AUDIO_EXTENSIONS.has(extname(file).toLowerCase())) progress(file, "failed", "unsupported_format");
        else if (!existsSync(file)) progress(file, "failed", "not_found");
        else {
          store.add(`imported recording ${file.split(/[\\/]/).pop()}`, { audio: false });
          progress(file, "done");
          changed();
        }
        next(i + 1);
      });
    };
    timers.after(50, () => next(0));
    return ok({ ok: true, queued: paths.length });
  });

  r.post("/api/experimental/transcripts/:id/reenhance", (ctx) => {
    const record = requireRecord(ctx.params.id!);
    const output = cleanUp(record.raw_text);
    return ok({
      provider: "local",
      model_id: "quirrel-1",
      profile_name: record.enhancement_provenance?.profile_name ?? "Chat",
      profile_id: record.enhancement_provenance?.profile_id ?? "chat",
      mode: "chat",
      chunk_count: 1,
      elapsed_ms: 420,
      unchanged: output === record.enhanced_text,
      unchanged_reason: output === record.enhanced_text ? "same_output" : null,
      output,
    });
  });

  r.post("/api/experimental/transcripts/:id/bakeoff", (ctx) => {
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
    timers.after(20, () => s.sockets.broadcast({ type: "enhancement.bakeoff.started", ...base, total_count: total }));
    for (let i = 0; i < total; i++) timers.after(60 + i * 80, () => finishPair(runId, i, record.raw_text));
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
