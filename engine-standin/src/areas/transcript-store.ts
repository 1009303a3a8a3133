// The stand-in's transcript history: records newest first, generated in any
// number (text from a small vocabulary, about a third enhanced, about half
// with audio), each recording a WAV made from the record's own seed so that
// its waveform peaks are read from the very samples the player gets.
// Listing scans from the cursor only as far as one page needs, so a page
// costs the same with a thousand records or a hundred thousand.
import { randomBytes } from "node:crypto";

export type ProvenanceOutcome = "success" | "timeout" | "error";

export interface TranscriptRecord {
  id: string;
  created_at: string;
  raw_text: string;
  enhanced_text: string | null;
  /** As the engine stored it: may be malformed on purpose (seeded edge cases). */
  enhancement_provenance: unknown;
  has_audio: boolean;
  duration_ms: number;
  /** Seed of the generated recording. */
  seed: number;
  /** Lower-cased raw and enhanced text, searched by `q`. */
  haystack: string;
}

export interface NewTranscript {
  raw_text: string;
  enhanced_text?: string | null;
  enhancement_provenance?: unknown;
  has_audio?: boolean;
  created_at?: string;
  duration_ms?: number;
}

export const SNIPPET_CHARS = 160;
export const AUDIO_SAMPLE_RATE = 8000;
/** One waveform peak per this many milliseconds of audio. */
export const PEAK_MS = 50;
const MAX_DURATION_MS = 20_000;

