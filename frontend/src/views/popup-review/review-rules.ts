// Plain rules of the review popup.

export type ReviewStep = "rating" | "feedback" | "rating-thanks" | "feedback-thanks" | "destinations";
export type DismissReason = "later" | "never";

export const REVIEW_THANKS_DISMISS_MS = 2000;

/** The public review pages; configuration values of the build. */
export const REVIEW_DESTINATIONS = [
  {
    id: "g2",
    service: "G2",
    label: "I use it for work - review on G2",
    ariaLabel: "Open G2 to review Talvenquirrel for work use, opens in your browser",
    url: import.meta.env.VITE_TQ_REVIEW_URL_G2 || "https://www.g2.com/products/talvenquirrel/reviews",
  },
  {
    id: "alternativeto",
    service: "AlternativeTo",
    label: "I use it personally - review on AlternativeTo",
    ariaLabel: "Open AlternativeTo to review Talvenquirrel for personal use, opens in your browser",
    url: import.meta.env.VITE_TQ_REVIEW_URL_ALTERNATIVETO || "https://alternativeto.net/software/talvenquirrel/about/",
  },
] as const;

export type ReviewDestination = (typeof REVIEW_DESTINATIONS)[number];

const ADDRESS = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

/** Characters other than white space and at-signs, one at-sign, such characters, a full stop, such characters. */
export function isValidEmail(address: string): boolean {
  return ADDRESS.test(address);
}

/** The address a feedback goes out with: the known one when there is one, else the typed one. */
export function feedbackAddress(known: string, typed: string): string {
  const k = known.trim();
  return k !== "" ? k : typed.trim();
}

/** The step after a rating was saved. */
export function stepAfterRating(rating: number): ReviewStep {
  return rating === 5 ? "destinations" : "rating-thanks";
}

/** The contact address in the engine's settings ("" when absent or not text). */
export function contactEmailOf(config: Record<string, unknown>): string {
  return typeof config.customer_email === "string" ? config.customer_email : "";
}
