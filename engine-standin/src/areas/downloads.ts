// The engine's one download slot, shared by every kind of download (speech
// model, local cleanup model, model relocation, voices): progress goes out as
// "download.progress" messages, then "download.complete", "download.error" or
// "download.cancelled". POST /api/download/cancel stops whatever runs.
import type { Standin } from "../server.js";
import { ok, optionalInteger, optionalString } from "../http.js";
import { Timers } from "../timers.js";

export interface DownloadJob {
  /** Absent for the speech model; "relocate", "local_llm" or "tts". */
  kind?: string;
  /** The speech engine of a "tts" download. */
  engine?: string;
  /** What is downloaded (a model id, a destination). */
  target: string;
  totalBytes: number;
  onComplete: () => void;
  /** A failed relocation reports whether the old place was kept. */
  restoredOnError?: boolean;
}

interface Running {
  job: DownloadJob;
  downloaded: number;
  timer?: NodeJS.Timeout;
}

export class Downloads {
  private running: Running | null = null;
  private readonly timers: Timers;
  /** How the simulated transfer goes (test control can change it). */
  readonly pace = { steps: 8, stepMs: 120 };
  /** A failure reason for the next download, once (test control). */
  failNext: string | undefined;

  constructor(private readonly s: Standin) {
    this.timers = new Timers(s);
  }

  get current(): DownloadJob | null {
    return this.running?.job ?? null;
  }

  /** Starts a job; false when another download holds the slot. */
  start(job: DownloadJob): boolean {
    if (this.running) return false;
    const run: Running = { job, downloaded: 0 };
    this.running = run;
    this.schedule(run);
    return true;
  }

  /** Completes at once (a model already on disk is only activated). */
  finishNow(job: DownloadJob): boolean {
    if (this.running) return false;
    job.onComplete();
    this.s.sockets.broadcast(this.message("download.complete", job));
    return true;
  }

  /** "cancelling" when a download ran (its "download.cancelled" follows), else "not_running". */
  cancel(kind?: string | null): "cancelling" | "not_running" {
    const run = this.running;
    if (!run || (kind !== undefined && kind !== null && run.job.kind !== kind)) return "not_running";
    this.timers.cancel(run.timer);
    this.running = null;
    this.timers.after(30, () => this.s.sockets.broadcast(this.message("download.cancelled", run.job)));
    return "cancelling";
  }

  private schedule(run: Running): void {
    run.timer = this.timers.after(this.pace.stepMs, () => this.step(run));
  }

  private step(run: Running): void {
    if (this.running !== run) return;
    const { job } = run;
    if (this.failNext !== undefined) {
      const reason = this.failNext;
      this.failNext = undefined;
      this.running = null;
      this.s.sockets.broadcast({
        ...this.message("download.error", job),
        message: "The download failed.",
        reason,
        ...(job.kind === "relocate" ? { restored: job.restoredOnError ?? true } : {}),
      });
      return;
    }
    run.downloaded = Math.min(job.totalBytes, run.downloaded + Math.ceil(job.totalBytes / Math.max(1, this.pace.steps)));
    this.s.sockets.broadcast({ ...this.message("download.progress", job), downloaded: run.downloaded, total: job.totalBytes });
    if (run.downloaded >= job.totalBytes) {
      this.running = null;
      job.onComplete();
      this.s.sockets.broadcast(this.message("download.complete", job));
    } else {
      this.schedule(run);
    }
  }

  private message(type: string, job: DownloadJob): Record<string, unknown> {
    const m: Record<string, unknown> = { type };
    if (job.kind !== undefined) m.kind = job.kind;
    if (job.engine !== undefined) m.engine = job.engine;
    return m;
  }
}

export const downloadSlots = new WeakMap<Standin, Downloads>();

/** The download slot of a stand-in (created with the downloads area). */
export function downloadsOf(s: Standin): Downloads {
  let d = downloadSlots.get(s);
  if (!d) {
    d = new Downloads(s);
    downloadSlots.set(s, d);
  }
  return d;
}

export function registerDownloads(s: Standin): void {
  const downloads = downloadsOf(s);

  s.router.post("/api/download/cancel", () => ok({ status: downloads.cancel() }));

  if (s.options.testControl) {
    // {steps?, step_ms?, fail_next?: reason} for the simulated transfers.
    s.router.post("/__standin/downloads", (ctx) => {
      const body = ctx.object();
      const steps = optionalInteger(body, "steps", 1, 1000);
      const stepMs = optionalInteger(body, "step_ms", 0, 60_000);
      if (steps !== undefined) downloads.pace.steps = steps;
      if (stepMs !== undefined) downloads.pace.stepMs = stepMs;
      const fail = optionalString(body, "fail_next");
      if (fail !== undefined) downloads.failNext = fail;
      return ok({ ...downloads.pace, fail_next: downloads.failNext ?? null, current: downloads.current?.target ?? null });
    });
  }
}
