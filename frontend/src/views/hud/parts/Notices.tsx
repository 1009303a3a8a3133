// The pill's notices: pin badges, the enhancement time-out and error, and the
// blocked notice. Each enters with a short fade and rise and speaks through a
// live region where it tells the user something went differently.
import type { ReactNode, Ref } from "react";
import { useAnimatedStyle, type MotionSpec, type StyleTarget } from "../../../overlay/motion";
import type { EnhancementProvider, PinVariant } from "../dictation/model";

export const PROVIDER_NAMES: Readonly<Record<EnhancementProvider, string>> = Object.freeze({
  gemini: "Gemini",
  openai: "OpenAI",
  anthropic: "Anthropic",
  ollama: "Ollama",
  local: "Local model",
  custom: "AI provider",
});

export function enhancementNoticeLabel(kind: "timeout" | "error", provider: EnhancementProvider): string {
  const what = kind === "timeout" ? "timed out" : "returned an error";
  const who = provider === "custom" ? "The AI provider" : PROVIDER_NAMES[provider];
  return `${who} ${what}. Your text was pasted without enhancement.`;
}

const POP: MotionSpec = { kind: "spring", stiffness: 600, damping: 26, delay: 0.18 };

/** A part of a glyph that springs into place once, a little after the notice appears. */
function Pop({ from, to, reducedMotion, children }: { from: StyleTarget; to: StyleTarget; reducedMotion: boolean; children: (ref: Ref<SVGGElement>) => ReactNode }) {
  const ref = useAnimatedStyle<SVGGElement>(to, POP, reducedMotion, reducedMotion ? undefined : from);
  return <>{children(ref)}</>;
}
const POP_BOX = { transformBox: "fill-box", transformOrigin: "center" } as const;

const badgeLabel = {
  fontSize: 9,
  fontWeight: 600,
  letterSpacing: "0.08em",
  textTransform: "uppercase",
  fontFamily: "Satoshi, system-ui, sans-serif",
  lineHeight: 1,
  whiteSpace: "nowrap",
} as const;

function Notice({ children, testId, live, label, reduced }: { children: ReactNode; testId: string; live?: "polite" | "assertive"; label?: string; reduced: boolean }) {
  return (
    <div
      data-testid={testId}
      {...(live ? { role: "status", "aria-live": live, "aria-label": label } : {})}
      style={{ display: "flex", alignItems: "center", gap: 6, animation: reduced ? undefined : "tq-rise-in 0.18s ease-out both" }}
    >
      {children}
    </div>
  );
}

const PIN_BADGES = {
  pinned: { text: "Pinned", color: "var(--color-frost-deep)" },
  unpinned: { text: "Unpinned", color: "var(--color-steel)" },
  routed: { text: "Sent", color: "var(--color-mint)" },
  failed: { text: "Not sent", color: "var(--color-rose)" },
} as const;

export function PinBadge({ variant, reducedMotion }: { variant: PinVariant | "failed"; reducedMotion: boolean }) {
  const badge = PIN_BADGES[variant];
  const outline = variant === "unpinned";
  const failed = variant === "failed";
  return (
    <Notice
      testId={`hud-pin-${variant}`}
      reduced={reducedMotion}
      {...(failed ? { live: "polite" as const, label: "Pinned target unavailable. Text was not sent." } : {})}
    >
      <svg width={12} height={12} viewBox="0 0 12 12" aria-hidden="true" style={{ color: badge.color, flexShrink: 0 }}>
        <path d="M6 6.5v4.5" stroke="currentColor" strokeWidth={1.3} strokeLinecap="round" />
        {outline ? (
          <circle cx="6" cy="4" r="2.6" fill="none" stroke="currentColor" strokeWidth={1.2} />
        ) : (
          <Pop from={{ scale: 0.6 }} to={{ scale: 1 }} reducedMotion={reducedMotion}>
            {(ref) => (
              <g ref={ref} style={POP_BOX}>
                <circle cx="6" cy="4" r="2.9" fill="currentColor" />
              </g>
            )}
          </Pop>
        )}
      </svg>
      <span style={{ ...badgeLabel, color: badge.color }}>{badge.text}</span>
    </Notice>
  );
}

