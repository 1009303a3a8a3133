// Window and card sizes of every HUD mode, where the window goes relative to
// the remembered pill anchor ("hud-position"), and the clip region the shell
// cuts. All logical pixels. Pure, except resolveHudGeometry, which reads the
// current monitor and local storage through its environment.
import { HUD_POSITION_KEY } from "../foundation/bus";

export type HudGeometryMode =
  | "seed"
  | "launcher"
  | "arming"
  | "active"
  | "pill"
  | "preview"
  | "panel"
  | "question"
  | "response"
  | "summary"
  | "permission";

export interface ModeGeometry {
  windowW: number;
  windowH: number;
  cardW: number;
  cardH: number;
  padX: number;
  padY: number;
}

export const RECORDING_CONTROL_NATIVE_PAD = 8;
export const RECORDING_CONTROL_SEED_W = 36;
export const RECORDING_CONTROL_SEED_H = 10;
export const RECORDING_CONTROL_LAUNCHER_W = 80;
export const RECORDING_CONTROL_ACTIVE_W = 112;
export const RECORDING_CONTROL_H = 36;
export const HUD_CONTROL_WINDOW_W = 132;
export const HUD_CONTROL_WINDOW_H = RECORDING_CONTROL_NATIVE_PAD + RECORDING_CONTROL_H + RECORDING_CONTROL_NATIVE_PAD;

export const PILL_W = 120;
export const PILL_H = 36;

export const PREVIEW_WIDTH = 360;
export const PREVIEW_HEIGHT = 192;
export const PREVIEW_CARD_W = 320;
export const PREVIEW_CARD_H = 160;
export const PREVIEW_PAD_X = 20;
export const PREVIEW_PAD_Y = 16;
export const PREVIEW_COMPACT_LINE_COUNT = 3;
export const PREVIEW_TEXT_SIZE = 14;
export const PREVIEW_LINE_HEIGHT = 1.46;
export const PREVIEW_COMPACT_WELL_H = PREVIEW_COMPACT_LINE_COUNT * PREVIEW_TEXT_SIZE * PREVIEW_LINE_HEIGHT;
/** The compact card's height without its text well (98.68). */
export const PREVIEW_CARD_CHROME_H = PREVIEW_CARD_H - PREVIEW_COMPACT_WELL_H;
export const PREVIEW_EXPANDED_WIDTH = 560;
export const PREVIEW_EXPANDED_CARD_W = 520;
export const PREVIEW_EXPANDED_SIDE_MARGIN = 24;
export const PREVIEW_EXPANDED_TOP_MARGIN = 24;
export const PREVIEW_EXPANDED_BOTTOM_MARGIN = 24;
export const PREVIEW_EXPANDED_MIN_CARD_H = 360;

export const PANEL_WIDTH = 360;
export const PANEL_HEIGHT = 200;
export const PANEL_CARD_W = 320;
export const PANEL_CARD_H = 168;
export const PANEL_PAD_X = 20;
export const PANEL_PAD_Y = 16;
export const CLAUDE_CARD_W = 380;
export const QUESTION_PAD_X = 20;
export const QUESTION_PAD_Y = 16;
export const QUESTION_MIN_H = 240;
export const QUESTION_MAX_H = 620;
export const RESPONSE_MIN_H = 220;
export const RESPONSE_MAX_H = 720;
export const CLAUDE_PERMISSION_PILL_W = 300;
export const CLAUDE_PERMISSION_MIN_H = 74;
export const CLAUDE_PERMISSION_MAX_H = 128;
export const CLAUDE_CARD_WORK_AREA_RESERVE = 48;

export const HUD_REGION_EDGE_BLEED = 8;
export const PREVIEW_CARD_RADIUS = 24;
export const CLAUDE_RAIL_PILL_RADIUS = 20;
export const CLAUDE_CARD_RADIUS = 22;
export const CLAUDE_PERMISSION_PILL_RADIUS = 20;

/** A window centre this close to the monitor's centre line snaps to it. */
export const SNAP_THRESHOLD = 30;

