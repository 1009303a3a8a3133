// One spotlight offer as a modal card: the illustration band, the eyebrow,
// the headline and the body, then the dismiss button (focused when the card
// opens) and the offer's action. Escape and a click beside the card dismiss.
import { ModalDialog, PrimaryButton, SecondaryButton } from "../../../ui";
import { SpotlightHero } from "./SpotlightHero";
import { DEFAULT_DISMISS_LABEL, type SpotlightOffer } from "./catalogue";

export const SPOTLIGHT_HEADING_ID = "spotlight-heading";
export const SPOTLIGHT_BODY_ID = "spotlight-body";

export interface SpotlightOfferCardProps {
  offer: SpotlightOffer | null;
  open: boolean;
  onDismiss: () => void;
  onAction: () => void;
}

export function SpotlightOfferCard({ offer, open, onDismiss, onAction }: SpotlightOfferCardProps) {
  return (
    <ModalDialog
      open={open && offer !== null}
      announcement
      onDismiss={onDismiss}
      labelledBy={SPOTLIGHT_HEADING_ID}
      describedBy={SPOTLIGHT_BODY_ID}
      width={460}
      backdrop="strong"
      fadeSeconds={0.4}
      padded={false}
      className="flex flex-col overflow-hidden"
      testId="spotlight-offer"
    >
      {offer && (
        <div data-offer-id={offer.id} className="flex flex-col">
          <SpotlightHero hero={offer.hero} />
          <div className="flex flex-col p-7">
            <p
              className="text-[10px] font-semibold tracking-[0.14em] uppercase"
              style={{ color: offer.accent === "gold" ? "var(--color-gold-deep)" : "var(--color-frost-deep)" }}
            >
              {offer.eyebrow}
            </p>
            <h2 id={SPOTLIGHT_HEADING_ID} className="mt-2 font-display text-[23px] leading-tight font-light text-balance text-slate">
              {offer.headline}
            </h2>
            <p id={SPOTLIGHT_BODY_ID} className="mt-3 max-w-[40ch] text-[13.5px] leading-relaxed text-steel">
              {offer.body.map((part, i) =>
                typeof part === "string" ? (
                  <span key={i}>{part}</span>
                ) : (
                  <strong key={i} className="font-semibold text-slate">
                    {part.strong}
                  </strong>
                ),
              )}
            </p>
            <div className="mt-6 flex justify-end gap-2">
              <SecondaryButton data-autofocus="" onClick={onDismiss}>
                {offer.dismissLabel ?? DEFAULT_DISMISS_LABEL}
              </SecondaryButton>
              <PrimaryButton tier="cta" onClick={onAction}>
                {offer.cta.label}
              </PrimaryButton>
            </div>
          </div>
        </div>
      )}
    </ModalDialog>
  );
}
