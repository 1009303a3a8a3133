import { describe, expect, it } from "vitest";
import {
  MODE_GEOMETRY,
  claudeCardCeiling,
  dedicatedRecordingControlPositionFromPillAnchor,
  hudModeGeometry,
  hudWindowRegionForMode,
  pillAnchorFromDedicatedRecordingControlPosition,
  pillAnchorFromWindowPosition,
  resolveHudGeometry,
  windowPositionFromPillAnchor,
  type HudGeometryMode,
  type MeasuredCardSize,
  type PhysicalMonitor,
} from "./geometry";

const MODES = Object.keys(MODE_GEOMETRY) as HudGeometryMode[];

/** A 1920 x 1080 logical monitor at a logical origin, scaled. */
function monitor(scale: number, origin = { x: 0, y: 0 }, logical = { width: 1920, height: 1080 }, taskbar = 40): PhysicalMonitor {
  return {
    position: { x: origin.x * scale, y: origin.y * scale },
    size: { width: logical.width * scale, height: logical.height * scale },
    workArea: {
      position: { x: origin.x * scale, y: origin.y * scale },
      size: { width: logical.width * scale, height: (logical.height - taskbar) * scale },
    },
    scaleFactor: scale,
  };
}

const env = (m: PhysicalMonitor | null, anchor: string | null = null, monitors?: () => Promise<PhysicalMonitor[]>) => ({
  currentMonitor: async () => m,
  ...(monitors ? { monitors } : {}),
  readAnchor: () => anchor,
  availHeight: 1040,
});

describe("mode geometry", () => {
  it("every card sits inside its window at its pads, and the card's bottom centre is the pill's", () => {
    for (const mode of MODES) {
      const g = MODE_GEOMETRY[mode];
      expect(g.padX + g.cardW + g.padX, mode).toBe(g.windowW);
      expect(g.padY + g.cardH, mode).toBeLessThanOrEqual(g.windowH);
      const anchor = { x: 700, y: 500 };
      const p = windowPositionFromPillAnchor(mode, anchor, null);
      expect(p.x + g.padX + g.cardW / 2, mode).toBe(anchor.x + 60);
      expect(p.y + g.padY + g.cardH, mode).toBe(anchor.y + 36);
      expect(pillAnchorFromWindowPosition(mode, p, null), mode).toEqual(anchor);
    }
  });

  it("the recording control window shares the anchor's centre and bottom", () => {
    const anchor = { x: 900, y: 920 };
    const p = dedicatedRecordingControlPositionFromPillAnchor(anchor);
    expect(p).toEqual({ x: 918, y: 918 });
    expect(pillAnchorFromDedicatedRecordingControlPosition(p)).toEqual(anchor);
    // its content (2 px pad) ends where the HUD's arming card ends
    const arming = windowPositionFromPillAnchor("arming", anchor, null);
    expect(p.y + 40 - 2).toBe(arming.y + MODE_GEOMETRY.arming.padY + MODE_GEOMETRY.arming.cardH);
    expect(p.x + 42).toBe(arming.x + 66);
  });

  it.each<[string, HudGeometryMode, MeasuredCardSize | null, number, Partial<ReturnType<typeof hudModeGeometry>>]>([
    ["permission grows to its measured height", "permission", { surface: "permission", width: 300, height: 100 }, 1040, { cardH: 100, windowH: 132 }],
    ["permission is held to its maximum", "permission", { surface: "permission", width: 300, height: 400 }, 1040, { cardH: 128, windowH: 160 }],
    ["a question is held to the screen's ceiling", "question", { surface: "question", width: 380, height: 900 }, 700, { cardH: 620 }],
    ["a question on a short screen", "question", { surface: "question", width: 380, height: 900 }, 500, { cardH: 452, windowH: 484 }],
    ["a question is at least its minimum", "question", { surface: "question", width: 380, height: 100 }, 1040, { cardH: 240, windowH: 272 }],
    ["a measured size of another surface is ignored", "response", { surface: "question", width: 380, height: 500 }, 1040, { cardH: 220 }],
    ["a summary may be short", "summary", { surface: "response", width: 380, height: 90 }, 1040, { cardH: 90, windowH: 122 }],
    ["a small panel card is centred", "panel", { surface: "panel", width: 240, height: 64.4 }, 1040, { cardW: 240, cardH: 64, padX: 60, padY: 68 }],
    ["a panel card larger than the window keeps the table", "panel", { surface: "panel", width: 400, height: 168 }, 1040, MODE_GEOMETRY.panel],
  ])("%s", (_name, mode, measured, avail, expected) => {
    expect(hudModeGeometry(mode, measured, avail)).toMatchObject(expected);
  });

  it("the card ceiling", () => {
    expect(claudeCardCeiling(240, 620, 0)).toBe(620);
    expect(claudeCardCeiling(240, 620, 700)).toBe(620);
    expect(claudeCardCeiling(240, 620, 300)).toBe(252);
    expect(claudeCardCeiling(240, 620, 100)).toBe(240);
  });
});