/** The recording control window: the launcher plus its content pad on each side. */
export const DEDICATED_RECORDING_CONTROL_CONTENT_PAD = 2;
export const DEDICATED_RECORDING_CONTROL_WINDOW_W = RECORDING_CONTROL_LAUNCHER_W + 2 * DEDICATED_RECORDING_CONTROL_CONTENT_PAD;
export const DEDICATED_RECORDING_CONTROL_WINDOW_H = RECORDING_CONTROL_H + 2 * DEDICATED_RECORDING_CONTROL_CONTENT_PAD;

const row = (windowW: number, windowH: number, cardW: number, cardH: number, padX: number, padY: number): ModeGeometry =>
  Object.freeze({ windowW, windowH, cardW, cardH, padX, padY });

export const MODE_GEOMETRY: Readonly<Record<HudGeometryMode, ModeGeometry>> = Object.freeze({
  seed: row(132, 52, 36, 10, 48, 34),
  launcher: row(132, 52, 80, 36, 26, 8),
  arming: row(132, 52, 112, 36, 10, 8),
  active: row(132, 52, 112, 36, 10, 8),
  pill: row(160, 80, 120, 36, 20, 22),
  preview: row(360, 192, 320, 160, 20, 16),
  panel: row(360, 200, 320, 168, 20, 16),
  question: row(420, 272, 380, 240, 20, 16),
  response: row(420, 252, 380, 220, 20, 16),
  summary: row(420, 252, 380, 220, 20, 16),
  permission: row(340, 106, 300, 74, 20, 16),
});

export function isHudControlFamilyMode(mode: HudGeometryMode | null | undefined): boolean {
  return mode === "seed" || mode === "launcher" || mode === "arming" || mode === "active";
}

export function isHudExpandedControlMode(mode: HudGeometryMode | null | undefined): boolean {
  return mode === "launcher" || mode === "arming" || mode === "active";
}

export type CardSurface = "panel" | "question" | "response" | "permission";

/** A card's laid-out size, reported by the agent cards. */
export interface MeasuredCardSize {
  surface: CardSurface;
  width: number;
  height: number;
  radius?: number;
}

interface HeightPolicy {
  surface: CardSurface;
  min: number;
  max: number;
}

const HEIGHT_POLICY: Partial<Record<HudGeometryMode, HeightPolicy>> = {
  response: { surface: "response", min: RESPONSE_MIN_H, max: RESPONSE_MAX_H },
  summary: { surface: "response", min: 0, max: RESPONSE_MAX_H },
  question: { surface: "question", min: QUESTION_MIN_H, max: QUESTION_MAX_H },
  permission: { surface: "permission", min: CLAUDE_PERMISSION_MIN_H, max: CLAUDE_PERMISSION_MAX_H },
};

const SURFACE_RADIUS: Partial<Record<HudGeometryMode, number>> = {
  preview: PREVIEW_CARD_RADIUS,
  panel: CLAUDE_RAIL_PILL_RADIUS,
  question: CLAUDE_CARD_RADIUS,
  response: CLAUDE_CARD_RADIUS,
  summary: CLAUDE_CARD_RADIUS,
  permission: CLAUDE_PERMISSION_PILL_RADIUS,
};

const SURFACE_OF_MODE: Partial<Record<HudGeometryMode, CardSurface>> = {
  panel: "panel",
  question: "question",
  response: "response",
  summary: "response",
  permission: "permission",
};

function availableScreenHeight(): number {
  return typeof window !== "undefined" && window.screen ? window.screen.availHeight : 0;
}

/** The tallest an agent card may be on this screen: the work area less a reserve, within min..max. */
export function claudeCardCeiling(min: number, max: number, availHeight: number = availableScreenHeight()): number {
  if (!(availHeight > 0)) return max;
  return Math.max(min, Math.min(max, availHeight - CLAUDE_CARD_WORK_AREA_RESERVE));
}

export function hudModeGeometry(
  mode: HudGeometryMode,
  measured: MeasuredCardSize | null,
  availHeight?: number,
): ModeGeometry {
  const base = MODE_GEOMETRY[mode];
  if (mode === "panel") {
    if (measured?.surface !== "panel") return base;
    const w = Math.round(measured.width);
    const h = Math.round(measured.height);
    const fits = Number.isFinite(w) && Number.isFinite(h) && w > 0 && h > 0 && w <= base.windowW && h <= base.windowH;
    if (!fits || (w === base.cardW && h === base.cardH)) return base;
    return { ...base, cardW: w, cardH: h, padX: (base.windowW - w) / 2, padY: (base.windowH - h) / 2 };
  }
  const policy = HEIGHT_POLICY[mode];
  if (!policy) return base;
  const ceiling = claudeCardCeiling(policy.min, policy.max, availHeight);
  const wanted = measured?.surface === policy.surface ? Math.round(measured.height) : 0;
  const height = wanted > 0 ? Math.min(Math.max(wanted, policy.min), ceiling) : base.cardH;
  if (height === base.cardH) return base;
  return { ...base, cardH: height, windowH: height + 2 * base.padY };
}

