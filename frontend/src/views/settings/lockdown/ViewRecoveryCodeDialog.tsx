// A new recovery code for the password: the old code stops working at once,
// so the dialog says so and keeps showing the new one until it is closed.
import { useEffect, useId, useRef, useState } from "react";
import { viewRecoveryCode } from "../../../foundation/api";
import { ModalDialog, PrimaryButton, QuietButton, useSubmitGuard } from "../../../ui";
import {
  LockdownField,
  onSingleClick,
  useCopiedLabel,
  useDialogSession,
  useFocusLater,
} from "./parts";
import { copyRecoveryCode } from "./recovery-code";
import { COPY_FAILED, LOSS_WARNING, WRONG_PASSWORD } from "./texts";

export interface ViewRecoveryCodeDialogProps {
  open: boolean;
  onCancel: () => void;
  onRegenerated?: () => void;
}

export function ViewRecoveryCodeDialog({ open, onCancel, onRegenerated }: ViewRecoveryCodeDialogProps) {
  const [password, setPassword] = useState("");
  const [code, setCode] = useState("");
  const [working, setWorking] = useState(false);
  const [error, setError] = useState("");
  const [shake, setShake] = useState(0);
  const copied = useCopiedLabel();
  const guard = useSubmitGuard();
  const session = useDialogSession(open);
  const focusLater = useFocusLater();
  const fieldRef = useRef<HTMLInputElement | null>(null);
  const ids = { title: useId(), text: useId() };

  const [shownOpen, setShownOpen] = useState(open);
  if (shownOpen !== open) {
    setShownOpen(open);
    setPassword("");
    setCode("");
    setWorking(false);
    setError("");
    setShake(0);
    copied.clear();
  }
  useEffect(() => {
    if (open) focusLater(() => fieldRef.current);
  }, [open, focusLater]);

  const canSubmit = password.length > 0 && !working;
  const submit = () =>
    guard(async () => {
      if (password.length === 0) return;
      const mine = session.current;
      setError("");
      setWorking(true);
      let next = "";
      try {
        const reply = await viewRecoveryCode(password);
        if (reply?.ok === true && typeof reply.recovery_code === "string") next = reply.recovery_code;
      } catch {
        next = "";
      }
      if (mine !== session.current) return;
      setWorking(false);
      if (next !== "") {
        setPassword("");
        setCode(next);
        onRegenerated?.();
      } else {
        setError(WRONG_PASSWORD);
        setShake((n) => n + 1);
      }
    });

  const copy = async () => {
    const mine = session.current;
    const ok = await copyRecoveryCode(code);
    if (mine === session.current) copied.show(ok);
  };

  return (
    <ModalDialog
      open={open}
      onDismiss={onCancel}
      dismissible={!working}
      // the new code is shown once, and the old one has stopped working
      holding={working || code !== ""}
      labelledBy={ids.title}
      describedBy={ids.text}
      width={440}
      shakeKey={shake}
      testId="view-recovery-code-dialog"
    >
      {code ? (
        <>
          <h2 id={ids.title} className="font-display text-[20px] font-medium text-slate">
            Your new recovery code
          </h2>
          <div className="mt-4 flex items-center gap-2">
            <div
              data-testid="recovery-code"
              className="min-w-0 flex-1 rounded-(--radius-input) border border-(--border-accent) bg-(--surface-control) px-4 py-3 text-center font-mono text-[15px] font-semibold tracking-[0.12em] text-slate select-all"
            >
              {code}
            </div>
            <QuietButton aria-label="Copy recovery code" onClick={() => void copy()}>
              {copied.label === "copied" ? "Copied" : copied.label === "failed" ? COPY_FAILED : "Copy"}
            </QuietButton>
          </div>
          <p id={ids.text} className="mt-3 text-[12.5px] leading-relaxed text-steel">
            This is your new recovery code. Save it somewhere safe. Your previous code no longer works. We can&apos;t show it
            again.
          </p>
          <p className="mt-2 text-[12.5px] leading-relaxed font-semibold text-slate">{LOSS_WARNING}</p>
          <div className="mt-6 flex justify-end">
            <PrimaryButton onClick={onCancel}>Done</PrimaryButton>
          </div>
        </>
      ) : (
        <>
          <h2 id={ids.title} className="font-display text-[20px] font-medium text-slate">
            View recovery code
          </h2>
          <p id={ids.text} className="mt-3 text-[13px] leading-relaxed text-steel">
            Enter your password to generate a new recovery code. This invalidates your current code.
          </p>
          <div className="mt-4">
            <LockdownField
              inputRef={fieldRef}
              value={password}
              onChange={(v) => {
                setPassword(v);
                setError("");
              }}
              placeholder="Password"
              ariaLabel="Transcript password"
              autoComplete="current-password"
              invalid={error !== ""}
              disabled={working}
              onEnter={() => {
                if (canSubmit) void submit();
              }}
            />
          </div>
          {error && (
            <p role="alert" className="mt-2 text-[12px] font-medium text-rose">
              {error}
            </p>
          )}
          <div className="mt-6 flex justify-end gap-2.5">
            <QuietButton disabled={working} onClick={onCancel}>
              Cancel
            </QuietButton>
            <PrimaryButton disabled={!canSubmit} onClick={onSingleClick(submit)}>
              {working ? "Generating..." : "Generate a new code"}
            </PrimaryButton>
          </div>
        </>
      )}
    </ModalDialog>
  );
}
