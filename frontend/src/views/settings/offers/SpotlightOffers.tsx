// Until the spotlight offers are built there is no offer to show.
import type { EngineConfig } from "../../../foundation/api";
import type { TabId } from "../sidebar/tabs";

/** The offer of the open-source version, asked for after an up-to-date manual update check. */
export const OPEN_SOURCE_OFFER_ID = "open-source-transition-2026";

export interface OfferRequest {
  offerId: string;
  nonce: number;
  ctaUrl?: string;
}

export interface SpotlightOffersProps {
  config: EngineConfig;
  lockdownEnabled: boolean;
  hardwareCapable: boolean;
  nav: { goToTab: (id: TabId) => void; switchToGeminiFlash: () => void };
  onResolveOffer: (id: string) => void;
  gatesClear: boolean;
  request: OfferRequest | null;
}

export function SpotlightOffers(_props: SpotlightOffersProps) {
  return null;
}