/** A small deterministic generator (mulberry32). */
export function prng(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const VOCABULARY = (
  "the a to and of for in on with that this it we you they is was will be can should need meeting project team " +
  "report draft email reply call tomorrow today friday monday morning afternoon evening week budget numbers client " +
  "review notes deadline update schedule design build test release server folder file cache error step plan idea " +
  "customer invoice order shipping kitchen groceries milk bread coffee doctor appointment school pickup garden " +
  "remind me please send check ask write move finish start open close fix look think remember book buy pay " +
  "quarterly second quick short long new old next last first important later soon again maybe really just also"
).split(" ");

const CAPITALISED = new Map(VOCABULARY.map((w) => [w, w[0]!.toUpperCase() + w.slice(1)]));

const PROFILES = [
  ["email", "Email"],
  ["chat", "Chat"],
  ["code", "Code"],
  ["notes", "Meeting notes"],
] as const;

function wordCount(text: string): number {
  return text.split(/\s+/).filter(Boolean).length;
}

export function durationFor(text: string): number {
  return Math.min(MAX_DURATION_MS, 400 + wordCount(text) * 280);
}

/** A generated dictation: raw text of 24 to 44 words, about a third with an enhanced version. */
export function generateTranscript(index: number, at: Date): NewTranscript {
  const rnd = prng(index * 7919 + 17);
  const n = 24 + Math.floor(rnd() * 21);
  const rawWords: string[] = [];
  const tidyWords: string[] = [];
  let capital = true;
  for (let i = 0; i < n; i++) {
    const word = VOCABULARY[Math.floor(rnd() * VOCABULARY.length)]!;
    const stop = i > 4 && i < n - 3 && rnd() < 0.09;
    rawWords.push(stop ? `${word}.` : word);
    tidyWords.push(capital ? CAPITALISED.get(word)! + (stop ? "." : "") : rawWords[i]!);
    capital = stop;
  }
  const raw = rawWords.join(" ");
  const tidy = tidyWords.join(" ");
  const enhanced = rnd() < 0.3;
  const roll = rnd();
  const [profileId, profileName] = PROFILES[Math.floor(rnd() * PROFILES.length)]!;
  let provenance: unknown = null;
  if (enhanced) provenance = { outcome: roll < 0.85 ? "success" : roll < 0.93 ? "timeout" : "error", profile_id: profileId, profile_name: profileName };
  else if (roll < 0.04) provenance = { outcome: roll < 0.02 ? "timeout" : "error", profile_id: profileId, profile_name: profileName };
  return {
    raw_text: raw,
    enhanced_text: enhanced ? tidy + "." : null,
    enhancement_provenance: provenance,
    has_audio: rnd() < 0.5,
    created_at: at.toISOString(),
  };
}

export class TranscriptStore {
  /** Newest first. */
  records: TranscriptRecord[] = [];
  private index = new Map<string, number>();
  private indexed = true;
  private seedCounter = 1;
  /** Ids are this store's random prefix and a count: unique, and cheap to make by the hundred thousand. */
  private readonly idPrefix = randomBytes(4).toString("hex");

  private make(input: NewTranscript): TranscriptRecord {
    const raw = input.raw_text;
    const enhanced = input.enhanced_text ?? null;
    return {
      id: `tr_${this.idPrefix}${this.seedCounter.toString(16).padStart(8, "0")}`,
      created_at: input.created_at ?? new Date().toISOString(),
      raw_text: raw,
      enhanced_text: enhanced,
      enhancement_provenance: input.enhancement_provenance ?? null,
      has_audio: input.has_audio ?? true,
      duration_ms: input.duration_ms ?? durationFor(raw),
      seed: this.seedCounter++,
      haystack: (enhanced === null ? raw : `${raw}\n${enhanced}`).toLowerCase(),
    };
  }

  /** Adds transcripts and keeps the newest-first order (one sort for the whole batch). */
  addMany(inputs: readonly NewTranscript[]): TranscriptRecord[] {
    const made = inputs.map((i) => this.make(i));
    for (const r of made) this.records.push(r);
    let sorted = true;
    for (let i = 1; i < this.records.length && sorted; i++) sorted = this.records[i - 1]!.created_at >= this.records[i]!.created_at;
    if (!sorted) this.records.sort((a, b) => (a.created_at < b.created_at ? 1 : a.created_at > b.created_at ? -1 : 0));
    this.indexed = false;
    return made;
  }

  add(raw: string, options: Omit<NewTranscript, "raw_text"> = {}): TranscriptRecord {
    return this.addMany([{ raw_text: raw, ...options }])[0]!;
  }

  /** `count` generated transcripts, one every `spacingMinutes` going back from `newest`. */
  seed(count: number, newest = new Date(), spacingMinutes = 47): void {
    const inputs: NewTranscript[] = [];
    const start = newest.getTime();
    for (let i = 0; i < count; i++) inputs.push(generateTranscript(i, new Date(start - i * spacingMinutes * 60_000)));
    this.addMany(inputs);
  }

  private positionOf(id: string): number | undefined {
    if (!this.indexed) {
      this.index = new Map(this.records.map((r, i) => [r.id, i]));
      this.indexed = true;
    }
    return this.index.get(id);
  }

  get(id: string): TranscriptRecord | undefined {
    const at = this.positionOf(id);
    return at === undefined ? undefined : this.records[at];
  }

  /**
   * One page: up to `limit` records after the cursor's record that match the
   * lower-cased query, and the cursor of the next page (null after the last).
   * Undefined when the cursor names no record.
   */
  page(limit: number, before: string | null, q: string): { items: TranscriptRecord[]; next: string | null } | undefined {
    let start = 0;
    if (before !== null) {
      const at = this.positionOf(before);
      if (at === undefined) return undefined;
      start = at + 1;
    }
    const items: TranscriptRecord[] = [];
    let more = false;
    for (let i = start; i < this.records.length; i++) {
      const r = this.records[i]!;
      if (q !== "" && !r.haystack.includes(q)) continue;
      if (items.length === limit) {
        more = true;
        break;
      }
      items.push(r);
    }
    return { items, next: more ? items[items.length - 1]!.id : null };
  }

  remove(id: string): boolean {
    const at = this.positionOf(id);
    if (at === undefined) return false;
    this.records.splice(at, 1);
    this.indexed = false;
    return true;
  }

  clear(): number {
    const n = this.records.length;
    this.records = [];
    this.indexed = false;
    return n;
  }

  /** Removes records older than `days` (none for 0); returns how many. */
  purgeOlderThan(days: number, now = Date.now()): number {
    if (days <= 0) return 0;
    const cutoff = new Date(now - days * 86_400_000).toISOString();
    const before = this.records.length;
    this.records = this.records.filter((r) => r.created_at >= cutoff);
    this.indexed = false;
    return before - this.records.length;
  }
}

export function snippetOf(r: TranscriptRecord): string {
  const text = (r.enhanced_text ?? r.raw_text).replace(/\s+/g, " ").trim();
  return text.length <= SNIPPET_CHARS ? text : text.slice(0, SNIPPET_CHARS - 1).trimEnd() + "…";
}

// ---- Audio ----

/**
 * The recording of a record: 8 kHz mono 16-bit samples of a voice-like
 * signal, one burst per word with its own loudness and pitch, quiet gaps
 * between words.
 */
export function recordingSamples(seed: number, durationMs: number): Int16Array {
  const rnd = prng(seed * 2654435761);
  const total = Math.round((durationMs / 1000) * AUDIO_SAMPLE_RATE);
  const out = new Int16Array(total);
  let i = Math.round(0.12 * AUDIO_SAMPLE_RATE);
  while (i < total) {
    const wordLen = Math.round((0.14 + rnd() * 0.22) * AUDIO_SAMPLE_RATE);
    const gap = Math.round((0.04 + rnd() * 0.12) * AUDIO_SAMPLE_RATE);
    const loud = 0.25 + rnd() * 0.7;
    const pitch = 140 + rnd() * 120;
    for (let k = 0; k < wordLen && i + k < total; k++) {
      const t = (i + k) / AUDIO_SAMPLE_RATE;
      const env = Math.sin((Math.PI * k) / wordLen);
      const voice = Math.sin(2 * Math.PI * pitch * t) * 0.7 + Math.sin(2 * Math.PI * pitch * 2.02 * t) * 0.3;
      out[i + k] = Math.round(voice * env * loud * 30_000);
    }
    i += wordLen + gap;
  }
  return out;
}

export function wavBytes(samples: Int16Array): Buffer {
  const data = Buffer.from(samples.buffer, samples.byteOffset, samples.byteLength);
  const header = Buffer.alloc(44);
  header.write("RIFF", 0, "ascii");
  header.writeUInt32LE(36 + data.length, 4);
  header.write("WAVEfmt ", 8, "ascii");
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(AUDIO_SAMPLE_RATE, 24);
  header.writeUInt32LE(AUDIO_SAMPLE_RATE * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write("data", 36, "ascii");
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
}

/** The loudest sample of each 50 ms of the recording, from 0 to 1 (two decimals). */
export function peaksOf(samples: Int16Array): number[] {
  const step = Math.round((PEAK_MS / 1000) * AUDIO_SAMPLE_RATE);
  const peaks: number[] = [];
  for (let start = 0; start < samples.length; start += step) {
    let max = 0;
    const end = Math.min(samples.length, start + step);
    for (let i = start; i < end; i++) {
      const v = Math.abs(samples[i]!);
      if (v > max) max = v;
    }
    peaks.push(Math.round((max / 32767) * 100) / 100);
  }
  return peaks;
}

/** Whether bytes start like a PCM WAV file (RIFF … WAVE). */
export function looksLikeWav(head: Buffer): boolean {
  return head.length >= 12 && head.toString("ascii", 0, 4) === "RIFF" && head.toString("ascii", 8, 12) === "WAVE";
}
