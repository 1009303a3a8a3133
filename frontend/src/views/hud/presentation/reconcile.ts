// The HUD's window reconcile: brings the real window to the wanted size,
// place, clip region and visibility with the shell's window commands and the
// framework's own window operations, one run at a time.
//
// A request takes the next generation; runs execute in request order on one
// promise chain and a superseded run stops after its next awaited step. Each
// effect is recorded as soon as its call returns (write-through), so a run
// that stops half-way leaves records that match the window: the next run
// then sees what is really there and, for instance, hides a window that the
// stopped run had shown.
import { HUD_MAIN_VISIBILITY_EVENT } from "../../../foundation/bus";
import { HUD_HIDE_DELAY_MS } from "../../../overlay/timing";
import {
  hudWindowRegionForMode,
  readPillAnchor,
  resolveHudGeometry,
  PREVIEW_CARD_H,
  PREVIEW_CARD_W,
  type HudGeometryMode,
  type HudRegion,
  type MeasuredCardSize,
  type PhysicalMonitor,
  type Point,
  type ResolvedHudGeometry,
  type Size,
} from "../../../overlay/geometry";
import { reasonOf, type WindowHost } from "../../../overlay/window-host";
import type { HudPresentationMode } from "../dictation/model";

export type PresentationOwner = "native_region" | "clean_appshell";

export interface AppliedWindow {
  width: number;
  height: number;
  x: number | null;
  y: number | null;
  visible: boolean;
}

export interface RegionRecord extends HudRegion {
  restricted: boolean;
}

export interface ReconcileRecords {
  window: AppliedWindow | null;
  region: RegionRecord | null;
  owner: PresentationOwner | null;
  /** The geometry mode last applied with success; null while hidden. */
  mode: HudGeometryMode | null;
}

export interface ReconcileRequest {
  /** The presentation's mode. */
  target: HudPresentationMode;
  /** Its geometry mode. */
  mode: HudGeometryMode;
  /** The clean presentation is wanted (dictation, console view). */
  clean: boolean;
  /** The preview card is expanded. */
  expanded: boolean;
  naturalTextHeight: number;
  measured: MeasuredCardSize | null;
  /** The recording control is wanted and the screen reader is not known to be on. */
  park: boolean;
  consoleJustClosed: boolean;
}

export type ReconcileStep =
  | { kind: "hide_and_clear" }
  | { kind: "frame_hide" }
  | { kind: "frame_show" }
  | { kind: "frame_size"; size: Size }
  | { kind: "frame_position"; position: Point }
  | { kind: "bounds"; size: Size; position: Point }
  | { kind: "region"; show: boolean; hide: boolean; region: RegionRecord }
  | { kind: "log"; line: string };

export const fullRegion = (size: Size): RegionRecord => ({
  restricted: false,
  x: 0,
  y: 0,
  width: size.width,
  height: size.height,
  cornerRadius: 0,
});

function sameRegion(a: RegionRecord | null, b: RegionRecord): boolean {
  return (
    a !== null &&
    a.restricted === b.restricted &&
    a.x === b.x &&
    a.y === b.y &&
    a.width === b.width &&
    a.height === b.height &&
    a.cornerRadius === b.cornerRadius
  );
}

export function regionLogLine(gen: number, mode: HudGeometryMode, show: boolean, hide: boolean, r: RegionRecord): string {
  return `[HUD] region apply gen=${gen} mode=${mode} show=${show} hide=${hide} restricted=${r.restricted} x=${r.x} y=${r.y} w=${r.width} h=${r.height} r=${r.cornerRadius}`;
}

export interface RunPlan {
  steps: ReconcileStep[];
  /** The records once every step has been carried out. */
  final: Omit<ReconcileRecords, "mode">;
}

interface RunAssessment {
  hidden: boolean;
  applied: AppliedWindow | null;
  next: AppliedWindow;
  geometryChanged: boolean;
  visibilityChanged: boolean;
  becomingVisible: boolean;
  owner: PresentationOwner;
  region: RegionRecord;
  regionChanged: boolean;
}

