// Turning Lockdown Mode on: what it covers, whether to keep an encrypted
// history, its password, and the one-time recovery code, which must be kept
// somewhere before set-up can finish. Passwords and the code live only in
// this component's state while it is open and are cleared when it closes.
import { useEffect, useId, useRef, useState, type ReactNode } from "react";
import { AnimatePresence, motion } from "motion/react";
import { acknowledgeLockdown, enableLockdown, type EngineConfig } from "../../../foundation/api";
import {
  ModalDialog,
  PrimaryButton,
  ProtectionsPanel,
  QuietButton,
  SelectDropdown,
  ToggleSwitch,
  Tooltip,
  TRANSCRIPT_RETENTION_OPTIONS,
  cn,
  useKitTransition,
  useSubmitGuard,
} from "../../../ui";
import {
  HipaaSummaryLink,
  LockdownField,
  autofocusTarget,
  onSingleClick,
  useCopiedLabel,
  useDialogSession,
  useFocusLater,
} from "./parts";
import { copyRecoveryCode, printRecoveryCode, saveRecoveryCodeFile } from "./recovery-code";
import { LOCKDOWN_ACK_VERSION } from "./scope";
import {
  COPY_FAILED,
  ENABLE_FAILED,
  LOSS_WARNING,
  NO_RECOVERY_CODE,
  PASSWORD_HINT,
  PROTECTIONS_ITEM,
  PROTECTIONS_ITEM_NO_HISTORY,
  SAVE_FAILED,
} from "./texts";
import {
  canFinishSetup,
  passwordReady,
  wizardOpening,
  type HistoryChoice,
  type LockdownSetupStep,
  type WizardStep,
} from "./wizard-model";

export type { LockdownSetupStep } from "./wizard-model";
export { LOCKDOWN_ACK_VERSION } from "./scope";

export interface LockdownSetupWizardProps {
  open: boolean;
  idleLockSeconds: number;
  currentSaveAudio?: boolean | null;
  currentTranscriptRetentionDays?: number | null;
  initialStep?: LockdownSetupStep;
  ackAccepted?: boolean;
  onClose: () => void;
  onConfigSynced: (config: EngineConfig) => void;
  onLockRefresh?: () => unknown;
}

const RETENTION_OPTIONS = TRANSCRIPT_RETENTION_OPTIONS.map((o) => ({ value: o.value, label: o.label }));

const failureText = (err: unknown): string => (err instanceof Error && err.message ? err.message : ENABLE_FAILED);

