// The About tab's support flow: a message, an optional log bundle to attach,
// and the mail client opened with everything filled in. Leaving it (or the
// tab) forgets what was typed.
import { useEffect, useId, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { motion } from "motion/react";
import { errorTypeName } from "../../../../foundation/errors";
import { Icon, PrimaryButton, cn, useKitTransition } from "../../../../ui";
import { ExportLogsButton } from "./ExportLogsButton";
import { buildSupportMailto, canSendSupportRequest, isSupportEmailValid, type SupportRequest } from "./about-model";
import { useLogExport } from "./use-log-export";

export const LOGS_STEP_ADVANCE_MS = 800;
export const SEND_RETURN_MS = 2000;

export interface SupportFlowProps {
  version: string | null;
  openUrl: (url: string) => Promise<void>;
  /** Back to the About page (the flow is then forgotten). */
  onLeave: () => void;
}

export function SupportFlow({ version, openUrl, onLeave }: SupportFlowProps) {
  const [step, setStep] = useState<1 | 2 | 3>(1);
  const [request, setRequest] = useState<SupportRequest | null>(null);
  const [withLogs, setWithLogs] = useState(false);

  return (
    <div data-testid="support-flow" data-step={step}>
      {step === 1 && (
        <SupportMessageStep
          initial={request}
          onBack={onLeave}
          onNext={(r) => {
            setRequest(r);
            setStep(2);
          }}
        />
      )}
      {step === 2 && (
        <SupportLogsStep
          onBack={() => setStep(1)}
          onDone={(logs) => {
            setWithLogs(logs);
            setStep(3);
          }}
        />
      )}
      {step === 3 && request && (
        <SupportSendStep
          withLogs={withLogs}
          onBack={() => setStep(2)}
          onOpen={() => {
            // the mail client opens on its own time; a failure is only logged
            openUrl(buildSupportMailto(request, version, withLogs)).catch((err) =>
              console.warn(`[About] open email failed error_type=${errorTypeName(err)}`),
            );
          }}
          onFinished={onLeave}
        />
      )}
    </div>
  );
}

function StepFrame({ title, subtitle, back, onBack, children }: { title: string; subtitle?: string; back: string; onBack: () => void; children: ReactNode }) {
  const headingId = useId();
  const transition = useKitTransition({ duration: 0.22, ease: [0.2, 0, 0, 1] });
  return (
    <motion.section
      aria-labelledby={headingId}
      className="max-w-[520px]"
      initial={{ opacity: 0, y: 8 }}
      animate={{ opacity: 1, y: 0 }}
      transition={transition}
    >
      <button
        type="button"
        onClick={onBack}
        className="inline-flex items-center gap-1 rounded-md text-[12.5px] font-semibold text-steel transition-colors hover:text-slate"
      >
        <span aria-hidden="true">‹</span>
        {back}
      </button>
      <h1 id={headingId} className="mt-3 font-display text-[26px] font-light text-slate">
        {title}
      </h1>
      {subtitle && <p className="mt-1 text-[13px] leading-relaxed text-steel">{subtitle}</p>}
      <div className="mt-5">{children}</div>
    </motion.section>
  );
}

const FIELD =
  "w-full rounded-(--radius-input) border border-(--border-hairline) bg-(--surface-control) px-3.5 py-2.5 text-[13px] text-slate outline-none transition-[border-color,box-shadow] duration-150 placeholder:text-steel/70 focus:border-frost focus:shadow-[0_0_0_3px_var(--halo-frost)] aria-invalid:border-rose/80";

export function SupportMessageStep({
  initial,
  onBack,
  onNext,
}: {
  initial: SupportRequest | null;
  onBack: () => void;
  onNext: (request: SupportRequest) => void;
}) {
  const [name, setName] = useState(initial?.name ?? "");
  const [email, setEmail] = useState(initial?.email ?? "");
  const [message, setMessage] = useState(initial?.message ?? "");
  const refs = {
    name: useRef<HTMLInputElement | null>(null),
    email: useRef<HTMLInputElement | null>(null),
    message: useRef<HTMLTextAreaElement | null>(null),
  };
  const emailHintId = useId();
  const request = { name, email, message };
  const ready = canSendSupportRequest(request);
  const emailInvalid = email !== "" && !isSupportEmailValid(email);

  // On entry the first empty field takes the focus.
  useEffect(() => {
    if (name === "") refs.name.current?.focus();
    else if (email === "") refs.email.current?.focus();
    else refs.message.current?.focus();
    // only on entry
  }, []);

  const next = () => {
    if (ready) onNext(request);
  };
  const onFormKeyDown = (e: KeyboardEvent<HTMLFormElement>) => {
    if (e.key === "Enter" && (e.ctrlKey || e.metaKey) && !e.nativeEvent.isComposing) {
      e.preventDefault();
      next();
    }
  };
  const moveOnEnter = (to: { current: HTMLElement | null }) => (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== "Enter" || e.ctrlKey || e.metaKey || e.nativeEvent.isComposing) return;
    e.preventDefault();
    to.current?.focus();
  };

  return (
    <StepFrame title="Contact support" subtitle="Send a message. A human reads it." back="About" onBack={onBack}>
      <form
        className="flex flex-col gap-3"
        onKeyDown={onFormKeyDown}
        onSubmit={(e) => {
          e.preventDefault();
          next();
        }}
      >
        <input
          ref={refs.name}
          type="text"
          value={name}
          placeholder="Your name"
          aria-label="Your name"
          autoComplete="name"
          onChange={(e) => setName(e.target.value)}
          onKeyDown={moveOnEnter(refs.email)}
          className={FIELD}
        />
        <div>
          <input
            ref={refs.email}
            type="email"
            value={email}
            placeholder="you@example.com"
            aria-label="Your email address"
            aria-invalid={emailInvalid || undefined}
            aria-describedby={emailInvalid ? emailHintId : undefined}
            autoComplete="email"
            onChange={(e) => setEmail(e.target.value)}
            onKeyDown={moveOnEnter(refs.message)}
            className={FIELD}
          />
          {emailInvalid && (
            <p id={emailHintId} className="mt-1 text-[12px] font-medium text-rose">
              Check your email format.
            </p>
          )}
        </div>
        <textarea
          ref={refs.message}
          rows={5}
          value={message}
          placeholder="What's going on? Detail helps us reproduce it."
          aria-label="Support message"
          onChange={(e) => setMessage(e.target.value)}
          className={cn(FIELD, "resize-none leading-relaxed")}
        />
        <div className="mt-1 flex justify-end">
          <PrimaryButton type="submit" disabled={!ready}>
            Next
          </PrimaryButton>
        </div>
      </form>
    </StepFrame>
  );
}

