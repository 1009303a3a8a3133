// The Transcripts tab's confirmation before something is deleted for good:
// a headline, what will happen, "Cancel" (focused) and the destructive
// button. Escape and a click beside the card cancel.
import { useId } from "react";
import { ModalDialog, SecondaryButton } from "../../../../ui";

export interface TranscriptConfirmDialogProps {
  open: boolean;
  title: string;
  body: string;
  confirmLabel: string;
  onConfirm: () => void;
  onCancel: () => void;
}

export function TranscriptConfirmDialog({ open, title, body, confirmLabel, onConfirm, onCancel }: TranscriptConfirmDialogProps) {
  const titleId = useId();
  const bodyId = useId();
  return (
    <ModalDialog
      open={open}
      onDismiss={onCancel}
      labelledBy={titleId}
      describedBy={bodyId}
      width={420}
      role="alertdialog"
      initialFocus="[data-confirm-cancel]"
      testId="transcript-confirm-dialog"
    >
      <h2 id={titleId} className="font-display text-[19px] font-medium text-slate">
        {title}
      </h2>
      <p id={bodyId} className="mt-2 text-[13px] leading-relaxed text-steel">
        {body}
      </p>
      <div className="mt-6 flex justify-end gap-2">
        <SecondaryButton data-confirm-cancel="" onClick={onCancel}>
          Cancel
        </SecondaryButton>
        <button
          type="button"
          onClick={onConfirm}
          className="inline-flex items-center justify-center rounded-(--radius-input) border border-rose/70 bg-rose px-4 py-2 text-[13px] font-semibold text-white shadow-[0_2px_10px_-3px_color-mix(in_srgb,var(--color-rose)_70%,transparent)] transition-[filter] duration-150 hover:brightness-105"
        >
          {confirmLabel}
        </button>
      </div>
    </ModalDialog>
  );
}
