// Turning Lockdown Mode off: with the password when a locked history exists
// (it stays, without a password), or, for a forgotten password, a reset that
// deletes that history. Only an engine answer with `ok` counts as done.
import { useEffect, useId, useRef, useState } from "react";
import {
  LOCKDOWN_MANAGED_MESSAGE,
  disableLockdown,
  isManagedByOrganizationError,
  resetLockdown,
  type EngineConfig,
} from "../../../foundation/api";
import { ModalDialog, QuietButton, TextLinkButton, useSubmitGuard } from "../../../ui";
import { LockdownField, onSingleClick, useDialogSession, useFocusLater } from "./parts";
import { RESET_FAILED, WRONG_PASSWORD } from "./texts";

export interface TurnOffLockdownDialogProps {
  open: boolean;
  hasEnvelope?: boolean;
  onCancel: () => void;
  onDisabled: (config?: EngineConfig | null) => void;
}

/** The reset's confirmation: "DELETE" in any case, blanks around it allowed. */
export function resetConfirmed(text: string): boolean {
  return text.trim().toUpperCase() === "DELETE";
}

const configOf = (reply: { config?: unknown } | null | undefined): EngineConfig | null =>
  reply && typeof reply.config === "object" && reply.config !== null && !Array.isArray(reply.config)
    ? (reply.config as EngineConfig)
    : null;