/** What a run finds to change, from the records and the resolved geometry E. */
function assessRun(records: ReconcileRecords, request: ReconcileRequest, e: ResolvedHudGeometry): RunAssessment {
  const hidden = request.target === "hidden";
  const applied = records.window;
  const next: AppliedWindow = {
    width: e.size.width,
    height: e.size.height,
    x: e.position?.x ?? null,
    y: e.position?.y ?? null,
    visible: !hidden,
  };
  const geometryChanged =
    !applied || applied.width !== next.width || applied.height !== next.height || applied.x !== next.x || applied.y !== next.y;
  const visibilityChanged = !applied || applied.visible !== next.visible;
  const becomingVisible = next.visible && !(applied?.visible ?? false);
  const owner: PresentationOwner =
    request.clean || (hidden && records.owner !== "native_region") ? "clean_appshell" : "native_region";

  let region = fullRegion(e.size);
  if (owner === "native_region" && !hidden) {
    const fallback = records.region?.restricted && records.mode === request.mode ? records.region : null;
    const preview =
      request.mode === "preview"
        ? { windowW: e.size.width, windowH: e.size.height, cardW: e.previewCard?.width ?? PREVIEW_CARD_W, cardH: e.previewCard?.height ?? PREVIEW_CARD_H }
        : null;
    const cut = hudWindowRegionForMode(request.mode, request.measured, fallback, preview);
    if (cut) region = { restricted: true, ...cut };
  }
  const regionChanged = owner !== records.owner || !sameRegion(records.region, region);
  return { hidden, applied, next, geometryChanged, visibilityChanged, becomingVisible, owner, region, regionChanged };
}

/** The run's "[HUD] reconcile" line, when the visibility, the geometry or the region changes; else null. */
export function reconcileLogLine(gen: number, records: ReconcileRecords, request: ReconcileRequest, e: ResolvedHudGeometry): string | null {
  return logLineOf(gen, request, assessRun(records, request, e));
}

function logLineOf(gen: number, request: ReconcileRequest, a: RunAssessment): string | null {
  if (!(a.visibilityChanged || a.geometryChanged || a.regionChanged)) return null;
  return `[HUD] reconcile gen=${gen} target=${request.target} mode=${request.mode} owner=${a.owner} was_visible=${a.applied ? a.applied.visible : "none"} next_visible=${a.next.visible} becoming_visible=${a.becomingVisible} geometry_changed=${a.geometryChanged} region_changed=${a.regionChanged}`;
}

/**
 * The steps of a run that is not a park, from the records and the resolved
 * geometry E (the steps after the control hand-off and the geometry).
 */
export function planRun(gen: number, records: ReconcileRecords, request: ReconcileRequest, e: ResolvedHudGeometry): RunPlan {
  const a = assessRun(records, request, e);
  const { hidden, applied, next, geometryChanged, visibilityChanged, becomingVisible, owner, region, regionChanged } = a;

  const steps: ReconcileStep[] = [];
  const line = logLineOf(gen, request, a);
  if (line) steps.push({ kind: "log", line });

  const handOff = owner === "clean_appshell" && records.owner === "native_region";
  if (handOff) {
    steps.push({ kind: "log", line: `[HUD] presentation handoff gen=${gen} mode=${request.mode} from=${records.owner} to=clean_appshell` });
    steps.push({ kind: "hide_and_clear" }, { kind: "frame_hide" });
  }

  let hiddenForReshow = false;
  if (
    owner === "clean_appshell" &&
    !hidden &&
    (applied?.visible ?? false) &&
    !handOff &&
    ((isControlFamily(records.mode) && (request.mode === "pill" || request.mode === "preview")) ||
      (request.target === "preview" && records.mode !== "preview"))
  ) {
    steps.push({ kind: "log", line: `[HUD] clean recording prepare gen=${gen} from=${records.mode ?? "none"} to=${request.mode}` });
    steps.push({ kind: "frame_hide" });
    hiddenForReshow = true;
  }

  if (owner === "native_region" && regionChanged && !becomingVisible && !hidden) {
    steps.push({ kind: "region", show: false, hide: false, region });
  }

  if (geometryChanged) {
    if (owner === "native_region" && e.position) {
      steps.push({ kind: "bounds", size: e.size, position: e.position });
    } else {
      steps.push({ kind: "frame_size", size: e.size });
      if (e.position) steps.push({ kind: "frame_position", position: e.position });
    }
  }

  if (owner === "clean_appshell") {
    if (hidden && visibilityChanged) steps.push({ kind: "frame_hide" });
    if (!hidden && (geometryChanged || becomingVisible || handOff || hiddenForReshow)) steps.push({ kind: "frame_show" });
  } else {
    if (hidden && visibilityChanged) steps.push({ kind: "region", show: false, hide: true, region: fullRegion(e.size) });
    if (!hidden && becomingVisible) steps.push({ kind: "region", show: true, hide: false, region });
  }

  return { steps, final: { window: next, region, owner } };
}

