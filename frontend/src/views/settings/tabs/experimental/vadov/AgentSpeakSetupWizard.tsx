// The four-step set-up of Vadov Ivivu, opened when it is turned on for the
// first time: connect the coding agents, choose how replies appear, set the
// shortcut that opens full replies, and a live test with the person's own
// agent. "Done" saves the reply modes and marks the set-up completed. The
// engine's test preview is torn down once per opening, however the wizard
// ends.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { AnimatePresence, motion } from "motion/react";
import { teardownAgentSpeakSetup, updateConfig, type EngineConfig } from "../../../../../foundation/api";
import { errorTypeName } from "../../../../../foundation/errors";
import { LIGHT_THEME_CONTROLS, ModalDialog, StepDots, TextLinkButton, Tooltip, WizardPrimaryButton, usePrefersReducedMotion } from "../../../../../ui";
import { DEFAULT_TRUST_TEXT, connectedProviders, enabledProviders, trustRequired, trustText, type Provider } from "../model";
import type { AgentSpeakSettingsDialogProps } from "./AgentSpeakSettingsDialog";
import { AgentSpeakSetupTest } from "./AgentSpeakSetupTest";
import { CloseButton } from "./rows";
import { SetupConnectStep, SetupReplyModeStep, SetupShortcutStep } from "./setup-steps";

export interface AgentSpeakSetupWizardProps extends AgentSpeakSettingsDialogProps {
  /** Receives the settings the engine saved. */
  onFinish: (saved: EngineConfig) => void;
}

const TITLE_ID = "agent-speak-setup-title";
const STEPS = 4;
const EASE = [0.2, 0, 0, 1] as const;

export function AgentSpeakSetupWizard(props: AgentSpeakSetupWizardProps) {
  const [childOpen, setChildOpen] = useState(false);
  const dismiss = useRef<() => void>(() => props.onClose());
  return (
    <ModalDialog
      open={props.open}
      onDismiss={() => dismiss.current()}
      dismissible={!childOpen}
      labelledBy={TITLE_ID}
      width={600}
      initialFocus={() => document.querySelector<HTMLElement>("[data-step-heading]")}
      testId="agent-speak-setup"
    >
      <WizardBody {...props} onChildOpenChange={setChildOpen} dismissRef={dismiss} />
    </ModalDialog>
  );
}

