// The review popup's steps: a star rating, written feedback, thanks, and
// after five stars an invitation to review the app publicly.
import { useEffect, useRef, useState } from "react";
import { AnimatePresence, motion } from "motion/react";
import { open as openInBrowser } from "@appshell/shell";
import { DismissButton } from "../popup-shared/DismissButton";
import { PrimaryButton, TextLinkButton } from "../../ui/primary-button";
import { SecondaryButton } from "../../ui/secondary-button";
import { useEscape } from "../popup-shared/use-escape";
import {
  REVIEW_DESTINATIONS,
  REVIEW_THANKS_DISMISS_MS,
  feedbackAddress,
  isValidEmail,
  stepAfterRating,
  type DismissReason,
  type ReviewDestination,
  type ReviewStep,
} from "./review-rules";
import type { ReviewInitialStep } from "../popup-shared/payloads";

export interface ReviewContentProps {
  onDismiss(reason: DismissReason): void;
  onSubmitReview(body: { rating: number; customer_email: string }): Promise<unknown>;
  onSubmitFeedback(body: { feedback: string; customer_email: string }): Promise<unknown>;
  customerEmail: string;
  initialStep: ReviewInitialStep;
  /** Opens a review page in the browser (the shell's opener by default). */
  openUrl?: (url: string) => Promise<void>;
}

const SPRING = { type: "spring", stiffness: 400, damping: 30 } as const;
const enter = (delay: number) => ({
  initial: { opacity: 0, y: 6 },
  animate: { opacity: 1, y: 0 },
  transition: { ...SPRING, delay },
});
const STEP_FADE = { duration: 0.22, ease: [0.2, 0, 0, 1] } as const;

function Title({ children }: { children: string }) {
  return <h1 className="font-display text-xl font-semibold text-slate">{children}</h1>;
}

function Subtitle({ children }: { children: string }) {
  return <p className="mt-1.5 text-[13px] text-steel">{children}</p>;
}

function ErrorLine({ children }: { children: string }) {
  return (
    <p role="alert" className="mt-3 text-[13px] text-rose">
      {children}
    </p>
  );
}

function CheckMark() {
  return (
    <svg aria-hidden="true" viewBox="0 0 48 48" className="size-12" data-slot="check-mark">
      <circle cx="24" cy="24" r="22" className="fill-mint/15 stroke-mint" strokeWidth="2" />
      <motion.path
        d="M15 24.5 L21.5 31 L33 18"
        fill="none"
        className="stroke-mint"
        strokeWidth="3"
        strokeLinecap="round"
        strokeLinejoin="round"
        initial={{ pathLength: 0 }}
        animate={{ pathLength: 1 }}
        transition={{ duration: 0.4, delay: 0.3 }}
      />
    </svg>
  );
}

function Star({ filled }: { filled: boolean }) {
  return (
    <svg aria-hidden="true" viewBox="0 0 24 24" className="size-8">
      <path
        d="M12 2.8l2.8 5.9 6.4.8-4.7 4.4 1.2 6.4L12 17.2l-5.7 3.1 1.2-6.4-4.7-4.4 6.4-.8z"
        strokeWidth="1.5"
        strokeLinejoin="round"
        className={filled ? "fill-gold stroke-gold-deep" : "fill-transparent stroke-steel/60"}
      />
    </svg>
  );
}

