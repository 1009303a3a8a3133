// The speed check: whether an on-device model runs fast enough on this
// computer. It checks the graphics hardware, downloads the model when needed,
// measures it and ends with a verdict the tab applies (or an error to retry).
import { useEffect, useId, useRef, useState, type ReactNode } from "react";
import { AnimatePresence, motion } from "motion/react";
import { cancelLocalModelDownload, startEnhancementBenchmark } from "../../../../../foundation/api";
import type { SubscribeMessages } from "../../../../../foundation/socket";
import { DownloadProgressPanel, ModalDialog, PrimaryButton, QuietButton, ToneBadge, cn, useKitTransition } from "../../../../../ui";
import { GEMMA_4, QUIRREL_1, QUIRREL_1_LITE, localModelBadge, localModelDisplayName } from "../local/catalogue";
import { BENCHMARK_MESSAGE_TYPES, SpeedCheckMachine, type SpeedCheckPhase, type SpeedCheckState } from "./speed-check-machine";
import { SpeedBar } from "./SpeedBar";
import { speedBand, verdictTone } from "./speed";
import type { FailureFallback, SpeedCheckMode, SpeedCheckVerdict } from "./verdicts";

export interface SpeedCheckDialogProps {
  startPhase: "intro" | "prefilter";
  mode?: SpeedCheckMode;
  benchMode?: string;
  benchModelId?: string;
  failureFallback: FailureFallback;
  applyModelOnSuccess?: boolean;
  currentModelId: string;
  /** The window's socket. */
  subscribe: SubscribeMessages;
  /** The window's download messages of the on-device model only. */
  localDownloads: SubscribeMessages;
  /** The socket's connection: a run the engine stops answering ends as an error. */
  connected: boolean;
  onCancel: () => void;
  onVerdict: (verdict: SpeedCheckVerdict) => void;
  /** The engine's names of models the window does not know itself. */
  labelOf?: (id: string) => string | undefined;
}

export const RECHECK_TITLE = "Your graphics hardware changed";
export const RECHECK_TEXT = "We're rechecking that local cleanup still runs well here. Dictation keeps working.";
export const INFRASTRUCTURE_TEXT =
  "We couldn't download or test the local model. Check your connection or restart Talvenquirrel, then try again.";

/** The text of the success view. */
export function successText(recheck: boolean, winner: string): string {
  if (recheck) return "Nothing changes. Cleanup runs on this computer.";
  if (winner === QUIRREL_1) return "Your computer runs our best cleanup model. Cleanup runs on this computer.";
  if (winner === QUIRREL_1_LITE) return "We picked the model that fits your computer. Cleanup runs on this computer.";
  return "Cleanup uses graphics acceleration. Cleanup runs on this computer.";
}

export const FAILURE_TEXTS: Readonly<Record<FailureFallback, string | null>> = {
  local: "Local cleanup stays off. You can retry the speed check when you're ready.",
  current: "Sorry about that. Your current cleanup still works, so nothing changes.",
  gemini: null,
};

export const FAILURE_BUTTONS: Readonly<Record<FailureFallback, string>> = {
  gemini: "Use Gemini's free tier",
  local: "Dismiss",
  current: "Got it",
};

const COMPLETED_TEXTS: Readonly<Record<string, string>> = { viable: "Target met", marginal: "Near target" };

const RUNNING: ReadonlySet<SpeedCheckPhase> = new Set(["prefilter", "download", "benchmark"]);

