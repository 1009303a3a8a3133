// The engine's one download slot, shared by every kind of download (speech
// model, local cleanup model, model relocation, voices): progress goes out as
// "download.progress" messages about every 200 ms (the first before the size
// is known, with `total` 0), then "download.complete", "download.error" or
// "download.cancelled". POST /api/download/cancel stops whatever runs: it
// answers "cancelling" and "download.cancelled" follows once the worker has
// stopped (test control can hold a cancel in that state until it lets it
// finish). While a dictation runs (test control), model work is refused.
import type { Standin } from "../server.js";
import { HttpError, badRequest, ok, optionalBoolean, optionalInteger, optionalString } from "../http.js";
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
  /** What the engine puts back when the job fails or is cancelled; true when it restored something. */
  onAbort?: () => boolean;
  /** A failed relocation reports whether the old place was kept. */
  restoredOnError?: boolean;
}

/** A scripted failure of the next download. */
export interface ScriptedFailure {
  reason: string;
  message?: string;
  /** The `restored` member of the error; absent: what the job's own undo reports. */
  restored?: boolean;
  /** The step (1-based) at which it fails; the steps before it report progress. */
  atStep: number;
}

interface Running {
  job: DownloadJob;
  downloaded: number;
  step: number;
  cancelling: boolean;
  timer?: NodeJS.Timeout;
  /** Stopped after a step at `holdAtStep`, waiting for the hold to be lifted. */
  held?: boolean;
}

/** The answer of a refused start: 409 with the engine's code. */
export function busyError(code: "operation_busy" | "dictation_active", what: string): HttpError {
  const text = code === "dictation_active" ? "a dictation is in progress" : "another model operation is running";
  return new HttpError(409, code, `${what}: ${text}`);
}

export class Downloads {
  private running: Running | null = null;
  private readonly timers: Timers;
  /** How the simulated transfer goes (test control can change it). */
  readonly pace = { steps: 10, stepMs: 200, cancelMs: 200, activateMs: 400 };
  /** A failure of the next download or activation, once (test control). */
  failNext: ScriptedFailure | undefined;
  /** A dictation is running: model downloads, moves and deletions are refused. */
  dictationActive = false;
  /** Cancels stay "cancelling" until test control lets them finish. */
  private cancelHeld = false;
  /** Downloads stop after this step (1-based) until the hold is lifted (test control). */
  private holdAtStep: number | null = null;

  constructor(private readonly s: Standin) {
    this.timers = new Timers(s);
  }

  get current(): DownloadJob | null {
    return this.running?.job ?? null;
  }

  /** Why a new model operation cannot start now, or undefined. */
  refusal(what: string): HttpError | undefined {
    if (this.dictationActive) return busyError("dictation_active", what);
    if (this.running) return busyError("operation_busy", what);
    return undefined;
  }

  /** Starts a job; false when another download holds the slot. */
  start(job: DownloadJob): boolean {
    if (this.running) return false;
    const run: Running = { job, downloaded: 0, step: 0, cancelling: false };
    this.running = run;
    this.schedule(run, this.pace.stepMs);
    return true;
  }

  /** Completes at once (a model already on disk is only activated). */
  finishNow(job: DownloadJob): boolean {
    if (this.running) return false;
    job.onComplete();
    this.s.sockets.broadcast(this.message("download.complete", job));
    return true;
  }

  /**
   * Loads a model that is on disk: holds the slot for a moment, then
   * completes without progress, or fails when a failure is scripted.
   */
  activate(job: DownloadJob): boolean {
    if (this.running) return false;
    const run: Running = { job, downloaded: 0, step: 0, cancelling: false };
    this.running = run;
    run.timer = this.timers.after(this.pace.activateMs, () => {
      if (this.running !== run || run.cancelling) return;
      if (this.failNext) this.fail(run, this.failNext);
      else this.complete(run);
    });
    return true;
  }

  /** "cancelling" when a download runs (its "download.cancelled" follows), else "not_running". */
  cancel(kind?: string | null): "cancelling" | "not_running" {
    const run = this.running;
    if (!run || (kind !== undefined && kind !== null && run.job.kind !== kind)) return "not_running";
    if (run.cancelling) return "cancelling";
    run.cancelling = true;
    this.timers.cancel(run.timer);
    run.timer = undefined;
    if (!this.cancelHeld) this.stopAfterCancel(run);
    return "cancelling";
  }

  /** Holds later cancels in "cancelling", or lets a held one finish (test control). */
  holdCancels(held: boolean): void {
    this.cancelHeld = held;
    const run = this.running;
    if (!held && run?.cancelling && run.timer === undefined) this.stopAfterCancel(run);
  }

  get cancelsHeld(): boolean {
    return this.cancelHeld;
  }