export function LockdownSetupWizard({
  open,
  idleLockSeconds,
  currentSaveAudio,
  currentTranscriptRetentionDays,
  initialStep = "ack",
  ackAccepted = false,
  onClose,
  onConfigSynced,
  onLockRefresh,
}: LockdownSetupWizardProps) {
  const first = wizardOpening({ ackAccepted, initialStep, currentSaveAudio, currentTranscriptRetentionDays });
  const [step, setStep] = useState<WizardStep>(first.step);
  const [ackChecked, setAckChecked] = useState(first.ackChecked);
  const [highlighted, setHighlighted] = useState<HistoryChoice | null>(first.highlighted);
  const [choice, setChoice] = useState<HistoryChoice | null>(null);
  const [saveAudio, setSaveAudio] = useState(first.saveAudio);
  const [retentionDays, setRetentionDays] = useState(first.retentionDays);
  const [password, setPassword] = useState("");
  const [confirmation, setConfirmation] = useState("");
  const [code, setCode] = useState("");
  const [codeSaved, setCodeSaved] = useState(false);
  const [savedConfirmed, setSavedConfirmed] = useState(false);
  const [exitWarning, setExitWarning] = useState(false);
  const [working, setWorking] = useState(false);
  const [error, setError] = useState("");
  const [saveError, setSaveError] = useState("");
  const copied = useCopiedLabel();
  const guard = useSubmitGuard();
  const session = useDialogSession(open);
  const focusLater = useFocusLater();

  const rootRef = useRef<HTMLDivElement | null>(null);
  const passwordRef = useRef<HTMLInputElement | null>(null);
  const ids = { title: useId(), description: useId(), hint: useId() };

  // Every opening starts afresh, and every closing forgets the secrets (in
  // the same render, so no frame shows what an earlier opening held).
  const [shownOpen, setShownOpen] = useState(open);
  if (shownOpen !== open) {
    setShownOpen(open);
    const o = wizardOpening({ ackAccepted, initialStep, currentSaveAudio, currentTranscriptRetentionDays });
    setStep(o.step);
    setAckChecked(o.ackChecked);
    setHighlighted(o.highlighted);
    setChoice(null);
    setSaveAudio(o.saveAudio);
    setRetentionDays(o.retentionDays);
    setPassword("");
    setConfirmation("");
    setCode("");
    setCodeSaved(false);
    setSavedConfirmed(false);
    setExitWarning(false);
    setWorking(false);
    setError("");
    setSaveError("");
    copied.clear();
  }

  useEffect(() => {
    if (!open) return;
    if (step === "ack") focusLater(() => autofocusTarget(rootRef.current));
    else if (step === "password") focusLater(() => passwordRef.current);
  }, [open, step, focusLater]);

  useEffect(() => {
    if (exitWarning) autofocusTarget(rootRef.current)?.focus();
  }, [exitWarning]);

  const goToStep = (next: WizardStep) => {
    setError("");
    setStep(next);
  };

  const continueFromAck = () => {
    if (!ackChecked) return;
    // Recorded without waiting: a failure changes nothing here.
    acknowledgeLockdown(LOCKDOWN_ACK_VERSION).then(
      () => void onLockRefresh?.(),
      () => undefined,
    );
    goToStep("transcripts");
  };

  const continueFromTranscripts = () => {
    if (!highlighted) return;
    setChoice(highlighted);
    goToStep(highlighted === "keep" ? "password" : "done");
  };

  const submitPassword = () =>
    guard(async () => {
      if (!passwordReady(password, confirmation, false)) return;
      const mine = session.current;
      setError("");
      setWorking(true);
      try {
        const reply = await enableLockdown({
          password,
          idleLockSeconds,
          historyEnabled: true,
          saveAudio,
          transcriptRetentionDays: retentionDays,
        });
        if (mine !== session.current) return;
        onConfigSynced(reply.config);
        setCode(typeof reply.recovery_code === "string" ? reply.recovery_code : "");
        setPassword("");
        setConfirmation("");
        setStep("recovery");
      } catch (err) {
        if (mine === session.current) setError(failureText(err));
      } finally {
        if (mine === session.current) setWorking(false);
      }
    });

  const finish = () =>
    guard(async () => {
      const mine = session.current;
      if (choice === "dont-save") {
        setError("");
        setWorking(true);
        try {
          const reply = await enableLockdown({ historyEnabled: false });
          if (mine !== session.current) return;
          onConfigSynced(reply.config);
        } catch (err) {
          if (mine === session.current) {
            setError(failureText(err));
            setWorking(false);
          }
          return;
        }
        setWorking(false);
      }
      if (mine !== session.current) return;
      void onLockRefresh?.();
      onClose();
    });

  const copy = async () => {
    const mine = session.current;
    const ok = await copyRecoveryCode(code);
    if (mine !== session.current) return;
    copied.show(ok);
    if (ok) setCodeSaved(true);
  };
  const print = () => {
    if (printRecoveryCode(code)) setCodeSaved(true);
  };
  const download = async () => {
    const mine = session.current;
    setSaveError("");
    try {
      const outcome = await saveRecoveryCodeFile(code);
      if (mine === session.current && outcome === "saved") setCodeSaved(true);
    } catch {
      if (mine === session.current) setSaveError(SAVE_FAILED);
    }
  };

  const onDismiss = () => {
    if (working) return;
    if (step === "recovery") setExitWarning(true);
    else if (step === "done") void finish();
    else onClose();
  };

  const hasPassword = password.length > 0;
  const ready = passwordReady(password, confirmation, working);

  let title = "";
  let body: ReactNode = null;
  let actions: ReactNode = null;
  switch (step) {
    case "ack":
      title = "Before you turn on Lockdown Mode";
      body = (
        <>
          <p className="text-[13px] leading-relaxed text-steel">
            Lockdown Mode changes how Talvenquirrel handles your dictation and history. Here is what turns on:
          </p>
          <p id={ids.description} className="mt-2 text-[13px] leading-relaxed font-semibold text-slate">
            Lockdown applies to Talvenquirrel transcription, cleanup, and saved history.
          </p>
          <ul className="mt-3 flex flex-col gap-1.5">
            {[
              "Transcription and cleanup run on this device.",
              "Saved transcript text and audio are encrypted behind your password.",
              "Safe diagnostic logs stay local unless you export and share them.",
              "History locks after inactivity.",
            ].map((t) => (
              <li key={t} className="flex items-start gap-2 text-[12.5px] text-steel">
                <span aria-hidden="true" className="mt-[0.5em] size-1.5 shrink-0 rounded-full bg-mint" />
                <span>{t}</span>
              </li>
            ))}
          </ul>
          <p className="mt-3 rounded-(--radius-input) border border-steel/25 bg-(--surface-control) px-3.5 py-2.5 text-[12px] leading-relaxed text-steel">
            Lockdown Mode is designed to support HIPAA-conscious workflows. It is not a HIPAA certification, and it does not
            replace your own compliance obligations.
          </p>
          <Checkbox checked={ackChecked} onChange={setAckChecked} className="mt-4">
            I understand what Lockdown Mode covers and that it does not replace my compliance obligations.
          </Checkbox>
          <div className="mt-3">
            <HipaaSummaryLink />
          </div>
        </>
      );
      actions = (
        <>
          <QuietButton data-autofocus onClick={onClose}>
            Cancel
          </QuietButton>
          <Tooltip content={ackChecked ? "" : "Accept the acknowledgment to continue."} side="auto" width={220}>
            <PrimaryButton disabled={!ackChecked} onClick={onSingleClick(continueFromAck)}>
              Continue
            </PrimaryButton>
          </Tooltip>
        </>
      );
      break;
    case "transcripts":
      title = "Keep a transcript history?";
      body = (
        <>
          <p id={ids.description} className="text-[13px] leading-relaxed text-steel">
            Lockdown can save your transcripts, encrypted and locked behind a password, or skip saving them entirely.
          </p>
          <div className="mt-4 flex flex-col gap-2.5">
            <OptionCard
              pressed={highlighted === "keep"}
              title="Keep encrypted history"
              text="Transcripts are saved on this device, encrypted, and locked behind a password."
              onPress={() => setHighlighted("keep")}
            />
            <AnimatePresence initial={false}>
              {highlighted === "keep" && <KeepPanel saveAudio={saveAudio} onSaveAudio={setSaveAudio} retentionDays={retentionDays} onRetention={setRetentionDays} />}
            </AnimatePresence>
            <OptionCard
              pressed={highlighted === "dont-save"}
              title="Don't save transcripts"
              text="Nothing is kept after you dictate. There is no history to lock."
              onPress={() => setHighlighted("dont-save")}
            />
          </div>
        </>
      );
      actions = (
        <>
          <QuietButton onClick={() => goToStep("ack")}>Back</QuietButton>
          <PrimaryButton disabled={!highlighted} onClick={onSingleClick(continueFromTranscripts)}>
            Continue
          </PrimaryButton>
        </>
      );
      break;
    case "password":
      title = "Set a transcript password";
      body = (
        <>
          <p id={ids.description} className="text-[13px] leading-relaxed text-steel">
            This password locks your transcript history. You&apos;ll enter it to open transcripts after the app locks.
          </p>
          <div className="mt-4 flex flex-col gap-2.5">
            <LockdownField
              inputRef={passwordRef}
              value={password}
              onChange={(v) => {
                setPassword(v);
                setError("");
              }}
              placeholder="Password"
              ariaLabel="Password"
              autoComplete="new-password"
              describedBy={ids.hint}
              disabled={working}
            />
            <AnimatePresence initial={false}>
              {hasPassword && (
                <SlideIn key="confirm">
                  <LockdownField
                    value={confirmation}
                    onChange={(v) => {
                      setConfirmation(v);
                      setError("");
                    }}
                    placeholder="Confirm password"
                    ariaLabel="Confirm password"
                    autoComplete="new-password"
                    describedBy={ids.hint}
                    disabled={working}
                    onEnter={() => {
                      if (ready) void submitPassword();
                    }}
                  />
                </SlideIn>
              )}
            </AnimatePresence>
          </div>
          <p id={ids.hint} className="mt-2 text-[12px] text-steel">
            {PASSWORD_HINT}
          </p>
          {error && <ErrorLine>{error}</ErrorLine>}
        </>
      );
      actions = (
        <>
          <QuietButton disabled={working} onClick={() => goToStep("transcripts")}>
            Back
          </QuietButton>
          <PrimaryButton disabled={!ready} onClick={onSingleClick(submitPassword)}>
            {working ? "Working..." : "Continue"}
          </PrimaryButton>
        </>
      );
      break;
    case "recovery":
      title = "Save your recovery code";
      body = (
        <>
          {code ? (
            <div
              data-testid="recovery-code"
              className="rounded-(--radius-input) border border-(--border-accent) bg-(--surface-control) px-4 py-3 text-center font-mono text-[16px] font-semibold tracking-[0.14em] text-slate select-all"
            >
              {code}
            </div>
          ) : (
            <ErrorLine>{NO_RECOVERY_CODE}</ErrorLine>
          )}
          <div className="mt-3 flex flex-wrap gap-2">
            <QuietButton aria-label="Copy recovery code" disabled={!code} onClick={() => void copy()}>
              {copied.label === "copied" ? "Copied" : copied.label === "failed" ? COPY_FAILED : "Copy"}
            </QuietButton>
            <QuietButton disabled={!code} onClick={print}>
              Print
            </QuietButton>
            <QuietButton disabled={!code} onClick={() => void download()}>
              Download
            </QuietButton>
          </div>
          {saveError && <ErrorLine>{saveError}</ErrorLine>}
          <p id={ids.description} className="mt-3 text-[12.5px] leading-relaxed text-steel">
            This one-time code is the only way back into your transcripts if you forget your password. Save it somewhere
            safe. We can&apos;t show it again.
          </p>
          <p className="mt-2 text-[12.5px] leading-relaxed font-semibold text-slate">{LOSS_WARNING}</p>
          <Checkbox checked={savedConfirmed} onChange={setSavedConfirmed} className="mt-3">
            I&apos;ve saved my recovery code somewhere safe.
          </Checkbox>
          <AnimatePresence>
            {exitWarning && (
              <SlideIn key="exit-warning">
                <div role="alert" className="mt-3 rounded-(--radius-input) border border-rose/50 bg-rose/8 px-3.5 py-3">
                  <p className="text-[12.5px] font-semibold text-slate">
                    Lockdown Mode is already on. Save your recovery code before finishing.
                  </p>
                  <QuietButton data-autofocus className="mt-2" onClick={() => setExitWarning(false)}>
                    Return to recovery code
                  </QuietButton>
                </div>
              </SlideIn>
            )}
          </AnimatePresence>
        </>
      );
      actions = (
        <PrimaryButton disabled={!canFinishSetup(code, codeSaved, savedConfirmed)} onClick={onSingleClick(() => goToStep("done"))}>
          Finish setup
        </PrimaryButton>
      );
      break;
    case "done":
      title = "Lockdown Mode is on";
      body = (
        <>
          <ProtectionsPanel items={[choice === "dont-save" ? PROTECTIONS_ITEM_NO_HISTORY : PROTECTIONS_ITEM]} />
          {error && <ErrorLine>{error}</ErrorLine>}
        </>
      );
      actions = (
        <PrimaryButton disabled={working} onClick={onSingleClick(finish)}>
          {working ? "Working..." : "Done"}
        </PrimaryButton>
      );
      break;
  }

  return (
    <ModalDialog
      open={open}
      onDismiss={onDismiss}
      dismissible={!working}
      // from the password on, Lockdown Mode is (being) turned on: the code and the last step must not be lost
      holding={working || step === "recovery" || step === "done"}
      labelledBy={ids.title}
      describedBy={ids.description}
      width={480}
      testId="lockdown-setup-wizard"
    >
      <div ref={rootRef} data-step={step}>
        <h2 id={ids.title} className="font-display text-[20px] font-medium text-slate">
          {title}
        </h2>
        <div className="mt-3">{body}</div>
        <div className="mt-6 flex items-center justify-end gap-2.5">{actions}</div>
      </div>
    </ModalDialog>
  );
}

