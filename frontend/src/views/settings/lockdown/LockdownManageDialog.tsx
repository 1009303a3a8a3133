// The hub of Lockdown Mode once it is on: when the history locks again, the
// password, a new recovery code (or starting to save history), the HIPAA
// summary and turning it off, or the note that an organisation requires it.
import { useId } from "react";
import { CrossIcon, IdleLockPicker, ModalDialog, ProtectionsPanel, QuietButton } from "../../../ui";
import { HipaaSummaryLink } from "./parts";
import { LOSS_WARNING, MANAGED_NOTE, PROTECTIONS_ITEM } from "./texts";

export interface LockdownManageDialogProps {
  open: boolean;
  managed?: boolean;
  hasEnvelope: boolean;
  idleLockSeconds: number;
  onIdleLockChange: (seconds: number) => void;
  onChangePassword: () => void;
  onViewRecovery: () => void;
  onStartSaving: () => void;
  onDisable: () => void;
  onClose: () => void;
}

export function LockdownManageDialog({
  open,
  managed = false,
  hasEnvelope,
  idleLockSeconds,
  onIdleLockChange,
  onChangePassword,
  onViewRecovery,
  onStartSaving,
  onDisable,
  onClose,
}: LockdownManageDialogProps) {
  const titleId = useId();
  const idleHint = useId();
  return (
    <ModalDialog open={open} onDismiss={onClose} labelledBy={titleId} width={460} testId="lockdown-manage-dialog">
      <div className="flex items-start justify-between gap-3">
        <h2 id={titleId} className="font-display text-[20px] font-medium text-slate">
          Lockdown Mode
        </h2>
        <button
          type="button"
          aria-label="Close"
          onClick={onClose}
          className="-mt-1 -mr-2 inline-flex size-8 items-center justify-center rounded-full text-steel transition-colors hover:bg-(--surface-hover) hover:text-slate"
        >
          <CrossIcon size={14} />
        </button>
      </div>
      <ProtectionsPanel className="mt-4" items={[PROTECTIONS_ITEM]} />
      {hasEnvelope ? (
        <>
          <div className="mt-4 flex items-center justify-between gap-4">
            <div className="min-w-0">
              <p className="text-[13px] font-semibold text-slate">Lock transcripts after idle</p>
              <p id={idleHint} className="text-[12px] text-steel">
                Transcripts re-lock after this much inactivity.
              </p>
            </div>
            <IdleLockPicker value={idleLockSeconds} onChange={onIdleLockChange} ariaLabel="Lock transcripts after idle" />
          </div>
          <div className="mt-4 flex flex-wrap gap-2">
            <QuietButton onClick={onChangePassword}>Change password</QuietButton>
            <QuietButton onClick={onViewRecovery}>View recovery code</QuietButton>
          </div>
          <p className="mt-4 text-[12px] leading-relaxed text-steel">{LOSS_WARNING}</p>
          <div className="mt-3">
            <HipaaSummaryLink />
          </div>
        </>
      ) : (
        <>
          <div className="mt-4">
            <HipaaSummaryLink />
          </div>
          <div className="mt-4">
            <QuietButton onClick={onStartSaving}>Start saving transcripts</QuietButton>
          </div>
        </>
      )}
      <div className="mt-6 border-t border-(--divider) pt-4">
        {managed ? (
          <p className="text-[12.5px] font-semibold text-slate">{MANAGED_NOTE}</p>
        ) : (
          <QuietButton variant="destructive" onClick={onDisable}>
            Turn off Lockdown Mode
          </QuietButton>
        )}
      </div>
    </ModalDialog>
  );
}
