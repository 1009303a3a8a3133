// The Home tab's Lockdown Mode card: what Lockdown Mode does, its switch and
// "Manage", and the set-up and management dialogs it opens. The switch changes
// nothing by itself: it follows `lockdown_mode` once a dialog has changed it.
import { useEffect, useId, useState } from "react";
import { motion } from "motion/react";
import type { EngineConfig } from "../../../../foundation/api";
import { SPRING_SETTLE, SecondaryButton, ShieldCheckIcon, ToggleSwitch, Tooltip, useKitTransition } from "../../../../ui";
import { ChangeLockdownPasswordDialog } from "../../lockdown/ChangeLockdownPasswordDialog";
import { LockdownManageDialog } from "../../lockdown/LockdownManageDialog";
import { LockdownSetupWizard, type LockdownSetupStep } from "../../lockdown/LockdownSetupWizard";
import { LOCKDOWN_ACK_VERSION } from "../../lockdown/scope";
import { TurnOffLockdownDialog } from "../../lockdown/TurnOffLockdownDialog";
import { ViewRecoveryCodeDialog } from "../../lockdown/ViewRecoveryCodeDialog";
import type { LockdownStatus } from "../../root/use-lockdown-status";
import { ROW_STAGGER_S } from "../setting-row";
import { InfoIcon } from "./home-icons";

const DEFAULT_IDLE_LOCK_SECONDS = 300;

export interface LockdownCardProps {
  index: number;
  config: EngineConfig;
  lockStatus: LockdownStatus | null;
  openLockdownSetupSignal: number;
  onConfigChange: (patch: EngineConfig) => void;
  onConfigReplace: (config: EngineConfig) => void;
}

type Open = "none" | "wizard" | "turn-off" | "manage" | "password" | "recovery";

const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

export function LockdownCard({ index, config, lockStatus, openLockdownSetupSignal, onConfigChange, onConfigReplace }: LockdownCardProps) {
  const managedId = useId();
  const [open, setOpen] = useState<Open>("none");
  const [wizardStep, setWizardStep] = useState<LockdownSetupStep>("ack");
  const transition = useKitTransition({ ...SPRING_SETTLE, delay: index * ROW_STAGGER_S });
  const managed = lockStatus?.managed === true;
  const on = config.lockdown_mode === true || managed;
  const hasEnvelope = lockStatus?.hasEnvelope ?? false;
  // 0 ("Never") is a choice, not an absent value.
  const idleLockSeconds = num(config.lockdown_idle_lock_seconds) ?? DEFAULT_IDLE_LOCK_SECONDS;
  const refresh = () => void lockStatus?.refresh();

  useEffect(() => {
    if (openLockdownSetupSignal === 0) return;
    setWizardStep("transcripts");
    setOpen("wizard");
  }, [openLockdownSetupSignal]);

  return (
    <motion.section
      aria-labelledby="lockdown-card-title"
      data-testid="lockdown-card"
      className="my-3 rounded-(--radius-row) border border-(--border-standard) bg-(--surface-raised) p-4 shadow-glass-sm"
      initial={{ opacity: 0, y: 6 }}
      animate={{ opacity: 1, y: 0 }}
      transition={transition}
    >
      <div className="flex items-start justify-between gap-4">
        <div className="flex min-w-0 gap-3">
          <span className="mt-0.5 inline-flex size-8 shrink-0 items-center justify-center rounded-full bg-(--halo-frost) text-frost-deep">
            <ShieldCheckIcon size={17} />
          </span>
          <div className="min-w-0">
            <h2 id="lockdown-card-title" className="flex items-center gap-1.5 text-[14px] font-semibold text-slate">
              Lockdown Mode
              <Tooltip
                content="On-device transcription and cleanup. Saved history locked. Designed to support HIPAA-conscious workflows."
                side="auto"
                width={260}
              >
                <span tabIndex={0} role="img" aria-label="About Lockdown Mode" className="inline-flex text-steel hover:text-slate">
                  <InfoIcon />
                </span>
              </Tooltip>
            </h2>
            <p className="mt-0.5 text-[12.5px] leading-snug text-steel">On-device transcription and cleanup. Saved history locked.</p>
            <p className="text-[12.5px] leading-snug text-steel">Designed to support HIPAA-conscious workflows.</p>
            {managed && (
              <p id={managedId} className="mt-1 text-[12.5px] leading-snug font-semibold text-slate">
                Managed by your organization.
              </p>
            )}
          </div>
        </div>
        <div className="flex shrink-0 items-center gap-2.5">
          {on && (
            <SecondaryButton className="px-3 py-1.5 text-[12px]" onClick={() => setOpen("manage")}>
              Manage
            </SecondaryButton>
          )}
          <ToggleSwitch
            checked={on}
            disabled={managed}
            ariaLabel="Lockdown Mode"
            ariaDescribedBy={managed ? managedId : undefined}
            onChange={(wanted) => {
              if (wanted) {
                setWizardStep("ack");
                setOpen("wizard");
              } else {
                setOpen("turn-off");
              }
            }}
          />
        </div>
      </div>

      <LockdownSetupWizard
        open={open === "wizard"}
        idleLockSeconds={idleLockSeconds}
        currentSaveAudio={typeof config.save_audio === "boolean" ? config.save_audio : null}
        currentTranscriptRetentionDays={num(config.transcript_retention_days)}
        initialStep={wizardStep}
        ackAccepted={lockStatus?.acknowledgedVersion === LOCKDOWN_ACK_VERSION}
        onClose={() => setOpen("none")}
        onConfigSynced={onConfigReplace}
        onLockRefresh={refresh}
      />
      <TurnOffLockdownDialog
        open={open === "turn-off" && !managed}
        hasEnvelope={hasEnvelope}
        onCancel={() => setOpen("none")}
        onDisabled={(next) => {
          setOpen("none");
          if (next) onConfigReplace(next);
          refresh();
        }}
      />
      <LockdownManageDialog
        open={open === "manage"}
        managed={managed}
        hasEnvelope={hasEnvelope}
        idleLockSeconds={idleLockSeconds}
        onIdleLockChange={(seconds) => onConfigChange({ lockdown_idle_lock_seconds: seconds })}
        onChangePassword={() => setOpen("password")}
        onViewRecovery={() => setOpen("recovery")}
        onStartSaving={() => {
          setWizardStep("transcripts");
          setOpen("wizard");
        }}
        onDisable={() => setOpen("turn-off")}
        onClose={() => setOpen("none")}
      />
      <ChangeLockdownPasswordDialog
        open={open === "password"}
        onCancel={() => setOpen("none")}
        onChanged={() => {
          setOpen("none");
          refresh();
        }}
      />
      <ViewRecoveryCodeDialog open={open === "recovery"} onCancel={() => setOpen("none")} onRegenerated={refresh} />
    </motion.section>
  );
}