function isControlFamily(mode: HudGeometryMode | null): boolean {
  return mode === "seed" || mode === "launcher" || mode === "arming" || mode === "active";
}

/** The records after a step's call has returned. */
export function recordStep(r: ReconcileRecords, step: ReconcileStep): ReconcileRecords {
  const win = (patch: Partial<AppliedWindow>): AppliedWindow => ({
    ...(r.window ?? { width: 0, height: 0, x: null, y: null, visible: false }),
    ...patch,
  });
  switch (step.kind) {
    case "log":
      return r;
    case "hide_and_clear":
      return {
        ...r,
        window: r.window ? win({ visible: false }) : null,
        region: r.window ? fullRegion({ width: r.window.width, height: r.window.height }) : null,
        owner: "clean_appshell",
      };
    case "frame_hide":
      return { ...r, window: win({ visible: false }) };
    case "frame_show":
      return { ...r, window: win({ visible: true }) };
    case "frame_size":
      return { ...r, window: win({ width: step.size.width, height: step.size.height }) };
    case "frame_position":
      return { ...r, window: win({ x: step.position.x, y: step.position.y }) };
    case "bounds":
      return {
        ...r,
        window: win({ width: step.size.width, height: step.size.height, x: step.position.x, y: step.position.y }),
      };
    case "region":
      return {
        ...r,
        region: step.region,
        owner: "native_region",
        window: step.show ? win({ visible: true }) : step.hide ? win({ visible: false }) : r.window,
      };
  }
}

/** The geometry whose window size a run put on screen: what the window's place is read against. */
export interface WindowShape {
  mode: HudGeometryMode;
  measured: MeasuredCardSize | null;
}

export interface ReconcilerOptions {
  host: WindowHost;
  /** The applied geometry mode changed (after a run that ended well; null while hidden). */
  onAppliedMode?(mode: HudGeometryMode | null): void;
  /** The expanded preview card's size resolved by a run. */
  onPreviewCard?(size: Size): void;
  /** A run went through to its end (it was not superseded and nothing failed). */
  onRunEnd?(): void;
  log?: (line: string) => void;
  warn?: (line: string) => void;
}

const PARKED: WindowShape = Object.freeze({ mode: "arming", measured: null });

/** A step carried out by one of the framework's window operations. */
type FrameStep = Extract<ReconcileStep, { kind: "frame_hide" | "frame_show" | "frame_size" | "frame_position" }>;

const isFrameStep = (step: ReconcileStep): step is FrameStep =>
  step.kind === "frame_hide" || step.kind === "frame_show" || step.kind === "frame_size" || step.kind === "frame_position";

/** Asks the framework for the step's window operation. */
function sendFrameStep(host: WindowHost, step: FrameStep): Promise<unknown> {
  switch (step.kind) {
    case "frame_hide":
      return host.hide();
    case "frame_show":
      return host.show();
    case "frame_size":
      return host.setSize(step.size);
    case "frame_position":
      return host.setPosition(step.position);
  }
}

/** The framework window operations that follow one another from `start`. */
function frameGroupAt(steps: readonly ReconcileStep[], start: number): FrameStep[] {
  const group: FrameStep[] = [];
  for (let i = start; i < steps.length; i++) {
    const step = steps[i]!;
    if (!isFrameStep(step)) break;
    group.push(step);
  }
  return group;
}

