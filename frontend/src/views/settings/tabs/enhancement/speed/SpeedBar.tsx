// The speed bar: 0 to 60 words per second, the slow zone tinted rose up to
// 27 and the near-target zone tinted in caution up to 38, with thin marks at
// both. While nothing is measured a highlight sweeps across; a measured
// speed fills the bar in its colour, the number above it counting along.
import { useEffect, useRef, useState } from "react";
import { animate, motion } from "motion/react";
import { cn, usePrefersReducedMotion } from "../../../../../ui";
import { SPEED_BAR_MAX_WPS, SPEED_SLOW_WPS, SPEED_TARGET_WPS, type SpeedTone } from "./speed";

export interface SpeedBarProps {
  mode: "fill" | "marquee";
  /** The speed to show (words per second). */
  wps?: number | null;
  /** Used when `wps` is not given. */
  value?: number | null;
  tone?: SpeedTone;
  /** Stands in place of the number. */
  caption?: string;
  /** Show the speed at once, without counting up to it. */
  settled?: boolean;
}

const TONE_COLOURS: Readonly<Record<SpeedTone, string>> = {
  frost: "var(--color-frost)",
  mint: "var(--color-mint)",
  caution: "var(--color-caution)",
  rose: "var(--color-rose)",
};

const pct = (wps: number) => `${(Math.min(Math.max(wps, 0), SPEED_BAR_MAX_WPS) / SPEED_BAR_MAX_WPS) * 100}%`;

/** The speed the bar moves to: `wps`, else `value` rounded, else 0. */
export function speedBarTarget(wps: number | null | undefined, value: number | null | undefined): number {
  if (typeof wps === "number" && Number.isFinite(wps)) return wps;
  if (typeof value === "number" && Number.isFinite(value)) return Math.round(value);
  return 0;
}

/** Seconds the bar takes to reach a new speed: long from an empty bar, short from a shown one. */
export const speedBarDuration = (from: number): number => (from < 0.5 ? 1.2 : 0.25);

export function SpeedBar({ mode, wps, value, tone = "frost", caption, settled = false }: SpeedBarProps) {
  const reduced = usePrefersReducedMotion();
  const target = speedBarTarget(wps, value);
  const [shown, setShown] = useState(settled || reduced ? target : 0);
  const shownRef = useRef(shown);
  shownRef.current = shown;

  useEffect(() => {
    if (mode !== "fill") return;
    if (settled || reduced) {
      setShown(target);
      return;
    }
    const from = shownRef.current;
    const controls = animate(from, target, { duration: speedBarDuration(from), ease: [0.22, 1, 0.36, 1], onUpdate: setShown });
    return () => controls.stop();
  }, [mode, target, settled, reduced]);

  const colour = TONE_COLOURS[tone];
  return (
    <div data-slot="speed-bar" data-mode={mode} data-tone={tone} className="w-full">
      <div className="mb-1.5 flex h-5 items-end justify-between text-steel">
        {caption ? (
          <span data-slot="speed-caption" className="text-[11.5px]">
            {caption}
          </span>
        ) : mode === "fill" ? (
          <span data-slot="speed-number" className="font-display text-[15px] font-semibold text-slate tabular-nums">
            {Math.round(shown)}
            <span className="ml-1 text-[11px] font-normal text-steel">words / sec</span>
          </span>
        ) : (
          <span />
        )}
      </div>
      <div
        aria-hidden="true"
        className="relative h-2.5 w-full overflow-hidden rounded-full"
        style={{ background: "color-mix(in srgb, var(--color-steel) 14%, transparent)" }}
      >
        <span className="absolute inset-y-0 left-0" style={{ width: pct(SPEED_SLOW_WPS), background: "color-mix(in srgb, var(--color-rose) 16%, transparent)" }} />
        <span
          className="absolute inset-y-0"
          style={{ left: pct(SPEED_SLOW_WPS), width: `calc(${pct(SPEED_TARGET_WPS)} - ${pct(SPEED_SLOW_WPS)})`, background: "var(--color-caution-mist)" }}
        />
        {mode === "fill" ? (
          <span
            data-slot="speed-fill"
            className={cn("absolute inset-y-0 left-0 overflow-hidden rounded-full")}
            style={{ width: pct(shown), background: colour }}
          >
            {tone === "frost" && !reduced && (
              <motion.span
                className="absolute inset-y-0 w-1/2"
                style={{ background: "linear-gradient(90deg, transparent, rgba(255,255,255,0.55), transparent)" }}
                initial={{ left: "-50%" }}
                animate={{ left: ["-50%", "100%"] }}
                transition={{ duration: 1.4, repeat: Infinity, ease: "linear" }}
              />
            )}
          </span>
        ) : (
          <motion.span
            data-slot="speed-marquee"
            className="absolute inset-y-0 w-1/4 rounded-full"
            style={{ background: `linear-gradient(90deg, transparent, ${TONE_COLOURS.frost}, transparent)` }}
            initial={{ left: "-25%" }}
            animate={reduced ? { left: "37%" } : { left: ["-25%", "100%"] }}
            transition={reduced ? { duration: 0 } : { duration: 1.5, repeat: Infinity, ease: "linear" }}
          />
        )}
        {[SPEED_SLOW_WPS, SPEED_TARGET_WPS].map((mark) => (
          <span key={mark} className="absolute inset-y-0 w-px" style={{ left: pct(mark), background: "color-mix(in srgb, var(--color-slate) 35%, transparent)" }} />
        ))}
      </div>
    </div>
  );
}
