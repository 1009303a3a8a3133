// At most one announcement card over the settings window. It waits until the
// window is calm (the root's gates), shows at most one offer of its own
// choice per mount of the root, and remembers an offer that was dismissed or
// acted on in the settings (through the root) so that it never comes back.
// The About tab can ask for the open-source offer, dismissed or not.
import { useEffect, useRef, useState } from "react";
import { open as openInBrowser } from "@appshell/shell";
import type { EngineConfig } from "../../../foundation/api";
import type { TabId } from "../sidebar/tabs";
import {
  OPEN_SOURCE_OFFER_ID,
  SPOTLIGHT_OFFER_CATALOGUE,
  dismissedOfferIds,
  isOpenSourceOffer,
  offerTargets,
  requestedOffer,
  selectSpotlightOffer,
  withRequestedLink,
  type OfferContext,
  type SpotlightOffer,
} from "./catalogue";
import { SpotlightOfferCard } from "./SpotlightOfferCard";

export { OPEN_SOURCE_OFFER_ID };

/** An offer asked for by id; `nonce` (the time of the request) tells repeated requests apart. */
export interface OfferRequest {
  offerId: string;
  nonce: number;
  /** Replaces the offer's external link. */
  ctaUrl?: string;
}

export interface SpotlightOffersProps {
  config: EngineConfig;
  lockdownEnabled: boolean;
  hardwareCapable: boolean;
  nav: { goToTab: (id: TabId) => void; switchToGeminiFlash: () => void };
  /** The offer was dismissed or acted on. */
  onResolveOffer: (id: string) => void;
  /** Computed by the root: nothing else claims the window. */
  gatesClear: boolean;
  request: OfferRequest | null;
  /** Opens a link in the default browser (the shell's opener by default). */
  openUrl?: (url: string) => Promise<void>;
}

/** The shell's opener, else a new browser window; a failure of both is silent. */
async function openLink(url: string, openUrl: (url: string) => Promise<void>): Promise<void> {
  try {
    await openUrl(url);
  } catch {
    try {
      window.open(url, "_blank", "noopener");
    } catch {
      // nowhere to open it
    }
  }
}

export function SpotlightOffers({
  config,
  lockdownEnabled,
  hardwareCapable,
  nav,
  onResolveOffer,
  gatesClear,
  request,
  openUrl = openInBrowser,
}: SpotlightOffersProps) {
  const [current, setCurrent] = useState<SpotlightOffer | null>(null);
  const shownThisMount = useRef(false);
  // Requests made before this mount belong to an earlier one.
  const [mountedAt] = useState(() => Date.now());
  const handledNonce = useRef<number | null>(null);

  const context: OfferContext = { config, hardware: { capable: hardwareCapable }, lockdown: lockdownEnabled };

  // The automatic choice: once per mount, when the window is calm.
  useEffect(() => {
    if (shownThisMount.current || !gatesClear) return;
    const offer = selectSpotlightOffer(
      SPOTLIGHT_OFFER_CATALOGUE,
      { config, hardware: { capable: hardwareCapable }, lockdown: lockdownEnabled },
      dismissedOfferIds(config),
    );
    if (!offer) return;
    shownThisMount.current = true;
    setCurrent(offer);
  }, [gatesClear, config, lockdownEnabled, hardwareCapable]);

  // An offer asked for: shown whether dismissed before or not.
  useEffect(() => {
    if (!request || request.nonce === handledNonce.current || request.nonce < mountedAt) return;
    handledNonce.current = request.nonce;
    const offer = requestedOffer(SPOTLIGHT_OFFER_CATALOGUE, request.offerId);
    if (!offer) return;
    shownThisMount.current = true;
    setCurrent(withRequestedLink(offer, request.ctaUrl));
  }, [request, mountedAt]);

  // Drawn only while the gates are clear; the open-source offer also only while its rule holds.
  const visible = current !== null && gatesClear && (!isOpenSourceOffer(current) || offerTargets(current, context));

  // The card keeps its content while it leaves.
  const lastShown = useRef<SpotlightOffer | null>(null);
  if (current) lastShown.current = current;

  const resolveAndClose = (offer: SpotlightOffer) => {
    setCurrent((c) => (c === offer ? null : c));
    onResolveOffer(offer.id);
  };

  const act = () => {
    const offer = current;
    if (!offer || !visible) return;
    const cta = offer.cta;
    if (cta.kind === "external") void openLink(cta.url, openUrl);
    else if (cta.kind === "deep-link") cta.run(nav);
    resolveAndClose(offer);
  };

  return (
    <SpotlightOfferCard
      offer={lastShown.current}
      open={visible}
      onDismiss={() => {
        if (current && visible) resolveAndClose(current);
      }}
      onAction={act}
    />
  );
}
