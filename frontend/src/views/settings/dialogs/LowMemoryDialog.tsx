// The computer may have too little memory for the on-device model: the
// person downloads it anyway or keeps to a cloud provider.
import { useId } from "react";
import { LIGHT_THEME_CONTROLS, MemoryChipIcon, ModalDialog, PrimaryButton, SecondaryButton, cn } from "../../../ui";

export interface LowMemoryDialogProps {
  open: boolean;
  /** The computer's memory in GB (one decimal at most). */
  systemRamGb: number;
  onSwitchToCloud: () => void;
  onContinue: () => void;
  onDismiss: () => void;
}

/** The dialog's text, the amount set apart by single spaces. */
export function lowMemoryText(systemRamGb: number): string {
  return [
    "Your machine has",
    String(systemRamGb),
    "GB of RAM. The on-device model needs additional memory to run smoothly, so cleanup may be slow or stutter.",
  ].join(" ");
}

export function LowMemoryDialog({ open, systemRamGb, onSwitchToCloud, onContinue, onDismiss }: LowMemoryDialogProps) {
  const titleId = useId();
  const textId = useId();
  return (
    <ModalDialog open={open} onDismiss={onDismiss} labelledBy={titleId} describedBy={textId} width={400} testId="low-memory-dialog">
      <div className={cn("flex flex-col items-center text-center", LIGHT_THEME_CONTROLS)}>
        <MemoryChipIcon />
        <h2 id={titleId} className="mt-4 font-display text-[19px] font-semibold tracking-tight text-slate">
          Your machine may not have enough memory
        </h2>
        <p id={textId} className="mt-2.5 text-[13.5px] leading-relaxed text-steel">
          {lowMemoryText(systemRamGb)}
        </p>
        <div className="mt-6 flex w-full flex-col gap-2">
          <PrimaryButton data-autofocus="" onClick={onContinue}>
            Download anyway
          </PrimaryButton>
          <SecondaryButton onClick={onSwitchToCloud}>Use Gemini's free tier</SecondaryButton>
        </div>
      </div>
    </ModalDialog>
  );
}