function ProviderBlock({ provider, what }: { provider: EnhancementProvider; what: string }) {
  return (
    <span style={{ display: "flex", flexDirection: "column", width: 80, lineHeight: 1.15, whiteSpace: "nowrap", overflow: "hidden" }}>
      <span style={{ fontSize: 10, fontWeight: 500, color: "var(--color-slate)", overflow: "hidden", textOverflow: "ellipsis" }}>
        {PROVIDER_NAMES[provider]}
      </span>
      <span style={{ fontSize: 9, color: "var(--color-steel)" }}>{what}</span>
    </span>
  );
}

export function EnhanceTimeoutNotice({ provider, reducedMotion }: { provider: EnhancementProvider; reducedMotion: boolean }) {
  return (
    <Notice testId="hud-enhance-timeout" live="polite" label={enhancementNoticeLabel("timeout", provider)} reduced={reducedMotion}>
      <svg width={12} height={12} viewBox="0 0 12 12" fill="none" aria-hidden="true" style={{ color: "var(--color-gold)", flexShrink: 0 }}>
        <circle cx="6" cy="6" r="5" stroke="currentColor" strokeWidth={1.2} />
        <Pop from={{ scale: 0 }} to={{ scale: 1 }} reducedMotion={reducedMotion}>
          {(ref) => (
            <g ref={ref} style={{ transformOrigin: "6px 6px" }}>
              <path d="M6 3.3V6l1.9 1.2" stroke="currentColor" strokeWidth={1.2} strokeLinecap="round" strokeLinejoin="round" />
            </g>
          )}
        </Pop>
      </svg>
      <ProviderBlock provider={provider} what="timed out" />
    </Notice>
  );
}

export function EnhanceErrorNotice({ provider, reducedMotion }: { provider: EnhancementProvider; reducedMotion: boolean }) {
  return (
    <Notice testId="hud-enhance-error" live="polite" label={enhancementNoticeLabel("error", provider)} reduced={reducedMotion}>
      <svg width={12} height={12} viewBox="0 0 12 12" fill="none" aria-hidden="true" style={{ color: "var(--color-rose)", flexShrink: 0 }}>
        <circle cx="6" cy="6" r="5" stroke="currentColor" strokeWidth={1.2} />
        <path d="M6 3.4v3.2" stroke="currentColor" strokeWidth={1.3} strokeLinecap="round" />
        <circle cx="6" cy="8.5" r="0.75" fill="currentColor" />
      </svg>
      <ProviderBlock provider={provider} what="returned an error" />
    </Notice>
  );
}

export function BlockedNotice({ reason, reducedMotion }: { reason: string | null; reducedMotion: boolean }) {
  const terms = reason === "eula_acceptance_required";
  return (
    <Notice
      testId="hud-blocked"
      live="assertive"
      label={terms ? "Review and accept the updated terms before using dictation." : "Dictation is blocked right now."}
      reduced={reducedMotion}
    >
      <svg width={12} height={12} viewBox="0 0 12 12" fill="none" aria-hidden="true" style={{ color: "#5B7FA5", flexShrink: 0 }}>
        <rect x="2.2" y="5.4" width="7.6" height="5.4" rx="1.3" stroke="currentColor" strokeWidth={1.2} />
        <Pop from={{ translate: "0 -1.6px" }} to={{ translate: "0 0" }} reducedMotion={reducedMotion}>
          {(ref) => (
            <g ref={ref}>
              <path d="M4 5.4V4a2 2 0 0 1 4 0v1.4" stroke="currentColor" strokeWidth={1.2} strokeLinecap="round" />
            </g>
          )}
        </Pop>
      </svg>
      <span style={{ ...badgeLabel, color: "#5B7FA5" }}>{terms ? "REVIEW TERMS" : "BLOCKED"}</span>
    </Notice>
  );
}
