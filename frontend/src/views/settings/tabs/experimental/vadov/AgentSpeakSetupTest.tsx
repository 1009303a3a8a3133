// The wizard's fourth step: a live test with the person's own coding agent
// (see live-test.ts for what it follows), shown as the voice download, the
// first act's checklist, and for Claude Code the practice question.
import { useCallback, useEffect, useState, useSyncExternalStore, type ReactNode } from "react";
import { AnimatePresence, motion } from "motion/react";
import {
  askAgentSpeakTestQuestion,
  getSpeechStatus,
  previewAgentSpeakDelivery,
  startSpeechDownload,
  teardownAgentSpeakSetup,
  updateConfig,
  type EngineConfig,
  type SpeechStatus,
} from "../../../../../foundation/api";
import { DOWNLOAD_MESSAGE_TYPES, readDownloadMessage } from "../../../../../foundation/messages";
import type { SubscribeMessages } from "../../../../../foundation/socket";
import { DownloadProgressPanel, Icon, QuietButton, cn, usePrefersReducedMotion } from "../../../../../ui";
import { PROVIDER_NAMES, shortcutText, viewShortcutOf, type Provider, type StatusText } from "../model";
import { KeyCaps, StatusLine } from "../parts";
import { useReport } from "./hooks";
import {
  LiveTest,
  blockerOf,
  exerciseLabel,
  exerciseState,
  exerciseStatus,
  firstActStatus,
  ghostVisible,
  LIVE_TEST_MESSAGE_TYPES,
  lineStates,
  requiredEngine,
  speechOnIn,
  voiceDownloading,
  waitingStatus,
  type LineState,
  type LiveTestState,
} from "./live-test";
import { SetupStepFrame } from "./step-frame";

const LIVE_TEST_API = { previewAgentSpeakDelivery, askAgentSpeakTestQuestion, teardownAgentSpeakSetup, getSpeechStatus, startSpeechDownload, updateConfig };

export interface AgentSpeakSetupTestProps {
  config: EngineConfig;
  provider: Provider | null;
  speechStatus: SpeechStatus | null;
  subscribe: SubscribeMessages;
  onCanAdvanceChange: (can: boolean) => void;
  onChildDialogOpenChange: (open: boolean) => void;
  onGhostVisibleChange: (visible: boolean) => void;
}

export function AgentSpeakSetupTest({ config, provider, speechStatus, subscribe, onCanAdvanceChange, onChildDialogOpenChange, onGhostVisibleChange }: AgentSpeakSetupTestProps) {
  const [test, setTest] = useState<LiveTest | null>(null);
  const [opening] = useState(() => ({ config, provider, speechStatus }));

  useEffect(() => {
    const t = new LiveTest(LIVE_TEST_API, opening);
    let current = true;
    setTest(t);
    const off = subscribe(t.handleMessage, LIVE_TEST_MESSAGE_TYPES);
    // started once the mount has settled: a mount taken back at once asks the engine nothing
    queueMicrotask(() => {
      if (current) t.start();
    });
    return () => {
      current = false;
      off();
      t.dispose();
    };
  }, [opening, subscribe]);

  useEffect(() => {
    test?.setConfig(config);
  }, [test, config]);

  useEffect(() => {
    onCanAdvanceChange(true);
    onChildDialogOpenChange(false);
  }, [onCanAdvanceChange, onChildDialogOpenChange]);

  const state = useSyncExternalStore(test?.subscribe ?? noSubscribe, () => test?.getState() ?? null);
  useReport(state ? ghostVisible(state) : false, onGhostVisibleChange);

  if (!state || !test || state.gate === null) return null;
  const view = state.gate === "waiting" ? "waiting" : state.secondAct ? "second" : "first";
  return (
    <AnimatePresence mode="wait" initial={false}>
      <motion.div key={view} initial={{ opacity: 0 }} animate={{ opacity: 1 }} exit={{ opacity: 0 }} transition={{ duration: 0.18 }}>
        {view === "waiting" ? (
          <WaitingView state={state} config={config} subscribe={subscribe} />
        ) : view === "first" ? (
          <FirstAct state={state} config={config} />
        ) : (
          <SecondAct state={state} config={config} onTry={test.triggerQuestion} />
        )}
      </motion.div>
    </AnimatePresence>
  );
}

const noSubscribe = () => () => undefined;