/**
 * The first step of the next run taken ahead of its request: the recording
 * control's hand-off and the monitor reads, started as soon as the
 * presentation is known, while the view is still drawing it.
 */
interface HeadStart {
  handOff: Promise<void>;
  monitor: Promise<PhysicalMonitor | null>;
  /** The monitor list, read too when an anchor is stored (the geometry places it on its monitor). */
  monitors: Promise<PhysicalMonitor[]> | null;
}

class Superseded extends Error {}
class RunFailed extends Error {}

export class HudWindowReconciler {
  private records: ReconcileRecords = { window: null, region: null, owner: null, mode: null };
  private shape: WindowShape | null = null;
  private generation = 0;
  private chain: Promise<void> = Promise.resolve();
  private pendingStart: ReturnType<typeof setTimeout> | undefined;
  /** Runs started and not ended yet. */
  private inFlight = 0;
  private lastTarget: HudPresentationMode | null = null;
  private head: HeadStart | null = null;
  private disposed = false;
  private readonly log: (line: string) => void;
  private readonly warn: (line: string) => void;

  constructor(private readonly options: ReconcilerOptions) {
    this.log = options.log ?? ((l) => console.log(l));
    this.warn = options.warn ?? ((l) => console.warn(l));
  }

  get current(): Readonly<ReconcileRecords> {
    return this.records;
  }

  /**
   * The geometry of the size the window has now, which can differ from the
   * presentation's (a card still on screen through the hide delay, a parked
   * window); null before any size was set.
   */
  get geometryOnScreen(): WindowShape | null {
    return this.shape;
  }

  /** Resolves when every run requested so far has ended (tests and benches). */
  settled(): Promise<void> {
    return this.chain;
  }

  dispose(): void {
    this.disposed = true;
    this.generation++;
    if (this.pendingStart !== undefined) clearTimeout(this.pendingStart);
  }

  /**
   * The presentation has changed to `target` and its request is on its way
   * (the view is drawing it). A shown presentation's run starts with the
   * recording control's hand-off, which changes nothing of this window, and
   * with reads: when no run is under way, both go out now and the request's
   * run takes them up, so their round trips overlap the drawing. Everything
   * that changes this window still waits for the request, and for the
   * hand-off's answer. Left unclaimed past the current task, they are dropped.
   */
  prepare(target: HudPresentationMode): void {
    if (this.disposed || target === this.lastTarget) return;
    if (this.inFlight > 0 || this.head !== null || !this.needsHandOff(target)) return;
    const host = this.options.host;
    // The reads first: the shell answers them before it sees to the
    // hand-off, and the run needs all of them before the window's commands.
    const monitor = host.currentMonitor();
    const monitors = readPillAnchor(() => host.readAnchor()) !== null ? host.monitors() : null;
    const handOff = this.call(() => host.command("hide_recording_control_window"));
    handOff.catch(() => {}); // read by the run
    monitor.catch(() => {});
    monitors?.catch(() => {});
    const head: HeadStart = { handOff, monitor, monitors };
    this.head = head;
    setTimeout(() => {
      if (this.head === head) this.head = null;
    }, 0);
  }

  request(request: ReconcileRequest): void {
    if (this.disposed) return;
    const gen = ++this.generation;
    this.lastTarget = request.target;
    if (this.pendingStart !== undefined) clearTimeout(this.pendingStart);
    this.pendingStart = undefined;
    const start = () => {
      this.pendingStart = undefined;
      this.inFlight++;
      this.chain = this.chain
        .then(() => this.run(gen, request))
        .catch(() => {})
        .then(() => {
          this.inFlight--;
        });
    };
    const immediate =
      request.target !== "hidden" || request.consoleJustClosed || (request.park && !(this.records.window?.visible ?? false));
    if (immediate) start();
    else this.pendingStart = setTimeout(start, HUD_HIDE_DELAY_MS);
  }

  private checkCurrent(gen: number): void {
    if (gen !== this.generation || this.disposed) throw new Superseded();
  }