function RatingStep({
  email,
  onRate,
  onDismiss,
}: {
  email: string;
  onRate(rating: number): Promise<void>;
  onDismiss(reason: DismissReason): void;
}) {
  const [hover, setHover] = useState<number | null>(null);
  const [rated, setRated] = useState<number | null>(null);
  const [sending, setSending] = useState(false);
  const [failed, setFailed] = useState(false);
  const lit = hover ?? rated ?? 0;
  const disabled = sending || email.trim() === "";

  const rate = async (rating: number) => {
    setSending(true);
    setFailed(false);
    setRated(rating);
    try {
      await onRate(rating);
    } catch {
      setFailed(true);
      setSending(false);
    }
  };

  return (
    <div>
      <motion.div {...enter(0.12)}>
        <Title>How's Talvenquirrel working for you?</Title>
        <Subtitle>Tap a star to share your rating.</Subtitle>
      </motion.div>
      <motion.div
        {...enter(0.15)}
        role="group"
        aria-label="Talvenquirrel rating"
        className="mt-5 flex justify-center gap-1.5"
        onMouseLeave={() => setHover(null)}
      >
        {[1, 2, 3, 4, 5].map((n) => (
          <motion.button
            key={n}
            type="button"
            aria-label={`${n} out of 5 stars`}
            data-lit={n <= lit ? "" : undefined}
            disabled={disabled}
            onMouseEnter={() => setHover(n)}
            onClick={() => void rate(n)}
            animate={{ scale: n === lit ? 1.12 : n < lit ? 1.05 : 1 }}
            transition={{ duration: 0.12 }}
            className="rounded-full p-0.5 disabled:cursor-not-allowed disabled:opacity-45"
          >
            <Star filled={n <= lit} />
          </motion.button>
        ))}
      </motion.div>
      {failed && <ErrorLine>Couldn't save your rating. Try again.</ErrorLine>}
      <motion.div {...enter(0.18)} className="mt-6 flex justify-center">
        <TextLinkButton onClick={() => onDismiss("later")}>Maybe later</TextLinkButton>
      </motion.div>
      <motion.div {...enter(0.21)} className="mt-1 flex justify-center">
        <TextLinkButton onClick={() => onDismiss("never")}>Don't ask again</TextLinkButton>
      </motion.div>
    </div>
  );
}

function FeedbackStep({
  knownEmail,
  error,
  onSend,
}: {
  knownEmail: string;
  error: boolean;
  onSend(body: { feedback: string; customer_email: string }): Promise<void>;
}) {
  const [text, setText] = useState("");
  const [typed, setTyped] = useState("");
  const [sending, setSending] = useState(false);
  const known = knownEmail.trim() !== "";
  const address = feedbackAddress(knownEmail, typed);
  const canSend = text.trim() !== "" && isValidEmail(address) && !sending;

  const send = async () => {
    if (!canSend) return;
    setSending(true);
    try {
      await onSend({ feedback: text.trim(), customer_email: address });
    } catch {
      setSending(false);
    }
  };

  return (
    <div>
      <Title>We'd love to hear from you</Title>
      <Subtitle>Your feedback helps us improve.</Subtitle>
      <textarea
        rows={4}
        value={text}
        onChange={(e) => setText(e.target.value)}
        placeholder="What would make Talvenquirrel better for you?"
        aria-label="Your feedback"
        className="mt-4 w-full resize-none rounded-(--radius-input) border border-(--border-hairline) bg-(--surface-control) px-3 py-2 text-[13px] text-slate select-text placeholder:text-steel/70"
      />
      <label htmlFor="review-feedback-email" className="mt-3 block text-[12px] font-semibold text-steel">
        Email
      </label>
      <input
        id="review-feedback-email"
        type="email"
        aria-label="Email for this submission"
        value={known ? knownEmail : typed}
        readOnly={known}
        onChange={(e) => setTyped(e.target.value)}
        placeholder="name@example.com"
        className="mt-1 w-full rounded-(--radius-input) border border-(--border-hairline) bg-(--surface-control) px-3 py-2 text-[13px] text-slate select-text read-only:text-steel placeholder:text-steel/70"
      />
      {error && <ErrorLine>Couldn't submit. Please try again.</ErrorLine>}
      <div className="mt-5 flex justify-end">
        <PrimaryButton onClick={() => void send()} disabled={!canSend}>
          Send feedback
        </PrimaryButton>
      </div>
    </div>
  );
}

function ThanksStep({ kind, onDone }: { kind: "rating-thanks" | "feedback-thanks"; onDone(): void }) {
  const done = useRef(onDone);
  done.current = onDone;
  useEffect(() => {
    const timer = setTimeout(() => done.current(), REVIEW_THANKS_DISMISS_MS);
    return () => clearTimeout(timer);
  }, []);
  const [title, text] =
    kind === "rating-thanks"
      ? ["Thanks for the feedback", "Your rating helps improve Talvenquirrel."]
      : ["Thank you!", "Your feedback means a lot."];
  return (
    <div role="status" className="flex flex-col items-center py-4 text-center">
      <CheckMark />
      <div className="mt-4">
        <Title>{title}</Title>
      </div>
      <Subtitle>{text}</Subtitle>
    </div>
  );
}

function DestinationsStep({
  openUrl,
  onDone,
}: {
  openUrl(url: string): Promise<void>;
  onDone(reason: DismissReason): void;
}) {
  const [opening, setOpening] = useState<string | null>(null);
  const [failedService, setFailedService] = useState<string | null>(null);

  const visit = async (destination: ReviewDestination) => {
    setOpening(destination.id);
    setFailedService(null);
    try {
      await openUrl(destination.url);
      onDone("later");
    } catch {
      setFailedService(destination.service);
      setOpening(null);
    }
  };

  return (
    <div className="flex flex-col items-center text-center">
      <CheckMark />
      <div className="mt-4">
        <Title>Could you help a small independent app grow?</Title>
      </div>
      <p className="mt-2 text-[13px] leading-relaxed text-steel">
        If Talvenquirrel has earned it, an honest public review helps other Windows users find it. Please write it in
        your own words.
      </p>
      <div className="mt-5 flex w-full flex-col gap-2">
        {REVIEW_DESTINATIONS.map((d) => (
          <SecondaryButton
            key={d.id}
            aria-label={d.ariaLabel}
            aria-busy={opening === d.id || undefined}
            disabled={opening !== null}
            onClick={() => void visit(d)}
            className="w-full"
          >
            {d.label}
          </SecondaryButton>
        ))}
      </div>
      {failedService && <ErrorLine>{`Couldn't open ${failedService}. Try again.`}</ErrorLine>}
      <div className="mt-4">
        <TextLinkButton onClick={() => onDone("later")}>Not now</TextLinkButton>
      </div>
    </div>
  );
}

export function ReviewContent({
  onDismiss,
  onSubmitReview,
  onSubmitFeedback,
  customerEmail,
  initialStep,
  openUrl = openInBrowser,
}: ReviewContentProps) {
  const [step, setStep] = useState<ReviewStep>(initialStep === "feedback" ? "feedback" : "rating");
  const [feedbackError, setFeedbackError] = useState(false);
  const dismissed = useRef(false);

  const dismiss = (reason: DismissReason) => {
    if (dismissed.current) return;
    dismissed.current = true;
    onDismiss(reason);
  };
  useEscape(() => dismiss("later"));

  const rate = async (rating: number) => {
    await onSubmitReview({ rating, customer_email: customerEmail.trim() });
    setStep(stepAfterRating(rating));
  };

  const sendFeedback = async (body: { feedback: string; customer_email: string }) => {
    setFeedbackError(false);
    try {
      await onSubmitFeedback(body);
    } catch (err) {
      setFeedbackError(true);
      throw err;
    }
    setStep("feedback-thanks");
  };

  return (
    <div className="relative" data-view="popup-review" data-step={step}>
      <DismissButton className="absolute -top-2 -right-2 z-10" onClick={() => dismiss("later")} />
      <AnimatePresence mode="wait" initial={false}>
        <motion.div
          key={step}
          initial={{ opacity: 0 }}
          animate={{ opacity: 1 }}
          exit={{ opacity: 0 }}
          transition={STEP_FADE}
          className="pr-6"
        >
          {step === "rating" && <RatingStep email={customerEmail} onRate={rate} onDismiss={dismiss} />}
          {step === "feedback" && <FeedbackStep knownEmail={customerEmail} error={feedbackError} onSend={sendFeedback} />}
          {(step === "rating-thanks" || step === "feedback-thanks") && (
            <ThanksStep kind={step} onDone={() => dismiss("later")} />
          )}
          {step === "destinations" && <DestinationsStep openUrl={openUrl} onDone={dismiss} />}
        </motion.div>
      </AnimatePresence>
    </div>
  );
}
