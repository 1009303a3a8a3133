// The spotlight offers: announcements and suggestions shown one at a time
// over the settings window, each with a rule on the current settings, a
// priority and an action. No React here: the choice is a pure function.
import type { EngineConfig } from "../../../foundation/api";
import { openSourceDownloadUrl } from "../../../updater";
import type { TabId } from "../sidebar/tabs";

/** The offer of the open-source version, also asked for after an up-to-date manual update check. */
export const OPEN_SOURCE_OFFER_ID = "open-source-transition-2026";
export const GEMINI_FLASH_OFFER_ID = "gemini-3-5-flash";

/** The Gemini models that need no suggestion to move on. */
export const CURRENT_GEMINI_MODELS: readonly string[] = Object.freeze([
  "gemini-3.5-flash-lite",
  "gemini-3.1-flash-lite",
  "gemini-3.7-flash",
  "gemini-3.5-flash",
  "gemini-3.1-pro-preview",
]);

/** A piece of an offer's body: plain text, or text set in bold. */
export type OfferText = string | { strong: string };

export type OfferAction =
  | { kind: "external"; label: string; url: string }
  | { kind: "deep-link"; label: string; run: (nav: OfferNavigation) => void }
  | { kind: "benchmark"; label: string; benchModelId: string };

export interface OfferNavigation {
  goToTab: (id: TabId) => void;
  switchToGeminiFlash: () => void;
}

export interface OfferContext {
  config: EngineConfig;
  hardware: { capable: boolean };
  lockdown: boolean;
}

export type OfferHero = "open-source" | "gemini" | "transcribe";

export interface SpotlightOffer {
  id: string;
  eyebrow: string;
  headline: string;
  body: readonly OfferText[];
  /** "Maybe later" when absent. */
  dismissLabel?: string;
  hero: OfferHero;
  /** "gold" colours the eyebrow gold. */
  accent: "frost" | "gold";
  cta: OfferAction;
  targeting: (context: OfferContext) => boolean;
  /** Smaller first. */
  priority: number;
  devOnly?: boolean;
}

export const DEFAULT_DISMISS_LABEL = "Maybe later";

export const SPOTLIGHT_OFFER_CATALOGUE: readonly SpotlightOffer[] = Object.freeze([
  {
    id: OPEN_SOURCE_OFFER_ID,
    eyebrow: "FREE AND OPEN SOURCE",
    headline: "Talvenquirrel is going open source!",
    body: ["Download and install the ", { strong: "free" }, " open source version to keep getting new features."],
    dismissLabel: "Dismiss",
    hero: "open-source",
    accent: "frost",
    cta: { kind: "external", label: "Get the new version", url: openSourceDownloadUrl("promo") },
    targeting: ({ lockdown }) => !lockdown,
    priority: 1,
  },
  {
    id: GEMINI_FLASH_OFFER_ID,
    eyebrow: "NOW AVAILABLE",
    headline: "Gemini 3.5 Flash is here",
    body: ["You're on an older Gemini model. 3.5 Flash is faster and more accurate, with nothing else to set up."],
    dismissLabel: "Maybe later",
    hero: "gemini",
    accent: "frost",
    cta: { kind: "deep-link", label: "Switch to 3.5 Flash", run: (nav) => nav.switchToGeminiFlash() },
    targeting: ({ config, lockdown }) =>
      !lockdown &&
      config.enhancement_provider === "gemini" &&
      !CURRENT_GEMINI_MODELS.includes(config.enhancement_gemini_model as string),
    priority: 10,
  },
  {
    // development builds only: never chosen nor granted in this window
    id: "cohere-transcribe",
    eyebrow: "NEW",
    headline: "A more accurate way to transcribe",
    body: [],
    hero: "transcribe",
    accent: "frost",
    cta: { kind: "benchmark", label: "Check my hardware", benchModelId: "cohere-transcribe-03-2026-int8" },
    targeting: () => false,
    priority: 20,
    devOnly: true,
  },
] satisfies SpotlightOffer[]);

/** A rule that throws counts as not met. */
export function offerTargets(offer: SpotlightOffer, context: OfferContext): boolean {
  try {
    return offer.targeting(context) === true;
  } catch {
    return false;
  }
}

/** The dismissed ids of the settings (anything but a list of texts counts as none). */
export function dismissedOfferIds(config: EngineConfig | null | undefined): string[] {
  const ids = config?.dismissed_offer_ids;
  return Array.isArray(ids) ? ids.filter((id): id is string => typeof id === "string") : [];
}

/**
 * The offer to show: not development-only, not dismissed, its rule met, the
 * smallest priority (the earlier in the catalogue on a tie); null when none.
 */
export function selectSpotlightOffer(
  catalogue: readonly SpotlightOffer[],
  context: OfferContext,
  dismissedIds: readonly string[],
): SpotlightOffer | null {
  let best: SpotlightOffer | null = null;
  for (const offer of catalogue) {
    if (offer.devOnly === true || dismissedIds.includes(offer.id)) continue;
    if (!offerTargets(offer, context)) continue;
    if (best === null || offer.priority < best.priority) best = offer;
  }
  return best;
}

/** An offer that the window asked for by id (the About tab), dismissed or not; never a development one. */
export function requestedOffer(catalogue: readonly SpotlightOffer[], offerId: string): SpotlightOffer | null {
  return catalogue.find((offer) => offer.id === offerId && offer.devOnly !== true) ?? null;
}

/** The offer as asked for: an external link replaced by the request's own. */
export function withRequestedLink(offer: SpotlightOffer, ctaUrl: string | undefined): SpotlightOffer {
  if (!ctaUrl || offer.cta.kind !== "external") return offer;
  return { ...offer, cta: { ...offer.cta, url: ctaUrl } };
}

export const isOpenSourceOffer = (offer: SpotlightOffer) => offer.id.startsWith("open-source-");