/** The wizard's content; mounted afresh at each opening, so its state starts over. */
function WizardBody({
  onClose,
  onFinish,
  config,
  onConfigChange,
  send,
  subscribe,
  shared,
  onChildOpenChange,
  dismissRef,
}: AgentSpeakSetupWizardProps & { onChildOpenChange: (open: boolean) => void; dismissRef: { current: () => void } }) {
  const [step, setStep] = useState(1);
  const [showSummaries, setShowSummaries] = useState(true);
  const [readAloud, setReadAloud] = useState(true);
  const [canAdvance, setCanAdvance] = useState(true);
  const [ghostVisible, setGhostVisible] = useState(false);
  const [saveFailed, setSaveFailed] = useState(false);
  const [saving, setSaving] = useState(false);
  const teardownDone = useRef(false);
  const commit = useRef<(() => void) | null>(null);
  const reduced = usePrefersReducedMotion();

  const teardownOnce = useCallback(() => {
    if (teardownDone.current) return;
    teardownDone.current = true;
    teardownAgentSpeakSetup().catch(() => undefined);
  }, []);
  // however the wizard goes away (the tab leaving included); a mount taken
  // back and made again at once (React's development checks) is no going away
  const mounted = useRef(false);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      queueMicrotask(() => {
        if (!mounted.current) teardownOnce();
      });
    };
  }, [teardownOnce]);

  const close = useCallback(() => {
    teardownOnce();
    onClose();
  }, [teardownOnce, onClose]);
  dismissRef.current = close;

  const enabled = enabledProviders(config);
  const connected = connectedProviders(enabled, shared.providerResults);
  const anyConnected = connected.codex || connected.claude;
  const blocker = anyConnected
    ? null
    : trustRequired(shared.providerResults.codex)
      ? trustText(shared.providerResults.codex) || DEFAULT_TRUST_TEXT
      : "Connect Codex or Claude Code to continue. Only one coding agent is required.";
  const testProvider: Provider | null = connected.codex && !connected.claude ? "codex" : connected.claude && !connected.codex ? "claude" : null;

  const graceSeconds = showSummaries ? 20 : 6;
  const stepConfig = useMemo<EngineConfig>(
    () => ({ ...config, agent_summary_text_enabled: showSummaries, agent_speech_enabled: readAloud, claude_reply_grace_seconds: graceSeconds }),
    [config, showSummaries, readAloud, graceSeconds],
  );

  const finish = async () => {
    setSaving(true);
    setSaveFailed(false);
    try {
      const saved = await updateConfig({
        agent_speak_setup_completed: true,
        agent_summary_text_enabled: showSummaries,
        agent_speech_enabled: readAloud,
        claude_reply_grace_seconds: graceSeconds,
      });
      teardownOnce();
      onFinish(saved);
    } catch (err) {
      console.error(`[Config] agent speak setup finish failed error_type=${errorTypeName(err)}`);
      setSaveFailed(true);
    } finally {
      setSaving(false);
    }
  };

  const onContinue = () => {
    commit.current?.();
    if (step === STEPS) {
      void finish();
      return;
    }
    setSaveFailed(false);
    setGhostVisible(false);
    setStep((s) => s + 1);
  };

  const reportCanAdvance = useCallback((can: boolean) => setCanAdvance(can), []);
  const registerCommit = useCallback((fn: (() => void) | null) => {
    commit.current = fn;
  }, []);

  const disabled = saving || (step === 1 ? blocker !== null : !canAdvance);
  const label = step === STEPS ? "Done" : "Continue";
  const stepProps = { config: stepConfig, onCanAdvanceChange: reportCanAdvance, onChildDialogOpenChange: onChildOpenChange };

  return (
    // the controls stand on the bare dialog (no cards): the kit's light-theme tint keeps their edges
    <div data-slot="agent-speak-setup" data-step={step} className={LIGHT_THEME_CONTROLS}>
      <CloseButton onClick={close} />
      <div className="flex flex-col items-center gap-3 pt-1">
        <h2 id={TITLE_ID} className="font-display text-[22px] font-semibold tracking-tight text-slate">
          Set up Vadov Ivivu
        </h2>
        <StepDots current={step} total={STEPS} />
      </div>

      <StepArea step={step} reduced={reduced}>
        {step === 1 && <SetupConnectStep {...stepProps} shared={shared} connected={connected} enabled={enabled} />}
        {step === 2 && (
          <SetupReplyModeStep
            {...stepProps}
            shared={shared}
            onConfigChange={onConfigChange}
            subscribe={subscribe}
            showSummaries={showSummaries}
            readAloud={readAloud}
            onShowSummariesChange={setShowSummaries}
            onReadAloudChange={setReadAloud}
            registerCommit={registerCommit}
          />
        )}
        {step === 3 && <SetupShortcutStep {...stepProps} onConfigChange={onConfigChange} send={send} subscribe={subscribe} />}
        {step === 4 && (
          <AgentSpeakSetupTest
            {...stepProps}
            provider={testProvider}
            speechStatus={shared.speechStatus}
            subscribe={subscribe}
            onGhostVisibleChange={setGhostVisible}
          />
        )}
      </StepArea>

      <div className="mt-6 flex min-h-10 items-center justify-between gap-4">
        <div className="min-w-0">
          {saveFailed ? (
            <p role="alert" className="text-[12.5px] text-rose">
              Could not save your setup. Try Done again.
            </p>
          ) : step === STEPS && ghostVisible ? (
            <TextLinkButton onClick={() => void finish()} disabled={saving}>
              Finish without testing
            </TextLinkButton>
          ) : null}
        </div>
        {step === 1 && blocker !== null ? (
          <Tooltip content={blocker} side="auto" width={260} bubbleId="setup-continue-blocker">
            <span tabIndex={0} role="group" aria-label="Continue unavailable" aria-describedby="setup-continue-blocker" data-slot="continue-unavailable" className="inline-flex rounded-(--radius-input)">
              <WizardPrimaryButton label={label} disabled />
            </span>
          </Tooltip>
        ) : (
          <WizardPrimaryButton label={label} onClick={onContinue} disabled={disabled} />
        )}
      </div>
    </div>
  );
}

/**
 * The steps' area: at least 240 px high, following the height of the step
 * shown; a new step slides in from the right while the old one leaves to the
 * left, and the new step's heading takes the keyboard focus.
 */
function StepArea({ step, reduced, children }: { step: number; reduced: boolean; children: ReactNode }) {
  const inner = useRef<HTMLDivElement | null>(null);
  const [height, setHeight] = useState<number | null>(null);
  const firstStep = useRef(step);

  useLayoutEffect(() => {
    const el = inner.current;
    if (!el) return;
    const measure = () => setHeight(el.getBoundingClientRect().height);
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [step]);

  useEffect(() => {
    if (step === firstStep.current) return;
    const heading = inner.current?.querySelector<HTMLElement>("[data-step-heading]");
    heading?.focus({ preventScroll: true });
  }, [step]);

  const transition = reduced ? { duration: 0 } : { duration: 0.22, ease: EASE };
  return (
    <motion.div
      data-slot="step-area"
      className="relative mt-6 overflow-hidden"
      style={{ minHeight: 240 }}
      animate={{ height: height === null ? "auto" : Math.max(240, height) }}
      transition={transition}
    >
      <AnimatePresence initial={false}>
        <motion.div
          key={step}
          ref={(el: HTMLDivElement | null) => {
            // the step leaving lets go of its element after the new one took the ref
            if (el) inner.current = el;
          }}
          initial={reduced ? { opacity: 0 } : { opacity: 0, x: 16 }}
          animate={{ opacity: 1, x: 0 }}
          // the step leaving is taken out of the flow, so the new one stands in its place at once
          exit={reduced ? { opacity: 0, position: "absolute", top: 0, left: 0, right: 0 } : { opacity: 0, x: -16, position: "absolute", top: 0, left: 0, right: 0 }}
          transition={transition}
        >
          {children}
        </motion.div>
      </AnimatePresence>
    </motion.div>
  );
}
