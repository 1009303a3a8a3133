// Changing the transcript password: the current one, the new one twice. The
// engine's `ok` alone says whether it changed.
import { useEffect, useId, useRef, useState } from "react";
import { changeLockdownPassword } from "../../../foundation/api";
import { ModalDialog, PrimaryButton, QuietButton, useSubmitGuard } from "../../../ui";
import { LockdownField, onSingleClick, useDialogSession, useFocusLater } from "./parts";
import { MIN_LOCKDOWN_PASSWORD_LENGTH, PASSWORD_HINT, WRONG_PASSWORD } from "./texts";

export interface ChangeLockdownPasswordDialogProps {
  open: boolean;
  onCancel: () => void;
  onChanged: () => void;
}

export const PASSWORD_CHANGED_DELAY_MS = 800;

/** Passwords are compared and sent exactly as typed. */
export function changePasswordReady(current: string, next: string, confirmation: string, saving: boolean): boolean {
  return !saving && current.length > 0 && next.length >= MIN_LOCKDOWN_PASSWORD_LENGTH && next === confirmation;
}

export function ChangeLockdownPasswordDialog({ open, onCancel, onChanged }: ChangeLockdownPasswordDialogProps) {
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [confirmation, setConfirmation] = useState("");
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState("");
  const [done, setDone] = useState(false);
  const [shake, setShake] = useState(0);
  const guard = useSubmitGuard();
  const session = useDialogSession(open);
  const focusLater = useFocusLater();
  const currentRef = useRef<HTMLInputElement | null>(null);
  const changedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const onChangedRef = useRef(onChanged);
  onChangedRef.current = onChanged;
  const ids = { title: useId(), hint: useId() };

  const [shownOpen, setShownOpen] = useState(open);
  if (shownOpen !== open) {
    setShownOpen(open);
    setCurrent("");
    setNext("");
    setConfirmation("");
    setSaving(false);
    setError("");
    setDone(false);
    setShake(0);
  }
  useEffect(() => {
    if (open) focusLater(() => currentRef.current);
    else clearTimeout(changedTimer.current);
  }, [open, focusLater]);
  useEffect(() => () => clearTimeout(changedTimer.current), []);

  const ready = changePasswordReady(current, next, confirmation, saving);
  const edit = (set: (v: string) => void) => (v: string) => {
    set(v);
    setError("");
  };

  const submit = () =>
    guard(async () => {
      if (!changePasswordReady(current, next, confirmation, false)) return;
      const mine = session.current;
      setError("");
      setSaving(true);
      let changed = false;
      try {
        changed = (await changeLockdownPassword(current, next))?.ok === true;
      } catch {
        changed = false;
      }
      if (mine !== session.current) return;
      setSaving(false);
      if (changed) {
        setCurrent("");
        setNext("");
        setConfirmation("");
        setDone(true);
        changedTimer.current = setTimeout(() => onChangedRef.current(), PASSWORD_CHANGED_DELAY_MS);
      } else {
        setError(WRONG_PASSWORD);
        setShake((n) => n + 1);
      }
    });

  return (
    <ModalDialog
      open={open}
      onDismiss={onCancel}
      dismissible={!saving}
      labelledBy={ids.title}
      width={420}
      shakeKey={shake}
      testId="change-lockdown-password-dialog"
    >
      <h2 id={ids.title} className="font-display text-[20px] font-medium text-slate">
        Change password
      </h2>
      {done ? (
        <p role="status" className="mt-4 text-[13px] font-semibold text-mint">
          Password changed successfully.
        </p>
      ) : (
        <>
          <div className="mt-4 flex flex-col gap-2.5">
            <LockdownField
              inputRef={currentRef}
              value={current}
              onChange={edit(setCurrent)}
              placeholder="Current password"
              ariaLabel="Current password"
              autoComplete="current-password"
              invalid={error !== ""}
              disabled={saving}
            />
            <LockdownField
              value={next}
              onChange={edit(setNext)}
              placeholder="New password"
              ariaLabel="New password"
              autoComplete="new-password"
              describedBy={ids.hint}
              disabled={saving}
            />
            <LockdownField
              value={confirmation}
              onChange={edit(setConfirmation)}
              placeholder="Confirm new password"
              ariaLabel="Confirm new password"
              autoComplete="new-password"
              describedBy={ids.hint}
              disabled={saving}
              onEnter={() => {
                if (ready) void submit();
              }}
            />
          </div>
          {error ? (
            <p id={ids.hint} role="alert" className="mt-2 text-[12px] font-medium text-rose">
              {error}
            </p>
          ) : (
            <p id={ids.hint} className="mt-2 text-[12px] text-steel">
              {PASSWORD_HINT}
            </p>
          )}
          <div className="mt-6 flex justify-end gap-2.5">
            <QuietButton disabled={saving} onClick={onCancel}>
              Cancel
            </QuietButton>
            <PrimaryButton disabled={!ready} onClick={onSingleClick(submit)}>
              {saving ? "Saving..." : "Change password"}
            </PrimaryButton>
          </div>
        </>
      )}
    </ModalDialog>
  );
}
