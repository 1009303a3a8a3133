// The invitation to try cleanup on the device, offered once to a person
// who cleans up elsewhere and never ran the speed check.
import { useId } from "react";
import { ModalDialog, PrimaryButton, QuietButton, ShieldCheckIcon } from "../../../../../ui";

export interface LocalCleanupNudgeProps {
  onDismiss: () => void;
  onCheck: () => void;
}

export function LocalCleanupNudge({ onDismiss, onCheck }: LocalCleanupNudgeProps) {
  const titleId = useId();
  const textId = useId();
  return (
    <ModalDialog open onDismiss={onDismiss} labelledBy={titleId} describedBy={textId} width={400} testId="local-cleanup-nudge">
      <div className="flex flex-col items-center text-center">
        <span className="inline-flex size-12 items-center justify-center rounded-full bg-(--halo-frost) text-frost-deep">
          <ShieldCheckIcon size={22} />
        </span>
        <h2 id={titleId} className="mt-4 font-display text-[20px] font-medium text-slate">
          Try cleanup on your device
        </h2>
        <p id={textId} className="mt-2 text-[13.5px] leading-relaxed text-steel">
          Your computer may be able to clean up dictation on its own, with nothing leaving it. Want to check?
        </p>
      </div>
      <div className="mt-6 flex justify-end gap-2.5">
        <QuietButton data-autofocus="" onClick={onDismiss}>
          Not now
        </QuietButton>
        <PrimaryButton onClick={onCheck}>Check my hardware</PrimaryButton>
      </div>
    </ModalDialog>
  );
}