  /** Runs a call of the host; inside the shell a failure ends the run, outside it is ignored. */
  private async call(fn: () => Promise<unknown>): Promise<void> {
    try {
      await fn();
    } catch (err) {
      if (this.options.host.insideShell) throw new RunFailed(reasonOf(err));
    }
  }

  private async emitVisibility(visible: boolean): Promise<void> {
    try {
      await this.options.host.emit(HUD_MAIN_VISIBILITY_EVENT, visible);
    } catch (err) {
      if (this.options.host.insideShell) this.warn(`[HUD] main visibility event failed visible=${visible} reason=${reasonOf(err)}`);
    }
  }

  /** Step 1 is due: the target is shown, and not by the arming control already on screen. */
  private needsHandOff(target: HudPresentationMode): boolean {
    return target !== "hidden" && !(this.records.window?.visible && this.records.mode === "arming");
  }

  /** The head start made for the next run, if any: the first run to start takes it. */
  private takeHead(): HeadStart | null {
    const head = this.head;
    this.head = null;
    return head;
  }

  private geometry(mode: HudGeometryMode, expanded: boolean, height: number, measured: MeasuredCardSize | null, head?: HeadStart | null) {
    const host = this.options.host;
    return resolveHudGeometry(mode, expanded, height, measured, {
      currentMonitor: () => head?.monitor ?? host.currentMonitor(),
      monitors: () => head?.monitors ?? host.monitors(),
      readAnchor: () => host.readAnchor(),
    });
  }

  private async run(gen: number, request: ReconcileRequest): Promise<void> {
    const head = this.takeHead();
    if (gen !== this.generation || this.disposed) return;
    const host = this.options.host;
    try {
      const hidden = request.target === "hidden";
      // 1. The HUD takes the place of the recording control: asked for first
      // (or already, ahead of the request).
      const handOff = this.needsHandOff(request.target)
        ? (head?.handOff ?? this.call(() => host.command("hide_recording_control_window")))
        : null;

      // 2. Geometry (asked for here, used once step 1 is done): a hidden
      // target keeps the applied size and place; anything else reads the
      // monitor and the stored anchor. Those are reads only, so their round
      // trips overlap the hand-off's instead of following them; nothing that
      // changes a window is sent before the hand-off has answered.
      const applied = this.records.window;
      const resolving: Promise<ResolvedHudGeometry> =
        hidden && applied
          ? Promise.resolve({
              size: { width: applied.width, height: applied.height },
              position: applied.x !== null && applied.y !== null ? { x: applied.x, y: applied.y } : null,
            })
          : this.geometry(
              request.mode,
              request.target === "preview" && request.expanded,
              request.naturalTextHeight,
              request.measured,
              head,
            );
      resolving.catch(() => {}); // a run that ends in step 1 leaves it unread

      let announced: Promise<void> = Promise.resolve();
      if (handOff) {
        await handOff;
        this.checkCurrent(gen);
        // An emit never fails the run, so the run does not wait for its answer:
        // the window's commands follow it at once, in order behind it.
        announced = this.emitVisibility(true);
      }

      const e = await resolving;
      this.checkCurrent(gen);
      if (e.previewCard) this.options.onPreviewCard?.(e.previewCard);

      // Park: hidden, exactly where the arming control will appear (after the run's line).
      if (request.park && hidden) {
        const line = reconcileLogLine(gen, this.records, request, e);
        if (line) this.log(line);
        await this.park(gen);
        return;
      }

      // 3-12. The steps, each recorded as soon as it has been carried out.
      const plan = planRun(gen, this.records, request, e);
      const shape = { mode: request.mode, measured: request.measured };
      for (let i = 0; i < plan.steps.length; ) {
        const group = frameGroupAt(plan.steps, i);
        if (group.length > 1) {
          await this.executeFrameGroup(gen, shape, group);
          i += group.length;
          continue;
        }
        const step = plan.steps[i++];
        if (step) await this.execute(gen, shape, step);
      }
      await announced;
      this.checkCurrent(gen);

      // 13. The run's outcome.
      this.records = { ...this.records, ...plan.final };
      if (hidden) await this.emitVisibility(false);
      // 14.
      if (gen === this.generation && !this.disposed) {
        this.setMode(hidden ? null : request.mode);
        this.options.onRunEnd?.();
      }
    } catch (err) {
      if (err instanceof Superseded || err instanceof RunFailed) return;
      throw err;
    }
  }

