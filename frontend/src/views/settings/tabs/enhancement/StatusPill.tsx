// The status pill beside the tab's title: a live region that fades between
// kinds; its dot pulses while a model loads (unless motion is reduced).
import { AnimatePresence, motion } from "motion/react";
import { Tooltip, usePrefersReducedMotion } from "../../../../ui";
import { statusPill, type EnhancementStatus, type PillTone } from "./status";

const TONES: Readonly<Record<PillTone, { ink: string; background: string; border: string }>> = Object.freeze({
  mint: {
    ink: "var(--color-mint)",
    background: "color-mix(in srgb, var(--color-mint) 12%, transparent)",
    border: "color-mix(in srgb, var(--color-mint) 32%, transparent)",
  },
  rose: {
    ink: "var(--color-rose)",
    background: "color-mix(in srgb, var(--color-rose) 10%, transparent)",
    border: "color-mix(in srgb, var(--color-rose) 32%, transparent)",
  },
  gold: {
    ink: "var(--color-gold-deep)",
    background: "color-mix(in srgb, var(--color-gold) 14%, transparent)",
    border: "color-mix(in srgb, var(--color-gold) 34%, transparent)",
  },
});

export function StatusPill({ status, provider }: { status: EnhancementStatus; provider: string }) {
  const reduced = usePrefersReducedMotion();
  const pill = statusPill(status, provider);
  return (
    <div role="status" aria-live="polite" data-testid="enhancement-status" data-kind={status.kind} className="min-w-0">
      <AnimatePresence mode="wait" initial={false}>
        {pill && (
          <motion.span
            key={status.kind}
            className="inline-flex max-w-full"
            initial={{ opacity: 0 }}
            animate={{ opacity: 1 }}
            exit={{ opacity: 0 }}
            transition={{ duration: reduced ? 0 : 0.15 }}
          >
            <Tooltip content={pill.tooltip} side="auto" width={240}>
              <span
                data-slot="status-pill"
                tabIndex={0}
                className="inline-flex max-w-[320px] items-center gap-1.5 rounded-full border px-2.5 py-1 text-[11.5px] font-semibold"
                style={{ color: TONES[pill.tone].ink, background: TONES[pill.tone].background, borderColor: TONES[pill.tone].border }}
              >
                <motion.span
                  aria-hidden="true"
                  className="size-1.5 shrink-0 rounded-full bg-current"
                  animate={pill.pulsing && !reduced ? { opacity: [1, 0.4, 1] } : { opacity: 1 }}
                  transition={pill.pulsing && !reduced ? { duration: 1.6, repeat: Infinity } : { duration: 0 }}
                />
                <span aria-hidden="true" data-slot="status-text" className="truncate">
                  {pill.text}
                </span>
                <span className="sr-only">{pill.ariaLabel}</span>
              </span>
            </Tooltip>
          </motion.span>
        )}
      </AnimatePresence>
    </div>
  );
}