export interface HudRegion {
  x: number;
  y: number;
  width: number;
  height: number;
  cornerRadius: number;
}

export interface PreviewGeometry {
  windowW: number;
  windowH: number;
  cardW: number;
  cardH: number;
}

/** The card's box centred in the window, grown by the edge bleed on each side. */
function regionBox(windowW: number, windowH: number, cardW: number, cardH: number, radius: number): HudRegion {
  const w = Math.round(cardW);
  const h = Math.round(cardH);
  const left = Math.floor((windowW - w) / 2) - HUD_REGION_EDGE_BLEED;
  const right = Math.ceil((windowW + w) / 2) + HUD_REGION_EDGE_BLEED;
  const top = Math.floor((windowH - h) / 2) - HUD_REGION_EDGE_BLEED;
  const bottom = Math.ceil((windowH + h) / 2) + HUD_REGION_EDGE_BLEED;
  const width = right - left;
  const height = bottom - top;
  return { x: left, y: top, width, height, cornerRadius: Math.min(radius + HUD_REGION_EDGE_BLEED, Math.min(width, height) / 2) };
}

/** The clip region of a mode; null for the full window. */
export function hudWindowRegionForMode(
  mode: HudGeometryMode,
  measured: MeasuredCardSize | null,
  fallback: HudRegion | null,
  preview: PreviewGeometry | null,
  availHeight?: number,
): HudRegion | null {
  switch (mode) {
    case "preview": {
      const g = preview ?? MODE_GEOMETRY.preview;
      return regionBox(g.windowW, g.windowH, g.cardW, g.cardH, PREVIEW_CARD_RADIUS);
    }
    case "panel":
    case "question":
    case "response":
    case "summary":
    case "permission": {
      const g = hudModeGeometry(mode, measured, availHeight);
      const radius = SURFACE_RADIUS[mode]!;
      if (measured && measured.surface === SURFACE_OF_MODE[mode] && measured.width > 0 && measured.height > 0) {
        const cardW = mode === "panel" ? measured.width : g.cardW;
        const cardH = mode === "panel" ? measured.height : g.cardH;
        return regionBox(g.windowW, g.windowH, cardW, cardH, measured.radius ?? radius);
      }
      return fallback ?? regionBox(g.windowW, g.windowH, g.cardW, g.cardH, radius);
    }
    case "seed": {
      const g = MODE_GEOMETRY.seed;
      const pad = HUD_REGION_EDGE_BLEED;
      return { x: g.padX - pad, y: g.padY - pad, width: g.cardW + 2 * pad, height: g.cardH + 2 * pad, cornerRadius: (g.cardH + 2 * pad) / 2 };
    }
    case "launcher":
    case "arming":
    case "active": {
      const g = MODE_GEOMETRY.active;
      return regionBox(g.windowW, g.windowH, g.cardW, g.cardH, g.cardH / 2 + HUD_REGION_EDGE_BLEED);
    }
    case "pill":
      return null;
  }
}

export interface Point {
  x: number;
  y: number;
}

export interface Size {
  width: number;
  height: number;
}

export function windowPositionFromPillAnchor(
  mode: HudGeometryMode,
  anchor: Point,
  measured: MeasuredCardSize | null,
  availHeight?: number,
): Point {
  const g = hudModeGeometry(mode, measured, availHeight);
  return { x: anchor.x + PILL_W / 2 - g.cardW / 2 - g.padX, y: anchor.y + PILL_H - g.cardH - g.padY };
}

export function pillAnchorFromWindowPosition(
  mode: HudGeometryMode,
  position: Point,
  measured: MeasuredCardSize | null,
  availHeight?: number,
): Point {
  const g = hudModeGeometry(mode, measured, availHeight);
  return { x: position.x + g.padX + g.cardW / 2 - PILL_W / 2, y: position.y + g.padY + g.cardH - PILL_H };
}