  private setMode(mode: HudGeometryMode | null): void {
    if (this.records.mode === mode) return;
    this.records = { ...this.records, mode };
    this.options.onAppliedMode?.(mode);
  }

  private async execute(gen: number, shape: WindowShape, step: ReconcileStep): Promise<void> {
    const host = this.options.host;
    const done = () => {
      this.records = recordStep(this.records, step);
      if (step.kind === "frame_size" || step.kind === "bounds") this.shape = shape;
    };
    switch (step.kind) {
      case "log":
        this.log(step.line);
        return;
      case "hide_and_clear":
        await this.call(() => host.command("hide_and_clear_hud_window_region"));
        break;
      case "frame_hide":
      case "frame_show":
      case "frame_size":
      case "frame_position":
        await this.call(() => sendFrameStep(host, step));
        break;
      case "region": {
        const r = step.region;
        this.log(regionLogLine(gen, shape.mode, step.show, step.hide, r));
        await this.call(() =>
          host.command("set_hud_window_region", {
            show: step.show,
            hide: step.hide,
            restricted: r.restricted,
            x: r.x,
            y: r.y,
            width: r.width,
            height: r.height,
            cornerRadius: r.cornerRadius,
          }),
        );
        break;
      }
      case "bounds": {
        try {
          await host.command("set_hud_bounds", { ...step.position, ...step.size });
        } catch {
          // The shell refused the bounds: the framework places the window instead.
          this.checkCurrent(gen);
          await this.execute(gen, shape, { kind: "frame_size", size: step.size });
          await this.execute(gen, shape, { kind: "frame_position", position: step.position });
          return;
        }
        break;
      }
    }
    done();
    this.checkCurrent(gen);
  }

  /**
   * The framework's window operations of a group, sent together: the shell
   * carries a window's messages out in the order they come, so the window
   * goes through the same states as with one round trip per operation, which
   * the page would otherwise wait for while the window stays unmapped. Each
   * step is recorded once its answer is in, in order; a failure inside the
   * shell ends the run there, as a failure of a single call does.
   */
  private async executeFrameGroup(gen: number, shape: WindowShape, group: readonly FrameStep[]): Promise<void> {
    const host = this.options.host;
    const sent = group.map((step) => {
      const answer = sendFrameStep(host, step);
      answer.catch(() => {}); // read below, in order
      return { step, answer };
    });
    for (const { step, answer } of sent) {
      await this.call(() => answer);
      this.records = recordStep(this.records, step);
      if (step.kind === "frame_size") this.shape = shape;
    }
    this.checkCurrent(gen);
  }

  private async park(gen: number): Promise<void> {
    const host = this.options.host;
    if (this.records.owner === "native_region") {
      await this.execute(gen, PARKED, { kind: "hide_and_clear" });
    }
    if (!(this.records.window && !this.records.window.visible && this.records.owner === "clean_appshell")) {
      await this.call(() => host.hide());
      this.records = { ...recordStep(this.records, { kind: "frame_hide" }), owner: "clean_appshell" };
      this.checkCurrent(gen);
    }
    const e = await this.geometry("arming", false, 0, null);
    this.checkCurrent(gen);
    const w = this.records.window;
    const placed =
      w !== null && w.width === e.size.width && w.height === e.size.height && w.x === (e.position?.x ?? null) && w.y === (e.position?.y ?? null);
    if (!placed) {
      await this.execute(gen, PARKED, { kind: "frame_size", size: e.size });
      if (e.position) await this.execute(gen, PARKED, { kind: "frame_position", position: e.position });
    }
    this.records = {
      window: { width: e.size.width, height: e.size.height, x: e.position?.x ?? null, y: e.position?.y ?? null, visible: false },
      region: fullRegion(e.size),
      owner: "clean_appshell",
      mode: this.records.mode,
    };
    this.setMode(null);
    await this.emitVisibility(false);
    if (gen === this.generation && !this.disposed) this.options.onRunEnd?.();
  }
}
