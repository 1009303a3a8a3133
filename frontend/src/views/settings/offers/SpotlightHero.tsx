// The illustration band at the top of a spotlight offer: a soft glow from the
// top, a tinted glow that breathes, the offer's own picture and a hairline
// at the bottom. With reduced motion everything stands still.
import { useId } from "react";
import { motion } from "motion/react";
import { usePrefersReducedMotion } from "../../../ui";
import type { OfferHero } from "./catalogue";

const forever = (duration: number, delay = 0) => ({ duration, delay, repeat: Infinity, ease: "easeInOut" as const });

export function SpotlightHero({ hero }: { hero: OfferHero }) {
  const still = usePrefersReducedMotion();
  return (
    <div data-slot="spotlight-hero" data-hero={hero} aria-hidden="true" className="relative flex h-[150px] shrink-0 items-center justify-center overflow-hidden">
      <div
        className="absolute inset-x-0 top-0 h-full"
        style={{ background: "radial-gradient(ellipse 70% 90% at 50% 0%, var(--halo-frost), transparent 70%)" }}
      />
      <motion.div
        className="absolute top-1/2 left-1/2 size-[220px] -translate-x-1/2 -translate-y-1/2 rounded-full"
        style={{ background: "radial-gradient(circle, var(--frost-mesh-1), transparent 68%)" }}
        initial={false}
        animate={still ? { opacity: 1, scale: 1 } : { opacity: [0.62, 1, 0.62], scale: [0.97, 1.03, 0.97] }}
        transition={still ? { duration: 0 } : forever(4.2)}
      />
      <div className="relative">{hero === "gemini" ? <StarsHero still={still} /> : <LogoMarkHero still={still} />}</div>
      <div className="absolute inset-x-0 bottom-0 h-px" style={{ background: "var(--border-standard)" }} />
    </div>
  );
}

/** The application's mark (a microphone between sound waves) in a left-to-right frost gradient, breathing. */
function LogoMarkHero({ still }: { still: boolean }) {
  const gradient = useId();
  return (
    <motion.svg
      data-slot="logo-mark"
      width={132}
      height={74}
      viewBox="0 0 132 74"
      fill="none"
      initial={false}
      animate={still ? { opacity: 1, scale: 1 } : { opacity: [0.85, 1, 0.85], scale: [0.965, 1, 0.965] }}
      transition={still ? { duration: 0 } : forever(3.6)}
    >
      <defs>
        <linearGradient id={gradient} x1="0" y1="0" x2="1" y2="0">
          <stop offset="0" stopColor="var(--color-frost-light)" />
          <stop offset="0.5" stopColor="var(--color-frost)" />
          <stop offset="1" stopColor="var(--color-frost-deep)" />
        </linearGradient>
      </defs>
      <g stroke={`url(#${gradient})`} strokeWidth={4} strokeLinecap="round">
        <path d="M30 22c-6 8-6 22 0 30M18 14c-11 14-11 32 0 46" />
        <path d="M102 22c6 8 6 22 0 30M114 14c11 14 11 32 0 46" />
        <path d="M50 36c0 9 7 16 16 16s16-7 16-16M66 52v12M56 66h20" />
      </g>
      <rect x={56} y={6} width={20} height={38} rx={10} fill={`url(#${gradient})`} />
    </motion.svg>
  );
}

function star(cx: number, cy: number, r: number): string {
  const w = r * 0.28;
  return `M${cx} ${cy - r}C${cx + w * 0.35} ${cy - w} ${cx + w} ${cy - w * 0.35} ${cx + r} ${cy}C${cx + w} ${cy + w * 0.35} ${cx + w * 0.35} ${cy + w} ${cx} ${cy + r}C${cx - w * 0.35} ${cy + w} ${cx - w} ${cy + w * 0.35} ${cx - r} ${cy}C${cx - w} ${cy - w * 0.35} ${cx - w * 0.35} ${cy - w} ${cx} ${cy - r}Z`;
}

/** A large and a small four-pointed star and a dot in frost tones, pulsing one after the other. */
function StarsHero({ still }: { still: boolean }) {
  const pulse = (delay: number) =>
    still
      ? { animate: { opacity: 1, scale: 1 }, transition: { duration: 0 } }
      : { animate: { opacity: [0.7, 1, 0.7], scale: [0.94, 1.04, 0.94] }, transition: forever(3.4, delay) };
  return (
    <svg data-slot="stars" width={132} height={96} viewBox="0 0 132 96" fill="none">
      <motion.path d={star(58, 50, 34)} fill="var(--color-frost)" initial={false} style={{ transformOrigin: "58px 50px" }} {...pulse(0)} />
      <motion.path d={star(98, 24, 14)} fill="var(--color-frost-light)" initial={false} style={{ transformOrigin: "98px 24px" }} {...pulse(1.2)} />
      <motion.circle cx={100} cy={68} r={4} fill="var(--color-frost-deep)" initial={false} style={{ transformOrigin: "100px 68px" }} {...pulse(1.2)} />
    </svg>
  );
}
