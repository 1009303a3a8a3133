// Log uploads of the windows. Each upload carries the window's whole buffer,
// so the last upload per source is what the window has; all lines are also
// kept (bounded) for the log export, a ZIP archive of every window's lines.
import type { Standin } from "../server.js";
import { badRequest, ok, requireString, requireStringArray } from "../http.js";
import { SOFTWARE_VERSION } from "../state.js";
import { buildZip, type ZipEntry } from "../zip.js";

export const LOG_SOURCES = ["main", "hud", "snap-guide", "popup-update", "popup-eula", "popup-review"];
const MAX_LINES_PER_SOURCE = 20_000;

export interface LogStore {
  lastUpload: Map<string, string[]>;
  lines: Map<string, string[]>;
}

export const logStores = new WeakMap<Standin, LogStore>();

export function registerLogs(s: Standin): void {
  const store: LogStore = { lastUpload: new Map(), lines: new Map() };
  logStores.set(s, store);

  s.router.post("/api/logs/frontend", (ctx) => {
    const body = ctx.object();
    const source = requireString(body, "source", { nonEmpty: true });
    if (!LOG_SOURCES.includes(source)) throw badRequest("invalid_source", `unknown log source ${source}`);
    const lines = requireStringArray(body, "frontend_logs");
    store.lastUpload.set(source, lines);
    // Uploads overlap: keep only lines not already seen at the tail.
    const kept = store.lines.get(source) ?? [];
    const fresh = newTail(kept, lines);
    kept.push(...fresh);
    if (kept.length > MAX_LINES_PER_SOURCE) kept.splice(0, kept.length - MAX_LINES_PER_SOURCE);
    store.lines.set(source, kept);
    return ok({ ok: true, accepted: lines.length });
  });

  // The archive: one file per window source with every line it shipped, the
  // exporting window's own buffer, and a short note on what the archive is.
  s.router.post("/api/logs/export", (ctx) => {
    const own = requireStringArray(ctx.object(), "frontend_logs");
    const now = new Date();
    const entries: ZipEntry[] = [];
    const text = (lines: string[]) => Buffer.from(lines.length > 0 ? lines.join("\n") + "\n" : "", "utf8");
    for (const source of LOG_SOURCES) {
      const lines = store.lines.get(source);
      if (lines && lines.length > 0) entries.push({ name: `frontend/${source}.log`, data: text(lines), modified: now });
    }
    entries.push({ name: "frontend/export-window.log", data: text(own), modified: now });
    entries.push({
      name: "about.txt",
      data: text([`Talvenquirrel logs, exported ${now.toISOString()}`, `engine ${SOFTWARE_VERSION} (stand-in)`]),
      modified: now,
    });
    return {
      bytes: buildZip(entries),
      contentType: "application/zip",
      headers: { "Content-Disposition": 'attachment; filename="talvenquirrel-logs.zip"' },
    };
  });
}

/** The lines of `upload` that come after the longest overlap with the end of `kept`. */
export function newTail(kept: string[], upload: string[]): string[] {
  const max = Math.min(kept.length, upload.length);
  for (let n = max; n > 0; n--) {
    let same = true;
    for (let i = 0; i < n; i++) {
      if (kept[kept.length - n + i] !== upload[i]) {
        same = false;
        break;
      }
    }
    if (same) return upload.slice(n);
  }
  return upload;
}
