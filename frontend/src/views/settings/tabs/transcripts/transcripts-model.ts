// The Transcripts tab's rules without the DOM: which enhancement provenance
// is believed and what its tooltip says, retention changes, which dropped
// or chosen files are imported and how their progress rows update, the
// waveform's bars, and the texts of dates, times and file names.
import type { EnhancementProvenance, TranscriptRecord, TranscriptSummary } from "../../../../foundation/api";

export const TRANSCRIPT_PAGE_SIZE = 20;
export const TRANSCRIPT_SEARCH_DEBOUNCE_MS = 200;
export const COPY_CONFIRM_MS = 1200;
export const SEEK_STEP_S = 5;
export const PLAYBACK_SPEEDS: readonly number[] = Object.freeze([1, 1.5, 2]);
export const MIN_WAVEFORM_BARS = 24;
export const BAR_WIDTH_PX = 2;
export const BAR_GAP_PX = 2;
export const BAR_MAX_HEIGHT_PX = 28;
export const IMPORT_AUDIO_EXTENSIONS: readonly string[] = Object.freeze(["wav", "mp3", "m4a", "flac", "ogg"]);

export type TranscriptVersion = "enhanced" | "original";

// ---- Provenance ----

const OUTCOMES = new Set(["success", "timeout", "error"]);
const PROVENANCE_KEYS = ["outcome", "profile_id", "profile_name"];

const codePoints = (s: string) => [...s].length;
const presentText = (v: unknown, max: number): v is string => typeof v === "string" && v.trim() !== "" && codePoints(v) <= max;

/**
 * The provenance as believed: exactly the three members with sound values,
 * and "success" only for an entry that has enhanced text; null otherwise.
 */
export function acceptedProvenance(value: unknown, hasEnhanced: boolean): EnhancementProvenance | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const keys = Object.keys(value).sort();
  if (keys.length !== PROVENANCE_KEYS.length || keys.some((k, i) => k !== PROVENANCE_KEYS[i])) return null;
  const p = value as Record<string, unknown>;
  if (!presentText(p.profile_id, 128) || !presentText(p.profile_name, 256)) return null;
  if (typeof p.outcome !== "string" || !OUTCOMES.has(p.outcome)) return null;
  if (p.outcome === "success" && !hasEnhanced) return null;
  return { outcome: p.outcome, profile_id: p.profile_id, profile_name: p.profile_name };
}

/** The tooltip's lines for an accepted provenance; empty for none. */
export function provenanceTooltip(provenance: EnhancementProvenance | null, hasEnhanced: boolean): string[] {
  if (!provenance) return [];
  const profile = `Profile: ${provenance.profile_name}`;
  if (hasEnhanced) {
    if (provenance.outcome === "timeout") {
      return [profile, "Some of this transcript took too long to enhance, so the original wording was kept."];
    }
    if (provenance.outcome === "error") {
      return [profile, "Some of this transcript couldn’t be enhanced, so the original wording was kept."];
    }
    return [profile];
  }
  if (provenance.outcome === "timeout") return ["Enhancement took too long, so the original transcript was used."];
  if (provenance.outcome === "error") return ["Enhancement couldn’t finish, so the original transcript was used."];
  return [];
}

export function hasEnhancedText(record: Pick<TranscriptRecord, "enhanced_text">): boolean {
  return typeof record.enhanced_text === "string" && record.enhanced_text !== "";
}

/** The text Copy takes from a record when nothing is on screen: the enhanced text, else the original. */
export function copyTextOf(record: Pick<TranscriptRecord, "enhanced_text" | "raw_text">): string {
  return hasEnhancedText(record) ? (record.enhanced_text as string) : typeof record.raw_text === "string" ? record.raw_text : "";
}

export function summaryVersion(summary: Pick<TranscriptSummary, "has_enhanced">): TranscriptVersion {
  return summary.has_enhanced === true ? "enhanced" : "original";
}

// ---- Retention ----

export function retentionLabel(days: number): string {
  if (days === 0) return "Forever";
  if (days === 1) return "1 day";
  return `${days} days`;
}

/** A shorter retention (from forever to any, or to fewer days) needs a confirmation; anything else applies at once. */
export function retentionNeedsConfirmation(current: number, next: number): boolean {
  return next !== 0 && (current === 0 || next < current);
}