export function ModelChip({ id, labelOf, halo = false, dimmed = false }: { id: string; labelOf?: (id: string) => string | undefined; halo?: boolean; dimmed?: boolean }) {
  const badge = localModelBadge(id);
  return (
    <span
      data-slot="model-chip"
      className={cn(
        "inline-flex items-center gap-1.5 rounded-full border px-3 py-1 text-[12.5px] font-semibold text-slate",
        dimmed && "opacity-55",
      )}
      style={{
        borderColor: "color-mix(in srgb, var(--color-steel) 28%, transparent)",
        background: "var(--surface-control)",
        boxShadow: halo ? "0 0 0 5px var(--halo-frost), 0 0 24px var(--halo-frost)" : undefined,
      }}
    >
      {localModelDisplayName(id) ?? labelOf?.(id) ?? id}
      {badge && <ToneBadge label={badge.label} tone={badge.tone} size="sm" />}
    </span>
  );
}

function TickIcon() {
  return (
    <svg width={14} height={14} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2.4} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <path d="M5 12.5l4.5 4.5L19 7.5" />
    </svg>
  );
}

/** The sweeping bar of the graphics check. */
function SweepBar() {
  return <SpeedBar mode="marquee" caption=" " />;
}

export function SpeedCheckDialog({
  startPhase,
  mode = "setup",
  benchMode = "manual",
  benchModelId = GEMMA_4,
  failureFallback,
  applyModelOnSuccess = false,
  currentModelId,
  subscribe,
  localDownloads,
  connected,
  onCancel,
  onVerdict,
  labelOf,
}: SpeedCheckDialogProps) {
  const titleId = useId();
  const recheck = mode === "recheck";
  const [state, setState] = useState<SpeedCheckState | null>(null);
  const machineRef = useRef<SpeedCheckMachine | null>(null);
  const sent = useRef(false);
  const latest = useRef({ onCancel, onVerdict });
  latest.current = { onCancel, onVerdict };
  // One request per run, also when development mounts the dialog twice.
  const run = useRef(0);
  const requestedRun = useRef(-1);

  useEffect(() => {
    const machine = new SpeedCheckMachine({
      startPhase,
      benchModelId,
      currentModelId,
      startRun: async () => {
        if (requestedRun.current === run.current) return;
        requestedRun.current = run.current;
        return startEnhancementBenchmark({ mode: benchMode, modelId: benchModelId });
      },
      onChange: setState,
    });
    machineRef.current = machine;
    setState(machine.state);
    const off = subscribe((message) => machine.handle(message), BENCHMARK_MESSAGE_TYPES);
    return () => {
      off();
      machine.dispose();
      machineRef.current = null;
    };
    // one machine for the dialog's life
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const phase = state?.phase ?? startPhase;

  // The engine went away during a run (the socket dropped after it was up): no result will come.
  const wasConnected = useRef(connected);
  useEffect(() => {
    if (wasConnected.current && !connected && RUNNING.has(phase)) machineRef.current?.failRun();
    wasConnected.current = connected;
  }, [connected, phase]);

  const deliver = (verdict: SpeedCheckVerdict) => {
    if (sent.current) return;
    sent.current = true;
    latest.current.onVerdict(verdict);
  };
  const restart = () => {
    sent.current = false;
    run.current += 1;
    machineRef.current?.restart();
  };
  const cancel = async () => {
    if (phase === "download") await cancelLocalModelDownload().catch(() => undefined);
    latest.current.onCancel();
  };

  const fade = useKitTransition({ duration: 0.22 });
  const s = state;
  const heading = (title: string) =>
    recheck && (phase === "prefilter" || phase === "benchmark" || phase === "download") ? (
      <RecheckHeader titleId={titleId} />
    ) : (
      <h2 id={titleId} className="font-display text-[20px] font-medium text-slate">
        {title}
      </h2>
    );

  let body: ReactNode = null;
  if (s) {
    switch (phase) {
      case "intro":
        body = (
          <>
            {heading("Try the local cleanup model")}
            <p className="mt-2 text-[13.5px] leading-relaxed text-steel">We'll download Gemma and check how fast it runs on your computer.</p>
            <Actions>
              <QuietButton data-autofocus="" onClick={() => latest.current.onCancel()}>
                Cancel
              </QuietButton>
              <PrimaryButton onClick={() => machineRef.current?.continueFromIntro()}>Continue</PrimaryButton>
            </Actions>
          </>
        );
        break;
      case "prefilter":
        body = (
          <>
            {heading("Setting things up")}
            <div className="mt-5">
              <SweepBar />
            </div>
            <p role="status" className="mt-2 text-[12.5px] text-steel">
              Checking your graphics card...
            </p>
            <Actions>
              <QuietButton data-autofocus="" onClick={() => void cancel()}>
                Cancel
              </QuietButton>
            </Actions>
          </>
        );
        break;
      case "download":
        body = (
          <>
            {recheck ? heading("") : <span id={titleId} className="sr-only">Downloading the model</span>}
            <div className={recheck ? "mt-4" : undefined}>
              <DownloadProgressPanel compact hideFooter title="Downloading the model" subtitle="This can take a few minutes." subscribe={localDownloads} />
            </div>
            <Actions>
              <QuietButton data-autofocus="" onClick={() => void cancel()}>
                Cancel
              </QuietButton>
            </Actions>
          </>
        );
        break;
      case "benchmark": {
        const live = s.liveWps;
        const tone = s.completedVerdict ? verdictTone(s.completedVerdict) : live !== null ? speedBand(live) : "frost";
        body = (
          <>
            {heading("Checking how fast it runs")}
            <div className="mt-4 flex flex-wrap items-center gap-2">
              <ModelChip id={s.chipModel} labelOf={labelOf} />
              {s.device && <span className="text-[12px] text-steel">{`Current graphics: ${s.device.name}`}</span>}
            </div>
            <div className="mt-4">
              <SpeedBar mode={live !== null ? "fill" : "marquee"} wps={live} tone={tone} settled={s.completedVerdict !== null} />
            </div>
            <p role="status" className="mt-2 flex items-center gap-1.5 text-[12.5px] text-steel">
              {s.completedVerdict ? (
                <span data-slot="completed-verdict" className="inline-flex items-center gap-1.5 font-semibold" style={{ color: `var(--color-${tone})` }}>
                  {s.completedVerdict === "viable" && <TickIcon />}
                  {COMPLETED_TEXTS[s.completedVerdict] ?? "Below target"}
                </span>
              ) : (
                <>
                  {live !== null && <span className="sr-only">Live measurement. </span>}
                  {recheck ? "Testing your updated hardware..." : "Testing it on your computer..."}
                </>
              )}
            </p>
          </>
        );
        break;
      }
      case "success":
        body = (
          <>
            {!recheck && (
              <div className="mb-4 flex justify-center">
                <ModelChip id={s.winner} labelOf={labelOf} halo />
              </div>
            )}
            <div className={recheck ? undefined : "text-center"}>
              {heading(recheck ? "Local cleanup still runs here" : "You're all set")}
              <p className="mt-2 text-[13.5px] leading-relaxed text-steel">{successText(recheck, s.winner)}</p>
            </div>
            {s.landedWps > 0 && (
              <div className="mt-4">
                <SpeedBar mode="fill" wps={s.landedWps} tone="mint" />
              </div>
            )}
            <Actions>
              <PrimaryButton
                data-autofocus=""
                onClick={() =>
                  deliver(
                    recheck && !applyModelOnSuccess
                      ? { kind: "viable", verdicts: s.verdicts }
                      : { kind: "viable", appliedModelId: s.winner, verdicts: s.verdicts },
                  )
                }
              >
                {recheck ? "Done" : "Start using it"}
              </PrimaryButton>
            </Actions>
          </>
        );
        break;
      case "marginal":
        body = (
          <>
            {heading("This model runs slowly here")}
            <div className="mt-4">
              <SpeedBar mode="fill" wps={s.landedWps} tone="caution" />
            </div>
            <Actions>
              <QuietButton onClick={() => deliver({ kind: "marginal", appliedModelId: null, verdicts: { [s.winner]: "marginal" } })}>
                Keep my current model
              </QuietButton>
              <PrimaryButton data-autofocus="" onClick={() => deliver({ kind: "marginal", appliedModelId: s.winner, verdicts: { [s.winner]: "marginal" } })}>
                Use it anyway
              </PrimaryButton>
            </Actions>
            <p className="mt-3 text-right text-[12px] text-steel">Your current model runs faster here.</p>
          </>
        );
        break;
      case "failure": {
        const text = FAILURE_TEXTS[failureFallback];
        body = (
          <>
            <div className="mb-4 flex justify-center">
              <ModelChip id={s.winner} labelOf={labelOf} dimmed />
            </div>
            {heading("The speed check found this computer too slow for cleanup")}
            <div className="mt-4">
              <SpeedBar mode="fill" wps={s.landedWps} tone="rose" />
            </div>
            {text && <p className="mt-3 text-[13.5px] leading-relaxed text-steel">{text}</p>}
            <Actions>
              <QuietButton onClick={restart}>Test again</QuietButton>
              <PrimaryButton
                data-autofocus=""
                onClick={() =>
                  deliver({
                    kind: "unviable",
                    freshlyDownloaded: s.freshlyDownloaded,
                    freshlyDownloadedIds: s.freshlyDownloadedIds,
                    verdicts: s.verdicts,
                  })
                }
              >
                {FAILURE_BUTTONS[failureFallback]}
              </PrimaryButton>
            </Actions>
          </>
        );
        break;
      }
      case "infrastructure_error":
        body = (
          <>
            {heading("Couldn't complete the speed check")}
            <p role="alert" className="mt-2 text-[13.5px] leading-relaxed text-steel">
              {INFRASTRUCTURE_TEXT}
            </p>
            <Actions>
              <QuietButton onClick={() => latest.current.onCancel()}>Dismiss</QuietButton>
              <PrimaryButton data-autofocus="" onClick={restart}>
                Try again
              </PrimaryButton>
            </Actions>
          </>
        );
        break;
    }
  }

  // Escape and the backdrop: Cancel while a Cancel is offered, Dismiss after an error.
  const dismiss =
    phase === "intro" || phase === "infrastructure_error"
      ? () => latest.current.onCancel()
      : phase === "prefilter" || phase === "download"
        ? () => void cancel()
        : undefined;

  return (
    <ModalDialog
      open
      onDismiss={dismiss}
      dismissible={dismiss !== undefined}
      labelledBy={titleId}
      width={440}
      testId="speed-check-dialog"
    >
      <AnimatePresence mode="wait" initial={false}>
        <motion.div key={phase} ref={focusPhase} data-phase={phase} initial={{ opacity: 0 }} animate={{ opacity: 1 }} exit={{ opacity: 0 }} transition={fade}>
          {body}
        </motion.div>
      </AnimatePresence>
    </ModalDialog>
  );
}

/**
 * A new phase replaced the control that had the focus (it went to the card or
 * the page): the phase's own first choice takes it, so the keyboard goes on
 * from there. A focus on a control (in the dialog, or the opener while the
 * dialog opens) stays where it is.
 */
function focusPhase(view: HTMLDivElement | null) {
  if (!view) return;
  const card = view.closest("[data-slot=dialog-card]");
  const active = document.activeElement;
  if (!card || (active !== card && active !== document.body && active !== null)) return;
  view.querySelector<HTMLElement>("[data-autofocus]")?.focus({ preventScroll: true });
}

function RecheckHeader({ titleId }: { titleId: string }) {
  return (
    <div>
      <h2 id={titleId} className="font-display text-[20px] font-medium text-slate">
        {RECHECK_TITLE}
      </h2>
      <p className="mt-2 text-[13.5px] leading-relaxed text-steel">{RECHECK_TEXT}</p>
    </div>
  );
}

function Actions({ children }: { children: ReactNode }) {
  return <div className="mt-6 flex justify-end gap-2.5">{children}</div>;
}
