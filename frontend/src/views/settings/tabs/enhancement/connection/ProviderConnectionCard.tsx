// The connection card: which provider cleans up the text and what it needs.
// Unconfigured it stands open with its invitation; otherwise its header
// names the provider (and, closed, the model) and opens the controls.
import type { ReactNode } from "react";
import { AnimatePresence, motion } from "motion/react";
import { ChevronDownIcon, SPRING_SETTLE, cn } from "../../../../../ui";
import { providerPrivacyHint } from "../providers";
import type { CardState } from "./card-model";
import { PrivacyMark } from "./icons";

export interface ProviderConnectionCardProps {
  state: CardState;
  /** The effective provider. */
  provider: string;
  providerLabel: string;
  summary: string;
  reducedMotion: boolean;
  /** Shown open (the tab decides: asked open, unconfigured, or not allowed). */
  open: boolean;
  toggle: () => void;
  customHost: string;
  ollamaEndpoint: string;
  controls: ReactNode;
  onDone: () => void;
}

export function ProviderConnectionCard({
  state,
  provider,
  providerLabel,
  summary,
  reducedMotion,
  open,
  toggle,
  customHost,
  ollamaEndpoint,
  controls,
  onDone,
}: ProviderConnectionCardProps) {
  const hint = providerPrivacyHint(provider, customHost, ollamaEndpoint);
  const shell = "rounded-(--radius-row) border bg-(--surface-raised) shadow-glass-sm";

  if (state === "unconfigured") {
    return (
      <section data-testid="connection-card" data-state={state} aria-labelledby="connection-card-title" className={cn(shell, "border-(--border-standard) p-4")}>
        <h2 id="connection-card-title" className="text-[14px] font-semibold text-slate">
          Connect a cleanup model
        </h2>
        <p className="mt-0.5 mb-3 text-[12.5px] leading-snug text-steel">Pick a provider and add its API key.</p>
        {controls}
      </section>
    );
  }

  const closedSummary = provider === "custom" ? [customHost, summary].filter((s) => s !== "").join(" · ") : summary;
  const ariaLabel = `${providerLabel}${summary ? `, ${summary}` : ""}. ${hint}`;
  const transition = reducedMotion ? { duration: 0 } : SPRING_SETTLE;

  return (
    <section
      data-testid="connection-card"
      data-state={state}
      className={cn(shell, state === "failed" ? "border-rose/45" : "border-(--border-standard)")}
    >
      <button
        type="button"
        aria-expanded={open}
        aria-label={ariaLabel}
        onClick={toggle}
        className="flex w-full items-center gap-2.5 rounded-(--radius-row) px-4 py-3 text-left transition-colors hover:bg-(--surface-hover)"
      >
        <PrivacyMark provider={provider} hint={hint} size={16} />
        <span className="text-[14px] font-semibold text-slate">{providerLabel}</span>
        {!open && closedSummary && <span className="min-w-0 flex-1 truncate text-[12.5px] text-steel">{closedSummary}</span>}
        <motion.span
          aria-hidden="true"
          className="ml-auto inline-flex shrink-0 text-steel"
          initial={false}
          animate={{ rotate: open ? 180 : 0 }}
          transition={transition}
        >
          <ChevronDownIcon />
        </motion.span>
      </button>
      <AnimatePresence initial={false}>
        {open && (
          <motion.div
            key="body"
            data-slot="connection-card-body"
            className="overflow-hidden"
            initial={{ height: 0, opacity: 0 }}
            animate={{ height: "auto", opacity: 1 }}
            exit={{ height: 0, opacity: 0 }}
            transition={transition}
          >
            <div className="border-t border-(--divider) px-4 pt-3 pb-4">
              {controls}
              <div className="mt-3 flex justify-end">
                <button
                  type="button"
                  onClick={onDone}
                  className="rounded-full border border-[color-mix(in_srgb,var(--color-steel)_28%,transparent)] bg-(--surface-control) px-4 py-1.5 text-[12.5px] font-semibold text-slate transition-colors hover:bg-(--surface-hover)"
                >
                  Done
                </button>
              </div>
            </div>
          </motion.div>
        )}
      </AnimatePresence>
    </section>
  );
}