/** The recording control window (84 x 40 with its content pad 2) on the pill anchor. */
export function dedicatedRecordingControlPositionFromPillAnchor(anchor: Point): Point {
  return {
    x: anchor.x + PILL_W / 2 - DEDICATED_RECORDING_CONTROL_WINDOW_W / 2,
    y: anchor.y + PILL_H - DEDICATED_RECORDING_CONTROL_WINDOW_H + DEDICATED_RECORDING_CONTROL_CONTENT_PAD,
  };
}

export function pillAnchorFromDedicatedRecordingControlPosition(position: Point): Point {
  return {
    x: position.x - (PILL_W / 2 - DEDICATED_RECORDING_CONTROL_WINDOW_W / 2),
    y: position.y - (PILL_H - DEDICATED_RECORDING_CONTROL_WINDOW_H + DEDICATED_RECORDING_CONTROL_CONTENT_PAD),
  };
}

// ---- The monitor and the stored anchor ----

/** A monitor as the framework reports it: physical pixels. */
export interface PhysicalMonitor {
  position: Point;
  size: Size;
  workArea?: { position: Point; size: Size } | null;
  scaleFactor: number;
}

export interface LogicalRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** A scale factor that is not a finite positive number counts as 1. */
export function usableScale(scale: unknown): number {
  return typeof scale === "number" && Number.isFinite(scale) && scale > 0 ? scale : 1;
}

export function monitorBounds(m: PhysicalMonitor): LogicalRect {
  const s = usableScale(m.scaleFactor);
  return { x: m.position.x / s, y: m.position.y / s, width: m.size.width / s, height: m.size.height / s };
}

export function monitorWorkArea(m: PhysicalMonitor): LogicalRect {
  const s = usableScale(m.scaleFactor);
  const area = m.workArea ?? { position: m.position, size: m.size };
  return {
    x: area.position.x / s,
    y: area.position.y / s,
    width: Math.max(1, area.size.width / s),
    height: Math.max(1, area.size.height / s),
  };
}

/** The pill anchor stored under "hud-position", when it holds finite numbers x and y. */
export function parseStoredAnchor(raw: string | null): Point | null {
  if (raw === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null) return null;
  const { x, y } = value as { x?: unknown; y?: unknown };
  if (typeof x !== "number" || typeof y !== "number" || !Number.isFinite(x) || !Number.isFinite(y)) return null;
  return { x, y };
}

/** The stored pill anchor read with `read`: null when none is stored, it is not an anchor, or storage is unavailable. */
export function readPillAnchor(read: () => string | null): Point | null {
  try {
    return parseStoredAnchor(read());
  } catch {
    return null;
  }
}

/** The stored anchor clamped to the monitor, else the default: centred, 160 above the bottom. */
export function pillAnchorOnMonitor(bounds: LogicalRect, stored: Point | null): Point {
  if (!stored) return { x: bounds.x + (bounds.width - PILL_W) / 2, y: bounds.y + bounds.height - 160 };
  const clamp = (v: number, lo: number, hi: number) => Math.min(Math.max(v, lo), Math.max(lo, hi));
  return {
    x: clamp(stored.x, bounds.x, bounds.x + bounds.width - PILL_W),
    y: clamp(stored.y, bounds.y, bounds.y + bounds.height - PILL_H),
  };
}

/**
 * The monitor a stored anchor belongs to: the current monitor when it holds
 * the anchor, else another that holds it, else the one nearest to it (a
 * monitor that shrank or moved away).
 */
export function monitorOfAnchor(current: LogicalRect, others: readonly LogicalRect[], anchor: Point): LogicalRect {
  const holds = (m: LogicalRect) => anchor.x >= m.x && anchor.x < m.x + m.width && anchor.y >= m.y && anchor.y < m.y + m.height;
  if (holds(current)) return current;
  const holder = others.find(holds);
  if (holder) return holder;
  const distance = (m: LogicalRect) =>
    Math.hypot(Math.max(m.x - anchor.x, 0, anchor.x - (m.x + m.width)), Math.max(m.y - anchor.y, 0, anchor.y - (m.y + m.height)));
  let nearest = current;
  for (const m of others) if (distance(m) < distance(nearest)) nearest = m;
  return nearest;
}

