// The speed check's phases and its reading of the engine's messages, without
// a DOM. Phases that show progress are kept on screen a little while before
// the next one replaces them, and a device's verdict stays visible for a
// moment before later messages (queued meanwhile) are played in order.
import type { SocketMessage } from "../../../../../foundation/socket";
import { SPEED_CHECK_DEVICE_HOLD_MS, SPEED_CHECK_MIN_PHASE_MS, wordsPerSecondFromTokens } from "./speed";

export type SpeedCheckPhase =
  | "intro"
  | "prefilter"
  | "download"
  | "benchmark"
  | "success"
  | "marginal"
  | "failure"
  | "infrastructure_error";

const TERMINAL: ReadonlySet<SpeedCheckPhase> = new Set(["success", "marginal", "failure"]);

export interface SpeedCheckState {
  phase: SpeedCheckPhase;
  /** The model the chip names. */
  chipModel: string;
  device: { name: string; index: number } | null;
  /** Words per second measured so far; null while unknown. */
  liveWps: number | null;
  /** The verdict of the device that finished, shown until the next measurement. */
  completedVerdict: string | null;
  /** The model the result is for. */
  winner: string;
  /** Words per second of the result; 0 when it gave none. */
  landedWps: number;
  freshlyDownloaded: boolean;
  freshlyDownloadedIds: string[] | undefined;
  verdicts: Record<string, string> | undefined;
}

export interface SpeedCheckOptions {
  startPhase: "intro" | "prefilter";
  benchModelId: string;
  currentModelId: string;
  /** Asks the engine for a run; a 409 answer means one already runs. */
  startRun: () => Promise<unknown>;
  onChange: (state: SpeedCheckState) => void;
  now?: () => number;
}

const num = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) ? v : undefined);
const str = (v: unknown): string | undefined => (typeof v === "string" && v !== "" ? v : undefined);

/** The engine's messages of a speed check run. */
export const BENCHMARK_MESSAGE_TYPES = ["benchmark.progress", "benchmark.result"] as const;

function isBenchmark(message: SocketMessage): boolean {
  return message.type === "benchmark.progress" || message.type === "benchmark.result";
}

export class SpeedCheckMachine {
  private s: SpeedCheckState;
  private readonly enteredAt = new Map<SpeedCheckPhase, number>();
  /** Counts phase changes, so a waiting move knows whether its phase was left meanwhile. */
  private entries = 0;
  private started = false;
  private holding = false;
  private holdTimer: ReturnType<typeof setTimeout> | undefined;
  private readonly queue: SocketMessage[] = [];
  private readonly waits = new Set<ReturnType<typeof setTimeout>>();
  private lastDeviceKey: string | null = null;
  private disposed = false;
  private readonly now: () => number;

  constructor(private readonly options: SpeedCheckOptions) {
    this.now = options.now ?? (() => performance.now());
    this.s = this.fresh(options.startPhase);
    this.enter(options.startPhase, true);
  }

  get state(): SpeedCheckState {
    return this.s;
  }

  private fresh(phase: SpeedCheckPhase): SpeedCheckState {
    const id = this.options.benchModelId;
    return {
      phase,
      chipModel: id,
      device: null,
      liveWps: null,
      completedVerdict: null,
      winner: id,
      landedWps: 0,
      freshlyDownloaded: false,
      freshlyDownloadedIds: undefined,
      verdicts: undefined,
    };
  }

  private set(patch: Partial<SpeedCheckState>): void {
    this.s = { ...this.s, ...patch };
    this.options.onChange(this.s);
  }

  /** Moves to a phase now (`again`: counts as entering it also when it is shown already). */
  private enter(phase: SpeedCheckPhase, again = false): void {
    if (this.disposed) return;
    if (again || phase !== this.s.phase) {
      this.entries += 1;
      if (phase === "prefilter" || phase === "benchmark") this.enteredAt.set(phase, this.now());
    }
    this.set({ phase });
    if (phase === "prefilter" && !this.started) {
      this.started = true;
      void this.start();
    }
  }

  private async start(): Promise<void> {
    try {
      await this.options.startRun();
    } catch (err) {
      if (this.disposed) return;
      // a check already runs: its messages are followed
      if (err instanceof Error && /^409:/.test(err.message)) return;
      console.error("[Benchmark] start failed error_type=RemoteError");
      this.enter("infrastructure_error");
    }
  }

  /** Moves from `from` to `to` while `from` is still shown, once it has been shown long enough. */
  private guarded(from: SpeedCheckPhase, to: SpeedCheckPhase): void {
    if (this.s.phase !== from) return;
    const rest = SPEED_CHECK_MIN_PHASE_MS - (this.now() - (this.enteredAt.get(from) ?? -Infinity));
    if (rest <= 0) {
      this.enter(to);
      return;
    }
    const entry = this.entries;
    const t = setTimeout(() => {
      this.waits.delete(t);
      if (this.s.phase === from && this.entries === entry) this.enter(to);
    }, rest);
    this.waits.add(t);
  }

