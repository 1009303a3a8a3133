// One of the maker's models chosen without a known good speed: its last
// verdict ("marginal") is shown with the question whether to use it anyway,
// or it is measured first and then used, questioned or refused.
import { useEffect, useId, useRef, useState } from "react";
import { startEnhancementBenchmark } from "../../../../../foundation/api";
import type { SubscribeMessages } from "../../../../../foundation/socket";
import { BENCHMARK_MESSAGE_TYPES } from "./speed-check-machine";
import { ModalDialog, PrimaryButton, QuietButton } from "../../../../../ui";
import { localModelDisplayName } from "../local/catalogue";
import { INFRASTRUCTURE_TEXT } from "./SpeedCheckDialog";
import { CACHED_MARGINAL_WPS, speedBand, wordsPerSecondFromTokens } from "./speed";
import { SpeedBar } from "./SpeedBar";

export interface SlowModelDialogProps {
  open: boolean;
  modelId: string;
  variant: "cached" | "fresh";
  subscribe: SubscribeMessages;
  connected: boolean;
  onUse: (modelId: string, verdict: "viable" | "marginal") => void;
  onKeep: () => void;
}

export type SlowModelStep = "measuring" | "consent" | "blocked" | "error";

/** Whether a result decides this dialog: a check started by hand ("manual", or no mode) of this model (or of none named). */
export function decidesSlowModel(message: { [member: string]: unknown }, modelId: string): boolean {
  const mode = message.mode;
  const measured = message.measured_model_id;
  return (mode === undefined || mode === null || mode === "manual") && (measured === undefined || measured === null || measured === modelId);
}

const num = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) ? v : undefined);

export function SlowModelDialog(props: SlowModelDialogProps) {
  return props.open ? <SlowModelBody key={`${props.modelId}:${props.variant}`} {...props} /> : null;
}

function SlowModelBody({ modelId, variant, subscribe, connected, onUse, onKeep }: SlowModelDialogProps) {
  const titleId = useId();
  const [step, setStep] = useState<SlowModelStep>(variant === "cached" ? "consent" : "measuring");
  const [liveWps, setLiveWps] = useState<number | null>(null);
  const [landedWps, setLandedWps] = useState<number | null>(null);
  const stepRef = useRef(step);
  stepRef.current = step;
  const latest = useRef({ onUse, onKeep });
  latest.current = { onUse, onKeep };
  const name = localModelDisplayName(modelId) ?? "Quirrel-1";

  // A fresh measurement starts once.
  const started = useRef(false);
  useEffect(() => {
    if (variant !== "fresh" || started.current) return;
    started.current = true;
    startEnhancementBenchmark({ mode: "manual", modelId }).catch((err: unknown) => {
      if (err instanceof Error && /^409:/.test(err.message)) return;
      console.error("[SlowConsent] bench start failed error_type=RemoteError");
      // no result will come for this run
      if (stepRef.current === "measuring") setStep("error");
    });
  }, [variant, modelId]);

  useEffect(
    () =>
      subscribe((m) => {
        if (stepRef.current !== "measuring") return;
        if (m.type === "benchmark.progress" && m.phase === "running" && (m.model_id === undefined || m.model_id === modelId)) {
          const wps = num(m.wps);
          const tps = num(m.tps);
          if (wps !== undefined) setLiveWps(Math.round(wps));
          else if (tps !== undefined) setLiveWps(wordsPerSecondFromTokens(tps));
          return;
        }
        if (m.type !== "benchmark.result" || !decidesSlowModel(m, modelId)) return;
        if (m.outcome === "infrastructure_error") {
          setStep("error");
          return;
        }
        const tps = num(m.measured_tok_per_s);
        if (tps !== undefined) setLandedWps(wordsPerSecondFromTokens(tps));
        if (m.verdict === "viable") latest.current.onUse(modelId, "viable");
        else setStep(m.verdict === "marginal" ? "consent" : "blocked");
      }, BENCHMARK_MESSAGE_TYPES),
    [subscribe, modelId],
  );

  // The engine went away while measuring: no result will come.
  const wasConnected = useRef(connected);
  useEffect(() => {
    if (wasConnected.current && !connected && stepRef.current === "measuring") setStep("error");
    wasConnected.current = connected;
  }, [connected]);

  const measuring = step === "measuring";
  let body;
  if (measuring) {
    body = (
      <>
        <h2 id={titleId} className="font-display text-[20px] font-medium text-slate">
          Checking how fast it runs
        </h2>
        <div className="mt-4">
          <SpeedBar mode={liveWps === null ? "marquee" : "fill"} wps={liveWps} tone={liveWps === null ? "frost" : speedBand(liveWps)} />
        </div>
        <p role="status" className="mt-2 text-[12.5px] text-steel">
          Testing it on your computer...
        </p>
      </>
    );
  } else if (step === "consent") {
    const cached = variant === "cached" && landedWps === null;
    body = (
      <>
        <h2 id={titleId} className="font-display text-[20px] font-medium text-slate">{`${name} runs slowly here`}</h2>
        <p className="mt-2 text-[13.5px] leading-relaxed text-steel">
          Your speed check found it slow. Cleanup will take a moment longer after each dictation.
        </p>
        <div className="mt-4">
          <SpeedBar
            mode="fill"
            value={cached ? CACHED_MARGINAL_WPS : landedWps}
            tone="caution"
            caption={cached ? "From your last speed check" : undefined}
          />
        </div>
        <div className="mt-6 flex justify-end gap-2.5">
          <QuietButton onClick={() => latest.current.onUse(modelId, "marginal")}>{`Use ${name} anyway`}</QuietButton>
          <PrimaryButton data-autofocus="" onClick={() => latest.current.onKeep()}>
            Keep my current model
          </PrimaryButton>
        </div>
      </>
    );
  } else {
    const blocked = step === "blocked";
    body = (
      <>
        <h2 id={titleId} className="font-display text-[20px] font-medium text-slate">
          {blocked ? `${name} is too slow here` : "Couldn't complete the speed check"}
        </h2>
        <p className="mt-2 text-[13.5px] leading-relaxed text-steel">
          {blocked ? "This model is too slow to run cleanup on this computer." : INFRASTRUCTURE_TEXT}
        </p>
        <div className="mt-6 flex justify-end">
          <PrimaryButton data-autofocus="" onClick={() => latest.current.onKeep()}>
            Got it
          </PrimaryButton>
        </div>
      </>
    );
  }

  return (
    <ModalDialog
      open
      onDismiss={() => latest.current.onKeep()}
      dismissible={!measuring}
      labelledBy={titleId}
      width={420}
      testId="slow-model-dialog"
    >
      <div data-step={step}>{body}</div>
    </ModalDialog>
  );
}