export function retentionDaysOf(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) && value >= 0 ? value : 0;
}

// ---- Import ----

export type ImportStatus = "waiting" | "transcribing" | "done" | "failed" | (string & {});

export interface ImportProgressRow {
  file: string;
  status: ImportStatus;
  reason: string;
}

/** Whether a path ends in an audio extension we import (any case). */
export function isImportablePath(path: string): boolean {
  const dot = path.lastIndexOf(".");
  if (dot < 0) return false;
  const ext = path.slice(dot + 1).toLowerCase();
  return IMPORT_AUDIO_EXTENSIONS.includes(ext);
}

/** A progress message as a row update: the known file's row replaced in place, a new file appended. */
export function applyImportProgress(rows: readonly ImportProgressRow[], message: Record<string, unknown>): readonly ImportProgressRow[] {
  if (typeof message.file !== "string" || typeof message.status !== "string") return rows;
  const row: ImportProgressRow = {
    file: message.file,
    status: message.status,
    reason: typeof message.reason === "string" ? message.reason : "",
  };
  const at = rows.findIndex((r) => r.file === row.file);
  if (at < 0) return [...rows, row];
  const next = rows.slice();
  next[at] = row;
  return next;
}

// ---- Waveform ----

/** How many bars a waveform of this width shows for this many peaks. */
export function waveformBarCount(peakCount: number, width: number | null): number {
  const n = Math.max(peakCount, 0);
  if (width === null || !Number.isFinite(width) || width <= 0) return n;
  return Math.min(n, Math.max(MIN_WAVEFORM_BARS, Math.floor((width + BAR_GAP_PX) / (BAR_WIDTH_PX + BAR_GAP_PX))));
}

/** Each bar the largest peak of its share of the peaks; the peaks as they are when there are no more than bars. */
export function downsamplePeaks(peaks: readonly number[], count: number): number[] {
  const n = peaks.length;
  if (count >= n) return peaks.slice();
  const out: number[] = [];
  for (let i = 0; i < count; i++) {
    const start = Math.floor((i * n) / count);
    const end = Math.max(start + 1, Math.floor(((i + 1) * n) / count));
    let max = 0;
    for (let k = start; k < end; k++) max = Math.max(max, peaks[k] ?? 0);
    out.push(max);
  }
  return out;
}

/** The peaks to draw: 24 silent bars without any. */
export function waveformPeaks(peaks: unknown): number[] {
  const list = Array.isArray(peaks) ? peaks.map((p) => (typeof p === "number" && Number.isFinite(p) ? Math.max(0, p) : 0)) : [];
  return list.length > 0 ? list : new Array<number>(MIN_WAVEFORM_BARS).fill(0);
}

export function barHeight(peak: number): number {
  return Math.max(2, peak * BAR_MAX_HEIGHT_PX);
}

export function clamp01(v: number): number {
  return Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 0;
}

// ---- Texts ----

/** Minutes, a colon and two-digit seconds, of whole seconds. */
export function formatPlayerTime(seconds: number): string {
  const s = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

function parsedDate(createdAt: unknown): Date | null {
  if (typeof createdAt !== "string" && typeof createdAt !== "number") return null;
  const d = new Date(createdAt);
  return Number.isNaN(d.getTime()) ? null : d;
}

/** The card's date: the locale's short month, the day, the hour and a two-digit minute. */
export function formatCardDate(createdAt: unknown, locale?: string): string {
  const d = parsedDate(createdAt);
  if (!d) return typeof createdAt === "string" ? createdAt : "";
  return d.toLocaleString(locale, { month: "short", day: "numeric", hour: "numeric", minute: "2-digit" });
}

/** "talvenquirrel-<YYYY>-<MM>-<DD>-<HHMM>.wav" in local time; a fixed name for a date that does not parse. */
export function audioCopyFileName(createdAt: unknown): string {
  const d = parsedDate(createdAt);
  if (!d) return "talvenquirrel-recording.wav";
  const two = (n: number) => String(n).padStart(2, "0");
  return `talvenquirrel-${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}-${two(d.getHours())}${two(d.getMinutes())}.wav`;
}