export interface HudGeometryEnv {
  /** The monitor of the calling window. */
  currentMonitor(): Promise<PhysicalMonitor | null>;
  /** Every monitor; a stored anchor is placed on the one that holds it. Absent or failing: the current one alone. */
  monitors?(): Promise<PhysicalMonitor[]>;
  readAnchor(): string | null;
  availHeight?: number;
}

export interface ResolvedHudGeometry {
  size: Size;
  position: Point | null;
  /** Expanded preview only. */
  previewCard?: Size;
}

/** Every monitor's bounds; none when the list cannot be read. */
function readMonitorBounds(env: HudGeometryEnv): Promise<LogicalRect[]> | null {
  if (!env.monitors) return null;
  try {
    return env.monitors().then(
      (all) => all.map(monitorBounds),
      () => [],
    );
  } catch {
    return Promise.resolve([]);
  }
}

export async function resolveHudGeometry(
  mode: HudGeometryMode,
  expandedPreview: boolean,
  naturalTextHeight: number,
  measured: MeasuredCardSize | null,
  env: HudGeometryEnv,
): Promise<ResolvedHudGeometry> {
  const expanded = mode === "preview" && expandedPreview;
  // A stored anchor also needs the monitor list: both reads go out together.
  const stored = expanded ? null : readPillAnchor(() => env.readAnchor());
  const others = stored ? readMonitorBounds(env) : null;
  const monitor = await env.currentMonitor();
  if (expanded) {
    const wanted = Math.max(PREVIEW_EXPANDED_MIN_CARD_H, Math.round(naturalTextHeight + PREVIEW_CARD_CHROME_H));
    const extraH = PREVIEW_PAD_Y * 2;
    if (!monitor) {
      return {
        size: { width: PREVIEW_EXPANDED_WIDTH, height: wanted + extraH },
        position: null,
        previewCard: { width: PREVIEW_EXPANDED_CARD_W, height: wanted },
      };
    }
    const work = monitorWorkArea(monitor);
    const windowW = Math.max(1, Math.min(PREVIEW_EXPANDED_WIDTH, work.width - 2 * PREVIEW_EXPANDED_SIDE_MARGIN));
    const cardW = Math.max(1, windowW - 2 * PREVIEW_PAD_X);
    const cardH = Math.min(
      wanted,
      Math.max(1, work.height - (PREVIEW_EXPANDED_TOP_MARGIN + PREVIEW_EXPANDED_BOTTOM_MARGIN + extraH)),
    );
    const windowH = cardH + extraH;
    return {
      size: { width: windowW, height: windowH },
      position: { x: work.x + (work.width - windowW) / 2, y: work.y + (work.height - windowH) / 2 },
      previewCard: { width: cardW, height: cardH },
    };
  }
  const g = hudModeGeometry(mode, measured, env.availHeight);
  const size = { width: g.windowW, height: g.windowH };
  if (!monitor) return { size, position: null };
  // A stored anchor is clamped to the monitor that holds it, not to the
  // calling window's: the HUD, parked on one monitor, shows its arming
  // control where the recording control was clicked on another.
  let bounds = monitorBounds(monitor);
  if (stored && others) bounds = monitorOfAnchor(bounds, await others, stored);
  const anchor = pillAnchorOnMonitor(bounds, stored);
  let position = windowPositionFromPillAnchor(mode, anchor, measured, env.availHeight);
  if (!isHudControlFamilyMode(mode)) {
    const fit = (v: number, lo: number, extent: number, span: number) =>
      extent >= span ? lo : Math.min(Math.max(v, lo), lo + span - extent);
    position = { x: fit(position.x, bounds.x, g.windowW, bounds.width), y: fit(position.y, bounds.y, g.windowH, bounds.height) };
  }
  return { size, position };
}

/** Reads "hud-position" from local storage (throws when storage is unavailable). */
export function readStoredAnchorText(): string | null {
  return window.localStorage.getItem(HUD_POSITION_KEY);
}

/** Writes the pill anchor; failures are ignored. */
export function storePillAnchor(anchor: Point): void {
  try {
    window.localStorage.setItem(HUD_POSITION_KEY, JSON.stringify({ x: anchor.x, y: anchor.y }));
  } catch {
    // storage unavailable: the old anchor stays
  }
}
