// What turning cleanup on and picking a provider lead to, decided without a
// DOM: the speed check for an on-device model that is not ready, the
// connection card for a provider without a key, the privacy review and the
// consent notice before text may leave the computer.

export interface LocalReadiness {
  /** The current on-device model is downloaded. */
  installed: boolean;
  /** It ran fast enough in the speed check. */
  clearedSpeedCheck: boolean;
}

export const localReady = (local: LocalReadiness) => local.installed && local.clearedSpeedCheck;

export type SwitchOnStep = "speed-check" | "open-card" | "consent" | "turn-on";

/**
 * Turning "AI Enhancement" on. `key` is the configured provider's key field
 * as the settings hold it; a key of blanks counts as none here.
 */
export function switchOnStep(options: {
  effective: string;
  local: LocalReadiness;
  key: string;
  allowed: boolean;
}): SwitchOnStep {
  if (options.effective === "local") return localReady(options.local) ? "turn-on" : "speed-check";
  if (options.effective !== "ollama" && options.key.trim() === "") return "open-card";
  if (!options.allowed) return "consent";
  return "turn-on";
}

export type PickStep =
  /** The on-device model is not ready: the speed check opens at its introduction. */
  | "speed-check"
  /** "local", ready: set at once, no consent needed. */
  | "set-local"
  /** First pick of a provider in this visit: the privacy review. */
  | "review"
  /** Ollama and Custom after the review: set with cleanup off, the fields come first. */
  | "set-with-cleanup-off"
  /** Gemini, OpenAI, Anthropic after the review: the consent notice decides. */
  | "request-consent";

/** Picking a provider that is not the current one. */
export function pickStep(id: string, local: LocalReadiness, reviewed: ReadonlySet<string>): PickStep {
  if (id === "local") return localReady(local) ? "set-local" : "speed-check";
  if (!reviewed.has(id)) return "review";
  return afterReviewStep(id);
}

/** What follows the privacy review's "Continue" (and a pick of a provider already reviewed). */
export function afterReviewStep(id: string): "set-with-cleanup-off" | "request-consent" {
  return id === "custom" || id === "ollama" ? "set-with-cleanup-off" : "request-consent";
}