describe("clip regions", () => {
  it.each<[HudGeometryMode, MeasuredCardSize | null, object | null]>([
    ["preview", null, { x: 12, y: 8, width: 336, height: 176, cornerRadius: 32 }],
    ["active", null, { x: 2, y: 0, width: 128, height: 52, cornerRadius: 26 }],
    ["arming", null, { x: 2, y: 0, width: 128, height: 52, cornerRadius: 26 }],
    ["launcher", null, { x: 2, y: 0, width: 128, height: 52, cornerRadius: 26 }],
    ["seed", null, { x: 40, y: 26, width: 52, height: 26, cornerRadius: 13 }],
    ["panel", null, { x: 12, y: 8, width: 336, height: 184, cornerRadius: 28 }],
    ["question", null, { x: 12, y: 8, width: 396, height: 256, cornerRadius: 30 }],
    ["permission", null, { x: 12, y: 8, width: 316, height: 90, cornerRadius: 28 }],
    ["pill", null, null],
    ["panel", { surface: "panel", width: 400, height: 220, radius: 12 }, { x: -28, y: -18, width: 416, height: 236, cornerRadius: 20 }],
  ])("%s %j", (mode, measured, expected) => {
    expect(hudWindowRegionForMode(mode, measured, null, null, 1040)).toEqual(expected);
  });

  it("falls back to the last region when no measured size matches", () => {
    const fallback = { x: 1, y: 2, width: 3, height: 4, cornerRadius: 1 };
    expect(hudWindowRegionForMode("question", null, fallback, null, 1040)).toBe(fallback);
    expect(hudWindowRegionForMode("question", { surface: "question", width: 380, height: 300 }, fallback, null, 1040)).toEqual({
      x: 12, y: 8, width: 396, height: 316, cornerRadius: 30,
    });
  });

  it("no region's radius exceeds half its smaller side, so the shell never refuses one", () => {
    const sizes = [1, 7, 36, 74, 168, 300, 721];
    for (const mode of MODES) {
      for (const width of sizes) {
        for (const height of sizes) {
          for (const surface of ["panel", "question", "response", "permission"] as const) {
            const r = hudWindowRegionForMode(mode, { surface, width, height, radius: 40 }, null, null, 1040);
            if (!r) continue;
            expect(r.cornerRadius).toBeLessThanOrEqual(Math.min(r.width, r.height) / 2);
            expect(r.width).toBeGreaterThan(0);
            expect(r.height).toBeGreaterThan(0);
          }
        }
      }
    }
  });
});