  /** "Continue" on the introduction. */
  continueFromIntro(): void {
    if (this.s.phase === "intro") this.enter("prefilter");
  }

  /** "Test again" and "Try again": a new run in the same dialog. */
  restart(): void {
    this.clearTimers();
    this.queue.length = 0;
    this.holding = false;
    this.started = false;
    this.lastDeviceKey = null;
    this.s = this.fresh(this.s.phase);
    this.enter("prefilter", true);
  }

  /** The engine stopped answering during a run (its connection dropped): no result will come. */
  failRun(): void {
    if (this.s.phase !== "prefilter" && this.s.phase !== "download" && this.s.phase !== "benchmark") return;
    this.clearTimers();
    this.queue.length = 0;
    this.holding = false;
    this.enter("infrastructure_error");
  }

  /** A message from the engine's socket. */
  handle(message: SocketMessage): void {
    if (this.disposed || !isBenchmark(message) || !this.started) return;
    if (this.holding) {
      this.queue.push(message);
      return;
    }
    this.apply(message, false);
  }

  /** Closing the dialog: the queue and every timer are dropped. */
  dispose(): void {
    this.disposed = true;
    this.clearTimers();
    this.queue.length = 0;
  }

  private clearTimers(): void {
    clearTimeout(this.holdTimer);
    this.holdTimer = undefined;
    for (const t of this.waits) clearTimeout(t);
    this.waits.clear();
  }

  private hold(): void {
    this.holding = true;
    clearTimeout(this.holdTimer);
    this.holdTimer = setTimeout(() => {
      this.holdTimer = undefined;
      this.holding = false;
      while (this.queue.length > 0 && !this.holding) this.apply(this.queue.shift()!, true);
    }, SPEED_CHECK_DEVICE_HOLD_MS);
  }

  private apply(m: SocketMessage, replayed: boolean): void {
    if (m.type === "benchmark.progress") {
      switch (m.phase) {
        case "prefilter":
          this.guarded("prefilter", "download");
          return;
        case "device_complete": {
          const model = str(m.model_id);
          const name = str(m.device_name);
          const index = num(m.device_index);
          const tps = num(m.measured_tok_per_s);
          const patch: Partial<SpeedCheckState> = {
            liveWps: tps === undefined ? 0 : wordsPerSecondFromTokens(tps),
            completedVerdict: str(m.verdict) ?? "unviable",
          };
          if (model) patch.chipModel = model;
          if (name !== undefined && index !== undefined) {
            patch.device = { name, index };
            this.lastDeviceKey = `${index}:${name}`;
          }
          this.set(patch);
          if (!TERMINAL.has(this.s.phase)) this.enter("benchmark");
          this.hold();
          return;
        }
        case "running": {
          const model = str(m.model_id);
          const name = str(m.device_name);
          const index = num(m.device_index);
          const deviceKey = name !== undefined && index !== undefined ? `${index}:${name}` : null;
          const otherModel = model !== undefined && model !== this.s.chipModel;
          const otherDevice = deviceKey !== null && deviceKey !== this.lastDeviceKey;
          if (otherModel || otherDevice) {
            if (deviceKey !== null) this.lastDeviceKey = deviceKey;
            this.set({
              completedVerdict: null,
              liveWps: null,
              chipModel: model ?? this.s.chipModel,
              device: deviceKey !== null ? { name: name!, index: index! } : this.s.device,
            });
          } else {
            const wps = num(m.wps);
            const tps = num(m.tps);
            const live = wps !== undefined ? Math.round(wps) : tps !== undefined ? wordsPerSecondFromTokens(tps) : undefined;
            this.set(live === undefined ? { completedVerdict: null } : { completedVerdict: null, liveWps: live });
          }
          if (!TERMINAL.has(this.s.phase)) this.enter("benchmark");
          return;
        }
      }
      return;
    }
    // benchmark.result
    if (m.outcome === "infrastructure_error") {
      this.enter("infrastructure_error");
      return;
    }
    const tps = num(m.measured_tok_per_s);
    const verdicts = typeof m.verdicts === "object" && m.verdicts !== null && !Array.isArray(m.verdicts) ? (m.verdicts as Record<string, string>) : undefined;
    const freshIds = Array.isArray(m.freshly_downloaded_ids) ? m.freshly_downloaded_ids.filter((x): x is string => typeof x === "string") : undefined;
    this.set({
      freshlyDownloaded: m.freshly_downloaded === true,
      freshlyDownloadedIds: freshIds,
      verdicts,
      winner: str(m.measured_model_id) ?? this.options.currentModelId,
      landedWps: tps === undefined ? 0 : wordsPerSecondFromTokens(tps),
    });
    const verdict = m.verdict;
    const target: SpeedCheckPhase = verdict === "viable" ? "success" : verdict === "marginal" ? "marginal" : "failure";
    const phase = this.s.phase;
    if (replayed) this.enter(target);
    else if (verdict !== "unviable") {
      if (phase === "benchmark") this.guarded("benchmark", target);
      else this.enter(target);
    } else if (phase === "prefilter" || phase === "benchmark") this.guarded(phase, target);
    else this.enter(target);
  }
}
