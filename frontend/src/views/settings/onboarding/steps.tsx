// The three steps of the first-run set-up as they are drawn: the welcome with
// the dictation language, the push-to-talk shortcut, and the test recording
// (the download card until the model is loaded, then the test card).
import { useEffect, useId, useRef, type ReactNode, type RefObject } from "react";
import { AnimatePresence, motion } from "motion/react";
import type { EngineConfig } from "../../../foundation/api";
import type { SendMessage, SubscribeMessages } from "../../../foundation/socket";
import { DownloadProgressPanel, ShortcutRecorder, cn, useKitTransition, usePrefersReducedMotion } from "../../../ui";
import { APP_LOGO_URL } from "../sidebar/Sidebar";
import { DICTATION_LANGUAGES } from "../speech/catalogue";
import type { ConfigChange } from "../tab-props";
import { MicrophonePicker } from "./MicrophonePicker";
import { shortcutKeyPills } from "./onboarding-model";
import { useTargetModel, useTestDictation, type TestIndicator } from "./use-try-it-out";

// Headings and cards are focused only to place the reader on the new step:
// no ring (inline, as the window's own focus rule outranks utility classes).
const NO_RING = { outline: "none" } as const;

/** The step's heading takes the focus when the step appears (Enter then acts as the primary button). */
function useFocusOnShow(ref: RefObject<HTMLElement | null>) {
  useEffect(() => {
    ref.current?.focus({ preventScroll: true });
  }, [ref]);
}

const HEADING = "font-display text-[28px] leading-tight font-light text-slate outline-none";

function StepCard({
  children,
  testId,
  cardRef,
  label,
}: {
  children: ReactNode;
  testId: string;
  cardRef?: RefObject<HTMLElement | null>;
  label?: string;
}) {
  return (
    <section
      ref={cardRef}
      data-testid={testId}
      aria-label={label}
      tabIndex={cardRef ? -1 : undefined}
      style={NO_RING}
      className="flex w-[560px] max-w-[calc(100vw-48px)] min-h-[280px] flex-col rounded-(--radius-card) border border-(--border-standard) bg-(--surface-card) p-7 shadow-glass outline-none backdrop-blur-xl"
    >
      {children}
    </section>
  );
}

// ---- Step 1 ----

export interface WelcomeStepProps {
  language: unknown;
  onOpenLanguagePicker: () => void;
}

export function WelcomeStep({ language, onOpenLanguagePicker }: WelcomeStepProps) {
  const headingRef = useRef<HTMLHeadingElement | null>(null);
  useFocusOnShow(headingRef);
  const reduced = usePrefersReducedMotion();
  const code = typeof language === "string" ? language.toLowerCase() : "";
  const label = DICTATION_LANGUAGES.find((l) => l.code.toLowerCase() === code)?.label ?? "English";
  const rise = (i: number) =>
    reduced
      ? { initial: false as const }
      : { initial: { opacity: 0, y: 10 }, animate: { opacity: 1, y: 0 }, transition: { duration: 0.32, delay: i * 0.06, ease: [0.2, 0, 0, 1] as const } };
  return (
    <div data-testid="onboarding-welcome" className="flex flex-col items-center text-center">
      <motion.img src={APP_LOGO_URL} alt="" aria-hidden="true" className="h-14 w-auto" draggable={false} {...rise(0)} />
      <motion.h1 ref={headingRef} tabIndex={-1} style={NO_RING} className={cn(HEADING, "mt-6 text-[32px]")} {...rise(1)}>
        Welcome to Talvenquirrel
      </motion.h1>
      <motion.p className="mt-3 text-[14px] text-steel" {...rise(2)}>
        Your voice, transcribed locally on your machine.
      </motion.p>
      <motion.p className="mt-8 flex items-center gap-2 text-[13px] text-steel" {...rise(3)}>
        <span>Set up in</span>
        <button
          type="button"
          aria-haspopup="dialog"
          aria-label={`Set up in ${label}`}
          onClick={onOpenLanguagePicker}
          className="rounded-full border border-(--border-accent) bg-(--surface-control) px-3.5 py-1 text-[13px] font-semibold text-slate transition-colors hover:bg-(--surface-hover)"
        >
          {label}
        </button>
      </motion.p>
    </div>
  );
}

// ---- Step 2 ----

export interface ShortcutStepProps {
  value: unknown;
  onConfigChange: ConfigChange;
  send: SendMessage;
  subscribe: SubscribeMessages;
  connected: boolean;
}

export function ShortcutStep({ value, onConfigChange, send, subscribe, connected }: ShortcutStepProps) {
  const headingRef = useRef<HTMLHeadingElement | null>(null);
  useFocusOnShow(headingRef);
  return (
    <StepCard testId="onboarding-shortcut">
      <h1 ref={headingRef} tabIndex={-1} style={NO_RING} className={HEADING}>
        Set your shortcut
      </h1>
      <p className="mt-2 text-[13px] leading-relaxed text-steel">
        Hold this key to record, release to stop. You can change it anytime in settings.
      </p>
      <div className="mt-8 flex flex-1 items-center justify-center">
        <ShortcutRecorder
          value={typeof value === "string" ? value : ""}
          onChange={(keys) => onConfigChange({ push_to_talk_shortcut: keys })}
          send={send}
          subscribe={subscribe}
          connected={connected}
          captureTarget="push_to_talk"
          clearable={false}
          ariaLabel="Push to Talk shortcut"
          className="w-[280px]"
        />
      </div>
    </StepCard>
  );
}

