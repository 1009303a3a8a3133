// A small uppercase pill tinted by a tone.
import type { CSSProperties } from "react";
import { cn } from "./cn";

export type Tone = "frost" | "neutral" | "mint" | "rose" | "gold";

const mix = (token: string, percent: number) => `color-mix(in srgb, var(${token}) ${percent}%, transparent)`;

/** Background, border and ink of each tone. */
export const TONE_STYLES: Readonly<Record<Tone, CSSProperties>> = Object.freeze({
  frost: { background: mix("--color-frost", 15), borderColor: mix("--color-frost", 30), color: "var(--color-frost-deep)" },
  mint: { background: mix("--color-mint", 14), borderColor: mix("--color-mint", 32), color: "var(--color-mint)" },
  rose: { background: mix("--color-rose", 14), borderColor: mix("--color-rose", 32), color: "var(--color-rose)" },
  gold: { background: mix("--color-gold", 15), borderColor: mix("--color-gold", 32), color: "var(--color-gold-deep)" },
  neutral: { background: "var(--surface-control)", borderColor: "var(--border-hairline)", color: "var(--color-steel)" },
});

export interface ToneBadgeProps {
  label: string;
  tone?: Tone;
  /** "md" 10 px text, "sm" 9 px. */
  size?: "md" | "sm";
  className?: string;
}

export function ToneBadge({ label, tone = "neutral", size = "md", className }: ToneBadgeProps) {
  return (
    <span
      data-slot="tone-badge"
      data-tone={tone}
      className={cn(
        "inline-flex shrink-0 items-center rounded-full border font-display font-semibold uppercase leading-none tracking-[0.08em] whitespace-nowrap",
        size === "sm" ? "px-1.5 py-[3px] text-[9px]" : "px-2 py-1 text-[10px]",
        className,
      )}
      style={TONE_STYLES[tone]}
    >
      {label}
    </span>
  );
}