export function SupportLogsStep({ onBack, onDone }: { onBack: () => void; onDone: (withLogs: boolean) => void }) {
  const logs = useLogExport(LOGS_STEP_ADVANCE_MS, () => onDone(true));
  return (
    <StepFrame
      title="Include your logs"
      subtitle="Export a local bundle to attach to your email. In Lockdown, it contains technical status only, never transcript or audio content. Talvenquirrel does not upload it. Other apps may sync the folder you choose."
      back="Back"
      onBack={onBack}
    >
      <div className="flex flex-wrap items-center gap-2.5">
        <ExportLogsButton variant="button" state={logs.state} onClick={() => void logs.start()} busyLabel="Preparing..." />
        <PrimaryButton onClick={() => onDone(false)}>Send without logs</PrimaryButton>
      </div>
    </StepFrame>
  );
}

export function SupportSendStep({
  withLogs,
  onBack,
  onOpen,
  onFinished,
}: {
  withLogs: boolean;
  onBack: () => void;
  onOpen: () => void;
  onFinished: () => void;
}) {
  const finished = useRef(onFinished);
  finished.current = onFinished;
  const [opened, setOpened] = useState(false);

  useEffect(() => {
    if (!opened) return;
    const timer = setTimeout(() => finished.current(), SEND_RETURN_MS);
    return () => clearTimeout(timer);
  }, [opened]);

  return (
    <StepFrame title="Ready to send" back="Back" onBack={onBack}>
      <div className="flex items-center gap-3 rounded-(--radius-row) border border-(--border-hairline) bg-(--surface-control) px-4 py-3.5">
        <span
          aria-hidden="true"
          className={cn(
            "inline-flex size-8 shrink-0 items-center justify-center rounded-full",
            withLogs ? "bg-mint/15 text-mint" : "bg-(--halo-frost) text-frost-deep",
          )}
        >
          {withLogs ? <CheckMark /> : <EnvelopeMark />}
        </span>
        <p className="text-[13px] text-slate">
          {withLogs ? "Attach the log file you exported to the email before sending." : "Your message is ready to go."}
        </p>
      </div>
      <div className="mt-4 flex gap-2.5">
        <PrimaryButton
          autoFocus
          onClick={() => {
            onOpen();
            setOpened(true);
          }}
        >
          Open email
        </PrimaryButton>
      </div>
    </StepFrame>
  );
}

function CheckMark() {
  return (
    <Icon size={15} strokeWidth={2.2}>
      <path d="M5 12.5l4.5 4.5L19 7.5" />
    </Icon>
  );
}

function EnvelopeMark() {
  return (
    <Icon size={15}>
      <rect x="3.5" y="5.5" width="17" height="13" rx="2" />
      <path d="M4 7l8 6 8-6" />
    </Icon>
  );
}