describe("resolveHudGeometry", () => {
  it.each([1, 1.25, 1.5, 2])("the default pill goes 160 above the bottom, centred, at scale %s", async (scale) => {
    const g = await resolveHudGeometry("pill", false, 0, null, env(monitor(scale)));
    expect(g).toEqual({ size: { width: 160, height: 80 }, position: { x: 880, y: 898 } });
  });

  it.each([1, 1.25, 1.5, 2])("a monitor to the right at scale %s keeps logical coordinates", async (scale) => {
    const g = await resolveHudGeometry("preview", false, 0, null, env(monitor(scale, { x: 1920, y: 0 })));
    expect(g.position).toEqual({ x: 1920 + 900 + 60 - 160 - 20, y: 920 + 36 - 160 - 16 });
  });

  it("clamps a stored anchor to the monitor, then the window to the monitor (not the control family)", async () => {
    const atOrigin = JSON.stringify({ x: 0, y: 0 });
    expect((await resolveHudGeometry("pill", false, 0, null, env(monitor(1), atOrigin))).position).toEqual({ x: 0, y: 0 });
    expect((await resolveHudGeometry("arming", false, 0, null, env(monitor(1), atOrigin))).position).toEqual({ x: -6, y: -8 });
    expect((await resolveHudGeometry("seed", false, 0, null, env(monitor(1), atOrigin))).position).toEqual({ x: -6, y: -8 });
    const farAway = JSON.stringify({ x: 5000, y: 5000 });
    expect((await resolveHudGeometry("pill", false, 0, null, env(monitor(1.5), farAway))).position).toEqual({ x: 1760, y: 1000 });
    expect((await resolveHudGeometry("preview", false, 0, null, env(monitor(2), farAway))).position).toEqual({ x: 1560, y: 888 });
  });

  it("keeps the control's card on a monitor that shrank under a stored anchor, though its window is not clamped", async () => {
    // stored on a 2560 x 1440 monitor, now 1280 x 720
    const shrunk = monitor(1, { x: 0, y: 0 }, { width: 1280, height: 720 }, 0);
    const stored = JSON.stringify({ x: 2500, y: 1300 });
    for (const mode of ["seed", "launcher", "arming", "active"] as const) {
      const g = MODE_GEOMETRY[mode];
      const { position } = await resolveHudGeometry(mode, false, 0, null, env(shrunk, stored));
      const card = { x: position!.x + g.padX, y: position!.y + g.padY };
      expect(card, mode).toEqual({ x: 1160 + 60 - g.cardW / 2, y: 684 + 36 - g.cardH });
      expect(card.x + g.cardW, mode).toBeLessThanOrEqual(1280);
      expect(card.y + g.cardH, mode).toBeLessThanOrEqual(720);
    }
  });

  describe("on two monitors, the stored anchor's monitor rules, not the calling window's", () => {
    // A (the calling window's) at the origin; B to its right, taller, its top 200 lower.
    const A = monitor(1);
    const B = monitor(1, { x: 1920, y: 200 }, { width: 2560, height: 1440 });
    const both = async () => [A, B];
    const at = (x: number, y: number) => JSON.stringify({ x, y });

    it.each<[string, string | null, () => Promise<PhysicalMonitor[]>, HudGeometryMode, { x: number; y: number }]>([
      ["an anchor on B places the arming control there, where the launcher was", at(3000, 1200), both, "arming", { x: 2994, y: 1192 }],
      ["and the pill", at(3000, 1200), both, "pill", { x: 2980, y: 1178 }],
      ["an anchor near B's bottom edge is clamped to B, not to A", at(3000, 1630), both, "arming", { x: 2994, y: 1596 }],
      ["an anchor beyond B (B shrank) goes to B's edge, the nearest", at(5000, 900), both, "pill", { x: 4320, y: 878 }],
      ["an anchor on no monitor, nearest to A, stays with A", at(100, -400), both, "arming", { x: 94, y: -8 }],
      ["without a stored anchor, the default on the calling window's monitor", null, both, "pill", { x: 880, y: 898 }],
      ["when the monitors cannot be read, the calling window's monitor", at(3000, 1200), async () => Promise.reject(new Error("no list")), "pill", { x: 1760, y: 1000 }],
    ])("%s", async (_name, stored, monitors, mode, position) => {
      expect((await resolveHudGeometry(mode, false, 0, null, env(A, stored, monitors))).position).toEqual(position);
    });

    it("asks for the monitor list together with the current monitor, and only with a stored anchor", async () => {
      const asked: string[] = [];
      let answer!: (m: PhysicalMonitor) => void;
      const slow = {
        currentMonitor: () => {
          asked.push("current");
          return new Promise<PhysicalMonitor>((resolve) => (answer = resolve));
        },
        monitors: async () => {
          asked.push("all");
          return [A, B];
        },
        availHeight: 1040,
      };
      const resolving = resolveHudGeometry("pill", false, 0, null, { ...slow, readAnchor: () => at(3000, 1200) });
      expect(asked).toEqual(["all", "current"]); // both out before either answers
      answer(A);
      expect((await resolving).position).toEqual({ x: 2980, y: 1178 });

      asked.length = 0;
      const plain = resolveHudGeometry("pill", false, 0, null, { ...slow, readAnchor: () => null });
      answer(A);
      await plain;
      expect(asked).toEqual(["current"]);
    });

    it("the recording control and the HUD, each on its own monitor, put the control and the arming card in one place", async () => {
      const stored = at(3000, 1200);
      const control = (await resolveHudGeometry("seed", false, 0, null, env(B, stored, both))).position!;
      const hud = (await resolveHudGeometry("arming", false, 0, null, env(A, stored, both))).position!;
      const launcher = dedicatedRecordingControlPositionFromPillAnchor(pillAnchorFromWindowPosition("seed", control, null));
      // the same centre line and the same bottom edge (the control's content pad 2, the HUD's 8)
      expect(launcher.x + 42).toBe(hud.x + 66);
      expect(launcher.y + 40 - 2).toBe(hud.y + 52 - 8);
    });
  });

  it.each([
    ["not JSON", "{x"],
    ["without numbers", JSON.stringify({ x: "1", y: 2 })],
    ["not finite", '{"x": 1e999, "y": 2}'],
    ["null", "null"],
  ])("ignores a stored anchor %s", async (_name, raw) => {
    expect((await resolveHudGeometry("pill", false, 0, null, env(monitor(1), raw))).position).toEqual({ x: 880, y: 898 });
  });

  it("has no position without a monitor", async () => {
    expect(await resolveHudGeometry("active", false, 0, null, env(null))).toEqual({ size: { width: 132, height: 52 }, position: null });
  });

  it("a window larger than the monitor goes to its left and top edge", async () => {
    const small = monitor(1, { x: 10, y: 20 }, { width: 300, height: 150 }, 0);
    expect((await resolveHudGeometry("question", false, 0, null, env(small))).position).toEqual({ x: 10, y: 20 });
  });

  it.each([1, 1.25, 1.5, 2])("centres the expanded preview in the work area at scale %s", async (scale) => {
    const g = await resolveHudGeometry("preview", true, 200, null, env(monitor(scale)));
    expect(g.size).toEqual({ width: 560, height: 392 });
    expect(g.previewCard).toEqual({ width: 520, height: 360 });
    expect(g.position).toEqual({ x: 680, y: (1040 - 392) / 2 });
  });

  it("fits the expanded preview to a small work area and caps a long text", async () => {
    const narrow = monitor(1, { x: 0, y: 0 }, { width: 600, height: 500 }, 0);
    const g = await resolveHudGeometry("preview", true, 40 * 20.44, null, env(narrow));
    expect(g.size).toEqual({ width: 552, height: 452 });
    expect(g.previewCard).toEqual({ width: 512, height: 420 });
    const none = await resolveHudGeometry("preview", true, 500, null, env(null));
    expect(none).toEqual({ size: { width: 560, height: 631 }, position: null, previewCard: { width: 520, height: 599 } });
  });
});