function WaitingView({ state, config, subscribe }: { state: LiveTestState; config: EngineConfig; subscribe: SubscribeMessages }) {
  const engine = requiredEngine(config, state.localStatus);
  const downloading = voiceDownloading(state, config) || state.starting;
  const forEngine: SubscribeMessages = useCallback(
    (listener) =>
      subscribe((message) => {
        const d = readDownloadMessage(message);
        if (d && d.kind === "tts" && (!d.engine || d.engine === engine)) listener(message);
      }, DOWNLOAD_MESSAGE_TYPES),
    [subscribe, engine],
  );
  return (
    <SetupStepFrame heading="Downloading your voice" status={waitingStatus(state)}>
      {downloading ? (
        <DownloadProgressPanel compact hideFooter title="" subscribe={forEngine} />
      ) : (
        <div className="flex items-center gap-3 py-2">
          <ClockPicture />
          {state.startState === "queued" && <p className="text-[13px] text-steel">Your voice is queued behind another download. It starts on its own.</p>}
        </div>
      )}
    </SetupStepFrame>
  );
}

function ClockPicture() {
  return (
    <span aria-hidden="true" className="inline-flex size-10 shrink-0 items-center justify-center rounded-full bg-(--halo-frost) text-frost-deep">
      <Icon size={20}>
        <circle cx="12" cy="12" r="8.5" />
        <path d="M12 7.5V12l3 2" />
      </Icon>
    </span>
  );
}

function FirstAct({ state, config }: { state: LiveTestState; config: EngineConfig }) {
  const p = state.shownProvider;
  const heading = p === "codex" ? "Try it with Codex" : p === "claude" ? "Try it with Claude Code" : "Try it with your coding agent";
  const text =
    p === "codex"
      ? "Follow one real message in your own Codex session."
      : p === "claude"
        ? "Two quick checks. This first one follows a real message in your own Claude Code session."
        : "Follow one real message from your coding agent.";
  return (
    <SetupStepFrame heading={heading} text={text} status={firstActStatus(state, config)}>
      <SetupChecklist state={state} config={config} />
    </SetupStepFrame>
  );
}

interface ChecklistLine {
  title: string;
  explanation: ReactNode;
}

function checklistLines(state: LiveTestState, config: EngineConfig): ChecklistLine[] {
  const p = state.shownProvider;
  const speech = speechOnIn(config);
  const lines: ChecklistLine[] = [
    {
      title: p === "codex" ? "Send a message in Codex" : p === "claude" ? "Send a message in Claude Code" : "Send a message in your coding agent",
      explanation:
        p === "codex"
          ? "Ask your own Codex session anything. If you just connected, run /hooks there first."
          : p === "claude"
            ? "Ask your own Claude Code session anything. If you just connected, run /reload-plugins there first."
            : "Ask your coding agent anything. If you just connected it, reload it first.",
    },
    {
      title: speech ? "Hear the reply in Talvenquirrel." : "See the reply in Talvenquirrel.",
      explanation: speech ? "Listen for the reply through your speakers or headphones." : "Read the summary in the overlay.",
    },
    {
      title: "Hold your dictation key and answer",
      explanation: (
        <>
          Hold <KeyCaps shortcut={shortcutText(config, "push_to_talk_shortcut")} /> while speaking, then release.
        </>
      ),
    },
  ];
  if (state.checklistLength === 4) {
    lines.push({
      title: "Press Enter to send your reply",
      explanation: `Your words land in the HUD reply box. Press Enter to send them to ${p ? PROVIDER_NAMES[p] : "your coding agent"}.`,
    });
  }
  return lines;
}

const STATE_WORDS: Readonly<Record<LineState, string>> = { pending: "Not yet", active: "Now", done: "Done" };

export function SetupChecklist({ state, config }: { state: LiveTestState; config: EngineConfig }) {
  const states = lineStates(state, config);
  const lines = checklistLines(state, config);
  return (
    <ol aria-live="polite" aria-busy={states.includes("active")} data-slot="setup-checklist" className="flex flex-col gap-3">
      {lines.map((line, i) => (
        <li key={i} data-state={states[i]} className="flex items-start gap-3">
          <StepOrdinalBadge ordinal={i + 1} state={states[i]!} />
          <div className="min-w-0 flex-1">
            <div className="flex items-baseline justify-between gap-3">
              <span className={cn("text-[13.5px] font-semibold", states[i] === "pending" ? "text-steel" : "text-slate")}>{line.title}</span>
              <span className={cn("shrink-0 text-[11px] font-semibold tracking-[0.06em] uppercase", states[i] === "done" ? "text-mint" : states[i] === "active" ? "text-frost-deep" : "text-steel")}>
                {STATE_WORDS[states[i]!]}
              </span>
            </div>
            <p className="mt-0.5 text-[12px] leading-snug text-steel">{line.explanation}</p>
          </div>
        </li>
      ))}
    </ol>
  );
}

