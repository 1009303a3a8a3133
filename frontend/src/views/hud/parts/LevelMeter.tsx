// The seven-bar level meter. Its tick depends only on whether it runs; each
// tick reads the latest audio level, so a stream of level messages never
// restarts it.
import { useEffect, useState } from "react";
import { useAnimatedStyle, type MotionSpec } from "../../../overlay/motion";
import type { AudioLevel } from "../dictation/controller";

const BARS = 7;
export const METER_TICK_MS = 120;
const REST = Array<number>(BARS).fill(2);
const BAR_SPRING: MotionSpec = { kind: "spring", bounce: 0.2, duration: 0.4 };

/** A bar's height for a level message and a uniform random number in [0, 1). */
export function meterBarHeight(level: AudioLevel, r: number): number {
  const value = Math.sqrt(Math.max(level.rms, 0.6 * level.peak, 0));
  const h = 2 + r * 16 * value;
  return Math.min(18, Math.max(2, Number.isFinite(h) ? h : 2));
}

function Bar({ height, reducedMotion }: { height: number; reducedMotion: boolean }) {
  const ref = useAnimatedStyle<HTMLSpanElement>({ height }, BAR_SPRING, reducedMotion);
  return <span ref={ref} style={{ width: 2, borderRadius: 999, background: "var(--frost-muted)", display: "block" }} />;
}

export function LevelMeter({
  running,
  level,
  reducedMotion,
  random = Math.random,
}: {
  running: boolean;
  level: AudioLevel;
  reducedMotion: boolean;
  random?: () => number;
}) {
  const [heights, setHeights] = useState<number[]>(REST);
  useEffect(() => {
    if (!running) {
      setHeights(REST);
      return;
    }
    const timer = setInterval(() => setHeights(Array.from({ length: BARS }, () => meterBarHeight(level, random()))), METER_TICK_MS);
    return () => clearInterval(timer);
    // level is a live object read at each tick
  }, [running, level, random]);
  return (
    <div data-testid="hud-level-meter" data-running={String(running)} aria-hidden="true" style={{ display: "flex", alignItems: "center", gap: 3, height: 18 }}>
      {heights.map((h, i) => (
        <Bar key={i} height={h} reducedMotion={reducedMotion} />
      ))}
    </div>
  );
}
