// Shown in place of the Transcripts tab while the history is locked: the
// transcript password, or the recovery code instead, goes to the engine,
// which answers with success, a refusal or a lockout. Nothing typed is kept
// beyond the attempt, and nothing of it is logged.
import { useEffect, useId, useRef, useState } from "react";
import { motion, useAnimationControls } from "motion/react";
import { unlockTranscripts } from "../../../../foundation/api";
import { errorTypeName } from "../../../../foundation/errors";
import { PrimaryButton, ShieldCheckIcon, TextLinkButton, cn, usePrefersReducedMotion, useSubmitGuard } from "../../../../ui";
import { LockdownField } from "../../lockdown/parts";
import { WRONG_PASSWORD } from "../../lockdown/texts";
import { formatLockoutTime, lockoutOf, unlockCredentials, type UnlockMode } from "./unlock-model";

export interface TranscriptsUnlockScreenProps {
  /** Seconds the engine still refuses attempts, read when the screen is shown. */
  initialLockoutSeconds?: number;
  onUnlocked: () => unknown;
}

const SHAKE_OFFSETS = [0, -6, 6, -4, 4, 0];
const SHAKE_FLAG_MS = 320;

export function TranscriptsUnlockScreen({ initialLockoutSeconds = 0, onUnlocked }: TranscriptsUnlockScreenProps) {
  const [mode, setMode] = useState<UnlockMode>("password");
  const [text, setText] = useState("");
  const [wrong, setWrong] = useState(false);
  const [remaining, setRemaining] = useState(() =>
    Number.isFinite(initialLockoutSeconds) && initialLockoutSeconds > 0 ? initialLockoutSeconds : 0,
  );
  const [submitting, setSubmitting] = useState(false);
  const [shaking, setShaking] = useState(false);
  const guard = useSubmitGuard();
  const reduced = usePrefersReducedMotion();
  const shake = useAnimationControls();
  const fieldRef = useRef<HTMLInputElement | null>(null);
  const live = useRef(true);
  const ids = { heading: useId(), text: useId() };
  const lockedOut = remaining > 0;

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  // The countdown: one second per second, never below zero.
  useEffect(() => {
    if (!lockedOut) return;
    const timer = setInterval(() => setRemaining((r) => Math.max(0, r - 1)), 1000);
    return () => clearInterval(timer);
  }, [lockedOut]);

  // The field takes the focus when the mode changes and when a lockout ends.
  const previous = useRef({ mode, lockedOut });
  useEffect(() => {
    const before = previous.current;
    previous.current = { mode, lockedOut };
    if (lockedOut) return;
    if (before.mode !== mode || before.lockedOut) fieldRef.current?.focus();
  }, [mode, lockedOut]);

  useEffect(() => {
    if (!shaking) return;
    if (!reduced) void shake.start({ x: SHAKE_OFFSETS, transition: { duration: 0.3 } });
    const timer = setTimeout(() => setShaking(false), SHAKE_FLAG_MS);
    return () => clearTimeout(timer);
  }, [shaking, reduced, shake]);

  const credentials = unlockCredentials(mode, text);
  const canSubmit = credentials !== null && !lockedOut && !submitting;

  const submit = () =>
    guard(async () => {
      const body = unlockCredentials(mode, text);
      if (body === null || remaining > 0) return;
      setSubmitting(true);
      try {
        const reply = await unlockTranscripts(body);
        if (!live.current) return;
        if (reply?.ok === true) {
          setText("");
          setWrong(false);
          setRemaining(0);
          void onUnlocked();
          return;
        }
        const lockout = lockoutOf(reply);
        if (lockout > 0) {
          setRemaining(lockout);
          setWrong(false);
        } else {
          setWrong(true);
        }
        setText("");
        setShaking(true);
      } catch (err) {
        console.error(`[Lockdown] unlock request failed error_type=${errorTypeName(err)}`);
        if (!live.current) return;
        // the text stays, so the person can try again
        setWrong(true);
        setShaking(true);
      } finally {
        if (live.current) setSubmitting(false);
      }
    });

  return (
    <section
      aria-labelledby={ids.heading}
      data-testid="transcripts-unlock-screen"
      data-mode={mode}
      className="flex h-full min-h-[420px] items-center justify-center px-8 py-10"
    >
      <motion.div animate={shake} className="flex w-full max-w-[360px] flex-col items-center text-center">
        <span
          aria-hidden="true"
          data-state={lockedOut ? "locked-out" : "locked"}
          className={cn(
            "inline-flex size-14 items-center justify-center rounded-full transition-colors duration-200",
            lockedOut ? "bg-rose/12 text-rose" : "bg-(--halo-frost) text-frost-deep",
          )}
        >
          <ShieldCheckIcon size={26} />
        </span>
        <h1 id={ids.heading} className="mt-4 font-display text-[22px] font-medium text-slate">
          Transcripts are locked
        </h1>
        <p id={ids.text} className="mt-2 text-[13px] leading-relaxed text-steel">
          {mode === "password"
            ? "Enter your password to view your history."
            : "Enter the recovery code you saved when you turned on Lockdown Mode. You'll set a new password next."}
        </p>
        <form
          className="mt-5 flex w-full flex-col gap-3"
          onSubmit={(e) => {
            e.preventDefault();
            if (canSubmit) void submit();
          }}
        >
          <LockdownField
            key={mode}
            inputRef={fieldRef}
            kind={mode === "password" ? "password" : "text"}
            code={mode === "recovery"}
            value={text}
            onChange={(v) => {
              setText(v);
              setWrong(false);
            }}
            placeholder={mode === "password" ? "Password" : "XXXX-XXXX-XXXX-XXXX-XXXX"}
            ariaLabel={mode === "password" ? "Transcript password" : "Recovery code"}
            autoComplete={mode === "password" ? "current-password" : "off"}
            invalid={wrong}
            disabled={lockedOut}
            describedBy={ids.text}
            onEnter={() => {
              if (canSubmit) void submit();
            }}
          />
          {lockedOut ? (
            <p role="status" aria-live="polite" className="text-[12.5px] font-medium text-rose">
              Too many attempts. Try again in {formatLockoutTime(remaining)}.
            </p>
          ) : (
            wrong && (
              <p role="alert" className="text-[12.5px] font-medium text-rose">
                {WRONG_PASSWORD}
              </p>
            )
          )}
          <PrimaryButton
            type="submit"
            fullWidth
            disabled={!canSubmit}
            onClick={(e) => {
              // a double click is one attempt
              if (e.detail > 1) e.preventDefault();
            }}
          >
            Unlock
          </PrimaryButton>
        </form>
        {mode === "password" && (
          <TextLinkButton
            className="mt-3"
            onClick={() => {
              setMode("recovery");
              setText("");
              setWrong(false);
            }}
          >
            Use recovery code instead
          </TextLinkButton>
        )}
      </motion.div>
    </section>
  );
}