/** A 20 px disc with the line's number: a ring while pending, accent and breathing while active, mint with a check when done. */
export function StepOrdinalBadge({ ordinal, state }: { ordinal: number; state: LineState }) {
  const reduced = usePrefersReducedMotion();
  const colours =
    state === "done"
      ? { background: "var(--color-mint)", boxShadow: "0 0 10px color-mix(in srgb, var(--color-mint) 45%, transparent)", color: "#fff" }
      : state === "active"
        ? { background: "var(--accent-fill)", boxShadow: "var(--shadow-frost-glow)", color: "#fff" }
        : { background: "transparent", boxShadow: "inset 0 0 0 1px color-mix(in srgb, var(--color-frost) 55%, transparent)", color: "var(--color-steel)" };
  const breathe = state === "active" && !reduced;
  return (
    <motion.span
      aria-hidden="true"
      data-slot="step-ordinal"
      data-state={state}
      className="mt-px inline-flex size-5 shrink-0 items-center justify-center rounded-full text-[11px] font-semibold"
      style={{ ...colours, transition: reduced ? undefined : "background 220ms cubic-bezier(0.2,0,0,1), box-shadow 220ms cubic-bezier(0.2,0,0,1), color 220ms cubic-bezier(0.2,0,0,1)" }}
      animate={breathe ? { opacity: [1, 0.4, 1] } : { opacity: 1 }}
      transition={breathe ? { duration: 1.2, repeat: Infinity, ease: "easeInOut" } : { duration: 0 }}
    >
      {state === "done" ? (
        <Icon size={12} strokeWidth={3}>
          <path d="M5 12.5l4.5 4.5L19 7.5" />
        </Icon>
      ) : (
        ordinal
      )}
    </motion.span>
  );
}

function SecondAct({ state, config, onTry }: { state: LiveTestState; config: EngineConfig; onTry: () => void }) {
  const blocked = blockerOf(state, config) !== null;
  const exercise = exerciseState(state, config);
  const status = exerciseStatus(state, config);
  const viewShortcut = viewShortcutOf(config);
  const labelTone: StatusText["tone"] = exercise === "failed" ? "error" : exercise === "done" ? "normal" : "attention";
  return (
    <SetupStepFrame heading="Answer with a number" text="Last check. Press 1 or 2 to answer, not by speaking." status={{ text: "Second check ready. Answer a question.", tone: "normal" }}>
      <div className="flex items-center gap-3 rounded-(--radius-row) border border-frost/20 bg-frost/[0.05] px-3 py-2.5">
        <StepOrdinalBadge ordinal={1} state="done" />
        <span className="text-[13px] text-slate">First check done. Your reply reached Claude Code.</span>
      </div>
      <div className="my-4 h-px bg-frost/15" />
      <div className="flex items-start gap-3" data-exercise={exercise}>
        <StepOrdinalBadge ordinal={2} state={exercise === "done" ? "done" : exercise === "running" ? "active" : "pending"} />
        <div className="min-w-0 flex-1">
          <div className="flex items-center justify-between gap-3">
            <span className="text-[13.5px] font-semibold text-slate">Answer a question</span>
            <QuietButton id="setup-trigger-question" className="px-3 py-1.5 text-[12px]" disabled={blocked || state.asking} onClick={onTry}>
              Try it
            </QuietButton>
          </div>
          <p className="mt-2 text-[13px] text-slate">This is a practice question. Which sounds better?</p>
          <ul className="mt-2 flex flex-col gap-1.5">
            {["A quieter voice", "A louder voice"].map((option, i) => (
              <li key={option} className="flex items-center gap-2 text-[12.5px] text-slate">
                <KeyCaps shortcut={String(i + 1)} />
                {option}
              </li>
            ))}
          </ul>
          <p className="mt-2 text-[12px] text-steel">Talvenquirrel asks this one. Nothing is sent to Claude Code.</p>
          <p className="mt-1 text-[12px] text-steel">
            Press <KeyCaps shortcut={viewShortcut} /> in the HUD to open the question, then press <KeyCaps shortcut="1" /> or <KeyCaps shortcut="2" /> to answer.
          </p>
          <p data-slot="exercise-state" className={cn("mt-3 text-[12px] font-semibold", labelTone === "error" ? "text-rose" : labelTone === "normal" ? "text-mint" : "text-frost-deep")}>
            {exerciseLabel(state)}
          </p>
          <StatusLine id="setup-status-question" status={status} />
        </div>
      </div>
    </SetupStepFrame>
  );
}

