// Small pieces shared by the Experimental tab and the Vadov Ivivu dialog,
// wizard and live test: the status badge, the status line with its tones,
// and key caps.
import type { ReactNode } from "react";
import { motion } from "motion/react";
import { cn, shortcutKeyCaps, usePrefersReducedMotion } from "../../../../ui";
import type { BadgeState, StatusText, StatusTone } from "./model";

const BADGE: Readonly<Record<BadgeState, { label: string; name: string; dot: string; halo: string | null }>> = {
  ready: { label: "Ready", name: "Vadov Ivivu is on and ready", dot: "var(--color-mint)", halo: "color-mix(in srgb, var(--color-mint) 28%, transparent)" },
  attention: { label: "Attention", name: "Vadov Ivivu needs attention", dot: "var(--color-gold)", halo: "color-mix(in srgb, var(--color-gold) 32%, transparent)" },
  off: { label: "Off", name: "Vadov Ivivu is off", dot: "var(--color-steel)", halo: null },
};

/** A dot with a halo and an upper-case word; the halo pulses while attention is needed. */
export function AgentSpeakStatusBadge({ state }: { state: BadgeState }) {
  const reduced = usePrefersReducedMotion();
  const b = BADGE[state];
  const pulse = state === "attention" && !reduced;
  return (
    <span role="status" aria-label={b.name} data-slot="agent-speak-badge" data-state={state} className="inline-flex shrink-0 items-center gap-1.5">
      <span aria-hidden="true" className="relative inline-flex size-2.5 items-center justify-center">
        {b.halo && (
          <motion.span
            className="absolute inset-[-3px] rounded-full"
            style={{ background: b.halo }}
            animate={pulse ? { opacity: [0.55, 1, 0.55] } : { opacity: 1 }}
            transition={pulse ? { duration: 2.4, repeat: Infinity, ease: "easeInOut" } : { duration: 0 }}
          />
        )}
        <span className="relative size-2 rounded-full" style={{ background: b.dot }} />
      </span>
      <span aria-hidden="true" className="font-display text-[10px] font-semibold tracking-[0.12em] text-steel uppercase">
        {b.label}
      </span>
    </span>
  );
}

const TONE_CLASSES: Readonly<Record<StatusTone, string>> = { error: "text-rose", attention: "text-frost-deep", normal: "text-steel" };

/**
 * A status line: rose and announced at once for an error, frost for
 * something to attend to, steel otherwise. Without a text it keeps its
 * height, so nothing below it moves.
 */
export function StatusLine({ status, id, className }: { status: StatusText | null; id?: string; className?: string }) {
  const text = status?.text ?? "";
  const tone = status?.tone ?? "normal";
  return (
    <p
      id={id}
      role={text && tone === "error" ? "alert" : "status"}
      data-slot="status-line"
      data-tone={text ? tone : "none"}
      className={cn("min-h-[18px] text-[12px] leading-[18px]", TONE_CLASSES[tone], className)}
    >
      {text}
    </p>
  );
}

/** A shortcut as small key caps joined by "+"; "Not set" without keys. */
export function KeyCaps({ shortcut, className }: { shortcut: string; className?: string }) {
  const parts = shortcutKeyCaps(shortcut);
  if (parts.length === 0) return <span className={cn("text-steel", className)}>Not set</span>;
  return (
    <span data-slot="key-caps" className={cn("inline-flex flex-wrap items-center gap-1 align-middle", className)}>
      {parts.map((part, i) => (
        <KeyCapJoin key={i} first={i === 0}>
          <kbd className="inline-flex min-w-[20px] items-center justify-center rounded-md border border-frost/35 bg-frost/10 px-1.5 py-px font-body text-[11px] font-semibold text-slate">
            {part}
          </kbd>
        </KeyCapJoin>
      ))}
    </span>
  );
}

function KeyCapJoin({ first, children }: { first: boolean; children: ReactNode }) {
  return (
    <>
      {!first && (
        <span aria-hidden="true" className="text-[11px] text-steel">
          +
        </span>
      )}
      {children}
    </>
  );
}