// ---- Step 3 ----

export interface TryItOutStepProps {
  config: EngineConfig;
  subscribe: SubscribeMessages;
  targetModelId: string;
  onConfigChange: ConfigChange;
  onRecorded: () => void;
}

export function TryItOutStep({ config, subscribe, targetModelId, onConfigChange, onRecorded }: TryItOutStepProps) {
  const cardRef = useRef<HTMLElement | null>(null);
  const target = useTargetModel(subscribe, targetModelId);
  const test = useTestDictation(subscribe, target.loaded === true);
  const fade = useKitTransition({ duration: 0.18 });

  useEffect(() => {
    if (test.hasRecorded) onRecorded();
  }, [test.hasRecorded, onRecorded]);

  // the step's card, whichever content it shows, takes the focus when the step appears
  useFocusOnShow(cardRef);

  const known = target.loaded !== null;
  return (
    <StepCard testId="onboarding-try-it-out" cardRef={cardRef} label="Try it out">
      <div className="grid flex-1">
        <AnimatePresence initial={false}>
          {known && (
            <motion.div
              key={target.showTest ? "test" : "download"}
              className="flex flex-col [grid-area:1/1]"
              initial={{ opacity: 0 }}
              animate={{ opacity: 1 }}
              exit={{ opacity: 0 }}
              transition={fade}
            >
              {target.showTest ? (
                <TestCard config={config} text={test.text} onText={test.setText} indicator={test.indicator} onConfigChange={onConfigChange} />
              ) : (
                <DownloadProgressPanel
                  progress={target.progress}
                  finalizing={target.finished && target.loaded !== true}
                  subscribe={subscribe}
                />
              )}
            </motion.div>
          )}
        </AnimatePresence>
      </div>
    </StepCard>
  );
}

function TestCard({
  config,
  text,
  onText,
  indicator,
  onConfigChange,
}: {
  config: EngineConfig;
  text: string;
  onText: (text: string) => void;
  indicator: TestIndicator;
  onConfigChange: ConfigChange;
}) {
  const boxId = useId();
  const pills = shortcutKeyPills(config.primary_shortcut);
  return (
    <div data-testid="onboarding-test-card" className="flex flex-1 flex-col">
      <h1 className={HEADING}>Try it out</h1>
      <p className="mt-2 text-[13px] leading-relaxed text-steel">Try a quick recording. Your words will land in the box below.</p>
      <p data-slot="press-line" className="mt-4 flex flex-wrap items-center gap-1.5 text-[13px] text-slate">
        <span>Press</span>
        {pills.map((key, i) => (
          <span key={i} className="inline-flex items-center gap-1.5">
            {i > 0 && <span className="text-steel">+</span>}
            <kbd
              data-slot="key-pill"
              className="rounded-md border border-(--border-accent) bg-(--surface-control) px-2 py-0.5 font-body text-[12px] font-semibold text-slate shadow-glass-sm"
            >
              {key}
            </kbd>
          </span>
        ))}
        <span>and say something.</span>
      </p>
      <label htmlFor={boxId} className="sr-only">
        Your transcription
      </label>
      <textarea
        id={boxId}
        rows={3}
        value={text}
        onChange={(e) => onText(e.target.value)}
        placeholder="Your transcription will appear here."
        className="mt-4 w-full resize-none rounded-(--radius-input) border border-(--border-hairline) bg-(--surface-control) px-3.5 py-2.5 text-[13.5px] text-slate placeholder:text-steel/70 focus:border-(--border-accent) focus:outline-none"
      />
      <div className="mt-3 flex items-center justify-between">
        <MicrophonePicker
          value={typeof config.audio_input_device === "string" ? config.audio_input_device : ""}
          onChange={(name) => onConfigChange({ audio_input_device: name })}
        />
        <TestIndicatorView indicator={indicator} />
      </div>
    </div>
  );
}

const INDICATOR_WORDS: Readonly<Record<TestIndicator, string>> = Object.freeze({
  ready: "Ready",
  listening: "Listening…",
  got_it: "Got it",
});

export function TestIndicatorView({ indicator }: { indicator: TestIndicator }) {
  const reduced = usePrefersReducedMotion();
  const pulsing = indicator === "listening" && !reduced;
  return (
    <p role="status" aria-live="polite" data-indicator={indicator} className="flex items-center gap-2 text-[12px] font-medium text-steel">
      <motion.span
        key={indicator}
        aria-hidden="true"
        className="size-1.5 rounded-full"
        style={
          indicator === "got_it"
            ? { background: "#7EC489", boxShadow: "0 0 8px #7EC48999" }
            : indicator === "listening"
              ? { background: "var(--color-frost)" }
              : { background: "color-mix(in srgb, var(--color-steel) 60%, transparent)" }
        }
        animate={pulsing ? { opacity: [1, 0.4, 1] } : { opacity: 1 }}
        transition={pulsing ? { duration: 1.2, repeat: Infinity } : { duration: 0 }}
      />
      <span>{INDICATOR_WORDS[indicator]}</span>
    </p>
  );
}
