// Not enough room on the drive for a model download: the person picks
// another folder for the models, or frees up space and tries again. Used by
// the Enhancement tab before an on-device model's download and by the first
// run's set-up (without the cloud choice).
import { useId } from "react";
import { motion } from "motion/react";
import { LIGHT_THEME_CONTROLS, ModalDialog, PrimaryButton, SPRING_SETTLE, SecondaryButton, cn, useKitTransition } from "../../../ui";

export interface LowDiskDialogProps {
  open: boolean;
  /** Free space on the models' drive, in GB (shown with one decimal). */
  freeDiskGb: number;
  /** What the model needs, in GB; 3 by default. */
  requiredDiskGb?: number;
  onChooseFolder: () => void;
  onSwitchToCloud: () => void;
  /** "Free up space and retry", Escape and the backdrop. */
  onDismiss: () => void;
  showCloudOption?: boolean;
}

/** The dialog's text, its numbers set apart by single spaces. */
export function lowDiskText(freeDiskGb: number, requiredDiskGb: number): string {
  return [
    "Talvenquirrel needs about",
    String(requiredDiskGb),
    "GB for the on-device model, but this drive only has",
    freeDiskGb.toFixed(1),
    "GB free.",
  ].join(" ");
}

/** A drive with a nearly full gauge. */
function DiskIcon() {
  const body = useKitTransition(SPRING_SETTLE);
  const gauge = useKitTransition({ duration: 0.45, delay: 0.22, ease: [0.2, 0, 0, 1] });
  return (
    <span
      aria-hidden="true"
      data-slot="disk-icon"
      className="relative inline-flex size-12 items-center justify-center rounded-full"
      style={{ background: "var(--halo-gold)", color: "var(--color-gold-deep)" }}
    >
      <svg width={48} height={48} viewBox="0 0 48 48" fill="none" stroke="currentColor" strokeWidth={1.8} strokeLinecap="round">
        <motion.rect
          x={11}
          y={15}
          width={26}
          height={18}
          rx={4}
          initial={{ scale: 0.85, opacity: 0 }}
          animate={{ scale: 1, opacity: 1 }}
          transition={body}
          style={{ transformOrigin: "24px 24px" }}
        />
        <line x1={15} y1={28} x2={33} y2={28} opacity={0.35} />
        <motion.line x1={15} y1={28} x2={31} y2={28} strokeWidth={2.6} initial={{ pathLength: 0 }} animate={{ pathLength: 1 }} transition={gauge} />
        <circle cx={32} cy={21} r={1.4} fill="currentColor" stroke="none" />
      </svg>
    </span>
  );
}

export function LowDiskDialog({
  open,
  freeDiskGb,
  requiredDiskGb = 3,
  onChooseFolder,
  onSwitchToCloud,
  onDismiss,
  showCloudOption = true,
}: LowDiskDialogProps) {
  const titleId = useId();
  const textId = useId();
  return (
    <ModalDialog open={open} onDismiss={onDismiss} labelledBy={titleId} describedBy={textId} width={400} testId="low-disk-dialog">
      <div className={cn("flex flex-col items-center text-center", LIGHT_THEME_CONTROLS)}>
        <DiskIcon />
        <h2 id={titleId} className="mt-4 font-display text-[19px] font-semibold tracking-tight text-slate">
          Not enough space to download
        </h2>
        <p id={textId} className="mt-2.5 text-[13.5px] leading-relaxed text-steel">
          {lowDiskText(freeDiskGb, requiredDiskGb)}
        </p>
        <div className="mt-6 flex w-full flex-col gap-2">
          <SecondaryButton onClick={onChooseFolder}>Choose a different folder</SecondaryButton>
          {showCloudOption && <SecondaryButton onClick={onSwitchToCloud}>Use Gemini's free tier</SecondaryButton>}
          <PrimaryButton data-autofocus="" onClick={onDismiss}>
            Free up space and retry
          </PrimaryButton>
        </div>
      </div>
    </ModalDialog>
  );
}
