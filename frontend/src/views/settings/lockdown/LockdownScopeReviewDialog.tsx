// Asked once Lockdown Mode is on under an older acknowledged scope: the
// person continues under the current scope or turns Lockdown Mode off. It
// cannot be dismissed, and it lies above the other Lockdown dialogs.
import { useEffect, useId, useRef, useState } from "react";
import { ModalDialog, PrimaryButton, QuietButton } from "../../../ui";
import { autofocusTarget, onSingleClick, useFocusLater } from "./parts";
import { MANAGED_NOTE } from "./texts";

export interface LockdownScopeReviewDialogProps {
  open: boolean;
  /** May fail: the review then stays open. */
  onContinue: () => Promise<void>;
  onTurnOff: () => void;
  managed?: boolean;
}

export function LockdownScopeReviewDialog({ open, onContinue, onTurnOff, managed = false }: LockdownScopeReviewDialogProps) {
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const cardRef = useRef<HTMLDivElement | null>(null);
  const focusLater = useFocusLater();
  const ids = { title: useId(), text: useId() };

  const [shownOpen, setShownOpen] = useState(open);
  if (shownOpen !== open) {
    setShownOpen(open);
    setBusy(false);
  }
  useEffect(() => {
    if (open) focusLater(() => autofocusTarget(cardRef.current));
  }, [open, focusLater]);

  const proceed = async () => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    try {
      await onContinue();
    } catch {
      // the review stays open: the person may try again
    } finally {
      running.current = false;
      setBusy(false);
    }
  };

  return (
    <ModalDialog
      open={open}
      dismissible={false}
      layer="top"
      role="alertdialog"
      labelledBy={ids.title}
      describedBy={ids.text}
      width={440}
      testId="lockdown-scope-review-dialog"
    >
      <div ref={cardRef}>
      <h2 id={ids.title} className="font-display text-[20px] font-medium text-slate">
        Review Lockdown Mode
      </h2>
      <p id={ids.text} className="mt-3 text-[13px] leading-relaxed text-steel">
        Lockdown applies to Talvenquirrel transcription, cleanup, and saved history. Safe diagnostic logs stay local unless
        you export and share them.
      </p>
      {managed && <p className="mt-3 text-[12.5px] font-semibold text-slate">{MANAGED_NOTE}</p>}
      <div className="mt-6 flex justify-end gap-2.5">
        {!managed && (
          <QuietButton variant="destructive" onClick={onTurnOff}>
            Turn off Lockdown Mode
          </QuietButton>
        )}
        <PrimaryButton data-autofocus disabled={busy} onClick={onSingleClick(proceed)}>
          Continue
        </PrimaryButton>
      </div>
      </div>
    </ModalDialog>
  );
}