export function TurnOffLockdownDialog({ open, hasEnvelope = true, onCancel, onDisabled }: TurnOffLockdownDialogProps) {
  const [view, setView] = useState<"password" | "reset">("password");
  const [password, setPassword] = useState("");
  const [confirmText, setConfirmText] = useState("");
  const [working, setWorking] = useState(false);
  const [error, setError] = useState("");
  const [shake, setShake] = useState(0);
  const guard = useSubmitGuard();
  const session = useDialogSession(open);
  const focusLater = useFocusLater();
  const passwordRef = useRef<HTMLInputElement | null>(null);
  const resetRef = useRef<HTMLInputElement | null>(null);
  const ids = { title: useId(), text: useId() };

  const [shownOpen, setShownOpen] = useState(open);
  if (shownOpen !== open) {
    setShownOpen(open);
    setView("password");
    setPassword("");
    setConfirmText("");
    setWorking(false);
    setError("");
    setShake(0);
  }
  useEffect(() => {
    if (!open) return;
    if (view === "reset") focusLater(() => resetRef.current, 0);
    else if (hasEnvelope) focusLater(() => passwordRef.current);
  }, [open, view, hasEnvelope, focusLater]);

  const canTurnOff = !working && (!hasEnvelope || password.length > 0);
  const canReset = !working && resetConfirmed(confirmText);

  const toView = (next: "password" | "reset") => {
    setError("");
    setConfirmText("");
    setView(next);
  };

  const turnOff = () =>
    guard(async () => {
      if (hasEnvelope && password.length === 0) return;
      const mine = session.current;
      setError("");
      setWorking(true);
      try {
        // the password exactly as typed
        const reply = await disableLockdown(hasEnvelope ? password : undefined);
        if (mine !== session.current) return;
        if (reply?.ok === true) {
          setPassword("");
          onDisabled(configOf(reply));
        } else {
          setError(WRONG_PASSWORD);
          setShake((n) => n + 1);
        }
      } catch (err) {
        if (mine !== session.current) return;
        if (isManagedByOrganizationError(err)) {
          setError(LOCKDOWN_MANAGED_MESSAGE);
        } else {
          setError(WRONG_PASSWORD);
          setShake((n) => n + 1);
        }
      } finally {
        if (mine === session.current) setWorking(false);
      }
    });

  const reset = () =>
    guard(async () => {
      if (!resetConfirmed(confirmText)) return;
      const mine = session.current;
      setError("");
      setWorking(true);
      try {
        const reply = await resetLockdown(confirmText.trim());
        if (mine !== session.current) return;
        // Only a confirmed reset closes the dialog: anything else has deleted nothing we know of.
        if (reply?.ok === true) onDisabled(configOf(reply));
        else setError(RESET_FAILED);
      } catch (err) {
        if (mine === session.current) setError(isManagedByOrganizationError(err) ? LOCKDOWN_MANAGED_MESSAGE : RESET_FAILED);
      } finally {
        if (mine === session.current) setWorking(false);
      }
    });

  // Escape in the reset view goes back to the password view; elsewhere, and
  // for a click on the backdrop, the dialog is cancelled.
  const onEscape = () => {
    if (working) return;
    if (view === "reset") toView("password");
    else onCancel();
  };

  return (
    <ModalDialog
      open={open}
      onDismiss={onCancel}
      dismissible={!working}
      labelledBy={ids.title}
      describedBy={ids.text}
      width={440}
      shakeKey={shake}
      testId="turn-off-lockdown-dialog"
    >
      <div
        onKeyDown={(e) => {
          if (e.key !== "Escape" || e.defaultPrevented) return;
          e.preventDefault();
          e.stopPropagation();
          onEscape();
        }}
      >
        {view === "password" ? (
          <>
            <h2 id={ids.title} className="font-display text-[20px] font-medium text-slate">
              Turn off Lockdown Mode?
            </h2>
            {hasEnvelope && (
              <>
                <p id={ids.text} className="mt-3 text-[13px] leading-relaxed text-steel">
                  Enter your password to confirm. Your transcripts stay on this device, they just won&apos;t require a
                  password anymore.
                </p>
                <div className="mt-4">
                  <LockdownField
                    inputRef={passwordRef}
                    value={password}
                    onChange={(v) => {
                      setPassword(v);
                      setError("");
                    }}
                    placeholder="Password"
                    ariaLabel="Confirm password"
                    autoComplete="current-password"
                    invalid={error !== ""}
                    disabled={working}
                    onEnter={() => {
                      if (canTurnOff) void turnOff();
                    }}
                  />
                </div>
              </>
            )}
            {error && (
              <p role="alert" className="mt-2 text-[12px] font-medium text-rose">
                {error}
              </p>
            )}
            <ul className="mt-4 flex flex-col gap-1.5">
              {[
                "Cloud AI providers become available again.",
                "Diagnostic logging turns back on.",
                ...(hasEnvelope ? ["Transcripts will no longer require a password."] : []),
              ].map((t) => (
                <li key={t} className="flex items-start gap-2 text-[12.5px] text-steel">
                  <span aria-hidden="true" className="mt-[0.5em] size-1.5 shrink-0 rounded-full bg-steel/60" />
                  <span>{t}</span>
                </li>
              ))}
            </ul>
            <div className="mt-6 flex items-center justify-between gap-3">
              <div>
                {hasEnvelope && (
                  <TextLinkButton disabled={working} onClick={() => toView("reset")}>
                    I forgot my password
                  </TextLinkButton>
                )}
              </div>
              <div className="flex gap-2.5">
                <QuietButton disabled={working} onClick={onCancel}>
                  Keep on
                </QuietButton>
                <QuietButton variant="destructive" disabled={!canTurnOff} onClick={onSingleClick(turnOff)}>
                  Turn off
                </QuietButton>
              </div>
            </div>
          </>
        ) : (
          <>
            <h2 id={ids.title} className="font-display text-[20px] font-medium text-slate">
              Delete your transcript history?
            </h2>
            <p id={ids.text} className="mt-3 text-[13px] leading-relaxed text-steel">
              This deletes your locked history without opening it and turns off Lockdown Mode. It can&apos;t be undone.
            </p>
            <div className="mt-4">
              <LockdownField
                inputRef={resetRef}
                kind="text"
                plain
                value={confirmText}
                onChange={(v) => {
                  setConfirmText(v);
                  setError("");
                }}
                placeholder="Type DELETE to confirm"
                ariaLabel="Type DELETE to confirm the reset"
                autoComplete="off"
                disabled={working}
                onEnter={() => {
                  if (canReset) void reset();
                }}
              />
            </div>
            {error && (
              <p role="alert" className="mt-2 text-[12px] font-medium text-rose">
                {error}
              </p>
            )}
            <div className="mt-6 flex items-center justify-between gap-3">
              <TextLinkButton disabled={working} onClick={() => toView("password")}>
                Enter password instead
              </TextLinkButton>
              <QuietButton variant="destructive" disabled={!canReset} onClick={onSingleClick(reset)}>
                Delete history and turn off Lockdown
              </QuietButton>
            </div>
          </>
        )}
      </div>
    </ModalDialog>
  );
}
