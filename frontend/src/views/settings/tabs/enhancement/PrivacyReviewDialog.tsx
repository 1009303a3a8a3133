// A short summary of where the text goes, shown the first time a provider
// other than the on-device model is picked in a visit of the tab. Nothing
// is sent to the engine.
import { useId } from "react";
import { ModalDialog, PrimaryButton, QuietButton } from "../../../../ui";
import { GlobeIcon } from "./connection/icons";
import { PROVIDER_DISPLAY_NAMES } from "./providers";

export interface PrivacyReviewDialogProps {
  open: boolean;
  provider: string;
  customHost: string;
  onContinue: () => void;
  onCancel: () => void;
}

export const PRIVACY_REVIEW_BULLETS = [
  "Enhancement sends text and the selected profile's instructions.",
  "Prompt tests send your sample and the instructions being tested.",
  "The server may forward your text to other services.",
] as const;

/** Where the text goes: the custom host (or "your custom endpoint"), else the provider's name. */
export function reviewTarget(provider: string, customHost: string): string {
  if (provider === "custom") return customHost || "your custom endpoint";
  return PROVIDER_DISPLAY_NAMES[provider] ?? provider;
}

export function PrivacyReviewDialog({ open, provider, customHost, onContinue, onCancel }: PrivacyReviewDialogProps) {
  const ids = { title: useId(), text: useId(), cancel: useId() };
  return (
    <ModalDialog
      open={open}
      onDismiss={onCancel}
      labelledBy={ids.title}
      describedBy={ids.text}
      width={420}
      initialFocus={() => document.getElementById(ids.cancel)}
      testId="privacy-review-dialog"
    >
      <div className="flex flex-col items-center text-center">
        <span className="inline-flex size-14 items-center justify-center rounded-full bg-(--halo-frost) text-frost-deep">
          <GlobeIcon />
        </span>
        <h2 id={ids.title} className="mt-4 font-display text-[20px] font-medium text-slate">
          Review where your text goes
        </h2>
        <p className="mt-2 text-[13.5px] font-semibold break-words text-slate">{`Going to ${reviewTarget(provider, customHost)}`}</p>
        <p id={ids.text} className="mt-1 text-[12.5px] leading-snug text-steel">
          Review the privacy notice before using this connection.
        </p>
      </div>
      <ul className="mt-4 space-y-1.5 rounded-(--radius-input) border border-[color-mix(in_srgb,var(--color-steel)_22%,transparent)] bg-(--surface-control) px-4 py-3 text-[12.5px] leading-snug text-slate">
        {PRIVACY_REVIEW_BULLETS.map((b) => (
          <li key={b} className="flex gap-2">
            <span aria-hidden="true" className="mt-[7px] size-1 shrink-0 rounded-full bg-steel" />
            <span>{b}</span>
          </li>
        ))}
      </ul>
      <div className="mt-5 flex justify-end gap-2.5">
        <QuietButton id={ids.cancel} onClick={onCancel}>
          Cancel
        </QuietButton>
        <PrimaryButton onClick={onContinue}>Continue</PrimaryButton>
      </div>
      <p className="mt-4 text-center text-[11.5px] text-steel">Review the privacy notice before enabling this connection.</p>
    </ModalDialog>
  );
}