function ErrorLine({ children }: { children: ReactNode }) {
  return (
    <p role="alert" className="mt-2 text-[12px] leading-relaxed font-medium break-words text-rose">
      {children}
    </p>
  );
}

function SlideIn({ children }: { children: ReactNode }) {
  const transition = useKitTransition({ duration: 0.2 });
  return (
    <motion.div
      initial={{ height: 0, opacity: 0 }}
      animate={{ height: "auto", opacity: 1 }}
      exit={{ height: 0, opacity: 0 }}
      transition={transition}
      className="overflow-hidden"
    >
      {children}
    </motion.div>
  );
}

function Checkbox({
  checked,
  onChange,
  children,
  className,
}: {
  checked: boolean;
  onChange: (checked: boolean) => void;
  children: ReactNode;
  className?: string;
}) {
  return (
    <label className={cn("flex cursor-pointer items-start gap-2.5 text-[12.5px] leading-snug text-slate", className)}>
      <input
        type="checkbox"
        checked={checked}
        onChange={(e) => onChange(e.target.checked)}
        className="mt-0.5 size-4 shrink-0 cursor-pointer accent-[var(--color-frost-deep)]"
      />
      <span>{children}</span>
    </label>
  );
}

function OptionCard({ pressed, title, text, onPress }: { pressed: boolean; title: string; text: string; onPress: () => void }) {
  return (
    <button
      type="button"
      aria-pressed={pressed}
      onClick={onPress}
      className={cn(
        "flex w-full items-start gap-3 rounded-(--radius-row) border px-4 py-3 text-left transition-[border-color,background,box-shadow] duration-150",
        pressed
          ? "border-frost bg-(--halo-frost) shadow-[0_0_0_1px_var(--border-accent)]"
          : "border-steel/25 bg-(--surface-control) hover:bg-(--surface-hover)",
      )}
    >
      <span
        aria-hidden="true"
        className={cn(
          "mt-0.5 inline-flex size-4.5 shrink-0 items-center justify-center rounded-full border",
          pressed ? "border-frost-deep bg-frost-deep text-white" : "border-steel/50",
        )}
      >
        {pressed && (
          <svg width="10" height="10" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={3} strokeLinecap="round" strokeLinejoin="round">
            <path d="M5 12.5l4.5 4.5L19 7.5" />
          </svg>
        )}
      </span>
      <span className="min-w-0">
        <span className="block text-[13.5px] font-semibold text-slate">{title}</span>
        <span className="mt-0.5 block text-[12px] leading-snug text-steel">{text}</span>
      </span>
    </button>
  );
}

function KeepPanel({
  saveAudio,
  onSaveAudio,
  retentionDays,
  onRetention,
}: {
  saveAudio: boolean;
  onSaveAudio: (v: boolean) => void;
  retentionDays: number;
  onRetention: (v: number) => void;
}) {
  const audioLabel = useId();
  return (
    <SlideIn>
      <div className="flex flex-col gap-3 rounded-(--radius-input) border border-steel/25 bg-(--surface-raised) px-4 py-3">
        <div className="flex items-center justify-between gap-3">
          <span id={audioLabel} className="text-[12.5px] font-medium text-slate">
            Save audio
          </span>
          <ToggleSwitch checked={saveAudio} onChange={onSaveAudio} ariaLabel="Save audio" />
        </div>
        <div className="flex items-center justify-between gap-3">
          <span className="text-[12.5px] font-medium text-slate">Keep for</span>
          <SelectDropdown
            value={retentionDays}
            options={RETENTION_OPTIONS}
            onChange={onRetention}
            ariaLabel="Keep transcripts for"
            triggerClassName="w-[120px]"
            panelWidth={140}
          />
        </div>
      </div>
    </SlideIn>
  );
}