  private stopAfterCancel(run: Running): void {
    run.timer = this.timers.after(this.pace.cancelMs, () => {
      if (this.running !== run) return;
      this.running = null;
      run.job.onAbort?.();
      this.s.sockets.broadcast(this.message("download.cancelled", run.job));
    });
  }

  /** Holds downloads after step `atStep`, or (null) lets a held one go on. */
  hold(atStep: number | null): void {
    this.holdAtStep = atStep;
    const run = this.running;
    if (run?.held && (atStep === null || run.step < atStep)) {
      run.held = false;
      this.schedule(run, this.pace.stepMs);
    }
  }

  get holding(): number | null {
    return this.holdAtStep;
  }

  private schedule(run: Running, ms: number): void {
    run.timer = this.timers.after(ms, () => this.step(run));
  }

  private step(run: Running): void {
    if (this.running !== run || run.cancelling) return;
    const { job } = run;
    run.step += 1;
    const failure = this.failNext;
    if (failure && run.step >= failure.atStep) {
      this.fail(run, failure);
      return;
    }
    const steps = Math.max(1, this.pace.steps);
    run.downloaded = Math.min(job.totalBytes, run.downloaded + Math.ceil(job.totalBytes / steps));
    // The first report comes before the engine knows the size.
    const total = run.step === 1 && run.downloaded < job.totalBytes ? 0 : job.totalBytes;
    this.s.sockets.broadcast({ ...this.message("download.progress", job), downloaded: run.downloaded, total });
    if (run.downloaded >= job.totalBytes) {
      // All bytes are in; the engine prepares the model before it reports completion.
      run.timer = this.timers.after(this.pace.stepMs, () => this.complete(run));
    } else if (this.holdAtStep !== null && run.step >= this.holdAtStep) {
      run.held = true;
    } else {
      this.schedule(run, this.pace.stepMs);
    }
  }

  /** Ends the job with the scripted failure (used up), after its undo. */
  private fail(run: Running, failure: ScriptedFailure): void {
    const { job } = run;
    this.failNext = undefined;
    this.running = null;
    const undone = job.onAbort?.() ?? job.restoredOnError ?? true;
    this.s.sockets.broadcast({
      ...this.message("download.error", job),
      message: failure.message ?? "The download failed.",
      reason: failure.reason,
      restored: failure.restored ?? undone,
    });
  }

  private complete(run: Running): void {
    if (this.running !== run || run.cancelling) return;
    this.running = null;
    run.job.onComplete();
    this.s.sockets.broadcast(this.message("download.complete", run.job));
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
    // {steps?, step_ms?, cancel_ms?, activate_ms?, dictation_active?,
    //  hold_cancel?: a cancel stays "cancelling" until false lets it finish,
    //  fail_next?: reason | null, fail_message?, fail_restored?, fail_at_step?,
    //  hold_at_step?: step | null (downloads stop after that step until it is null again)}
    s.router.post("/__standin/downloads", (ctx) => {
      const body = ctx.object();
      const steps = optionalInteger(body, "steps", 1, 1000);
      const stepMs = optionalInteger(body, "step_ms", 0, 60_000);
      const cancelMs = optionalInteger(body, "cancel_ms", 0, 60_000);
      const activateMs = optionalInteger(body, "activate_ms", 0, 60_000);
      if (steps !== undefined) downloads.pace.steps = steps;
      if (stepMs !== undefined) downloads.pace.stepMs = stepMs;
      if (cancelMs !== undefined) downloads.pace.cancelMs = cancelMs;
      if (activateMs !== undefined) downloads.pace.activateMs = activateMs;
      if (body.hold_at_step !== undefined) downloads.hold(body.hold_at_step === null ? null : optionalInteger(body, "hold_at_step", 1, 1000)!);
      const dictation = optionalBoolean(body, "dictation_active");
      if (dictation !== undefined) downloads.dictationActive = dictation;
      const holdCancel = optionalBoolean(body, "hold_cancel");
      if (holdCancel !== undefined) downloads.holdCancels(holdCancel);
      if (body.fail_next === null) downloads.failNext = undefined;
      const reason = body.fail_next === null ? undefined : optionalString(body, "fail_next");
      if (reason !== undefined) {
        if (reason === "") throw badRequest("invalid_field", "fail_next must name a reason");
        downloads.failNext = {
          reason,
          message: optionalString(body, "fail_message"),
          restored: optionalBoolean(body, "fail_restored"),
          atStep: optionalInteger(body, "fail_at_step", 1, 1000) ?? 1,
        };
      }
      return ok({
        ...downloads.pace,
        dictation_active: downloads.dictationActive,
        hold_cancel: downloads.cancelsHeld,
        fail_next: downloads.failNext?.reason ?? null,
        current: downloads.current?.target ?? null,
        hold_at_step: downloads.holding,
      });
    });
  }
}
