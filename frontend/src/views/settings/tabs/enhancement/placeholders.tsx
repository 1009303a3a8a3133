// Stand-ins for the parts of the Enhancement tab that are still to be built:
// the on-device models, the speed check, and the profiles with their prompts.
// Each says plainly what will stand in its place.
import { useId, type ReactNode } from "react";
import { ModalDialog } from "../../../../ui";
import { QuietButton } from "../../lockdown/parts";

function Note({ children, testId }: { children: ReactNode; testId: string }) {
  return (
    <p
      data-placeholder="section"
      data-testid={testId}
      className="rounded-(--radius-input) border border-dashed border-(--border-accent) bg-(--surface-control) px-3 py-2 text-[12px] leading-snug text-steel"
    >
      {children}
    </p>
  );
}

/** Under the provider list while "Local" is the provider. */
export function LocalModelPlaceholder() {
  return (
    <div className="mt-2">
      <Note testId="local-model-placeholder">
        The on-device model will stand here: its choice, its download or removal, and a new speed check.
      </Note>
    </div>
  );
}

/** The "Profiles" section of the tab. */
export function ProfilesPlaceholder() {
  return (
    <section aria-labelledby="profiles-placeholder-title" className="mt-6">
      <h2 id="profiles-placeholder-title" className="mb-2 px-1 font-display text-[10px] font-semibold tracking-[0.12em] text-steel uppercase">
        Profiles
      </h2>
      <Note testId="profiles-placeholder">
        Your cleanup profiles will stand here: their styles and cleanup instructions, the apps and websites that dictate through
        each, their shortcuts, and a test of a prompt on sample text.
      </Note>
    </section>
  );
}

/** Opened where the speed check will open at its introduction. */
export function SpeedCheckPlaceholderDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const titleId = useId();
  return (
    <ModalDialog open={open} onDismiss={onClose} labelledBy={titleId} width={420} testId="speed-check-placeholder">
      <h2 id={titleId} className="font-display text-[20px] font-medium text-slate">
        Speed check
      </h2>
      <div className="mt-3" data-placeholder="dialog">
        <Note testId="speed-check-placeholder-note">
          The speed check will stand here: it downloads the on-device model if needed and measures how fast it cleans up text on
          this computer before cleanup can run locally.
        </Note>
      </div>
      <div className="mt-5 flex justify-end">
        <QuietButton onClick={onClose}>Close</QuietButton>
      </div>
    </ModalDialog>
  );
}
