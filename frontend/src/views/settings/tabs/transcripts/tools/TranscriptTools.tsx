// Development tools on a transcript, in builds that have them: running the
// original again through the current enhancement set-up, comparing several
// local models and profiles side by side (the bake-off), and trying the
// active candidate model in one mode. Each opens in a dialog of its own.
import { useEffect, useId, useMemo, useRef, useState, type ReactNode } from "react";
import {
  cancelTranscriptBakeoff,
  getEnhancementModels,
  getTranscript,
  reenhanceTranscript,
  retryTranscriptBakeoffPair,
  runDevTranscriptEnhancement,
  startTranscriptBakeoff,
  type BakeoffSelection,
  type DevEnhancementResult,
  type EnhancementModel,
  type ReenhancementResult,
  type TranscriptRecord,
} from "../../../../../foundation/api";
import type { SocketMessage, SubscribeMessages } from "../../../../../foundation/socket";
import { Icon, ModalDialog, PrimaryButton, SecondaryButton, SegmentedControl, Spinner, cn } from "../../../../../ui";
import type { TranscriptToolsSlotProps } from "../TranscriptCard";
import { wordDiff } from "./word-diff";

export interface TranscriptToolsProps extends TranscriptToolsSlotProps {
  subscribe: SubscribeMessages;
  reenhance: boolean;
  bakeoff: boolean;
  candidateTest: boolean;
  activeModelId: string | null;
}

type Tool = "reenhance" | "bakeoff" | "candidate";

const TOOL_BUTTON =
  "inline-flex size-7 items-center justify-center rounded-full text-steel transition-[background,color] duration-150 hover:bg-(--surface-hover) hover:text-slate focus-visible:outline-2 focus-visible:outline-frost";

export const BAKEOFF_PROFILES = ["chat", "email", "code"] as const;
export const CANDIDATE_MODES = ["chat", "email", "code"] as const;
export const MIN_BAKEOFF_PAIRS = 2;
export const MAX_BAKEOFF_PAIRS = 8;
const EARLY_MESSAGES_KEPT = 64;
/** The engine's messages of a comparison run. */
const BAKEOFF_MESSAGE_TYPES = [
  "enhancement.bakeoff.started",
  "enhancement.bakeoff.revoked",
  "enhancement.bakeoff.progress",
  "enhancement.bakeoff.result",
] as const;

export default function TranscriptTools(props: TranscriptToolsProps) {
  const [open, setOpen] = useState<Tool | null>(null);
  // A bake-off that is no longer allowed (Lockdown Mode, a lock) is given up.
  useEffect(() => {
    if (!props.bakeoff && open === "bakeoff") setOpen(null);
  }, [props.bakeoff, open]);

  return (
    <>
      {props.reenhance && (
        <button type="button" aria-label="Re-enhance transcript" className={TOOL_BUTTON} onClick={() => setOpen("reenhance")}>
          <Icon size={14}>
            <path d="M19.5 12a7.5 7.5 0 1 1-2.2-5.3M19.5 4.5v4h-4" />
          </Icon>
        </button>
      )}
      {props.bakeoff && (
        <button type="button" aria-label="Compare enhancements" className={TOOL_BUTTON} onClick={() => setOpen("bakeoff")}>
          <Icon size={14}>
            <path d="M4.5 6.5h6v11h-6zM13.5 6.5h6v11h-6z" />
          </Icon>
        </button>
      )}
      {props.candidateTest && (
        <button type="button" aria-label="Test candidate model" className={TOOL_BUTTON} onClick={() => setOpen("candidate")}>
          <Icon size={14}>
            <path d="M9 3.5h6M10 3.5v6l-5 9a1.5 1.5 0 0 0 1.3 2h11.4a1.5 1.5 0 0 0 1.3-2l-5-9v-6" />
          </Icon>
        </button>
      )}
      {open === "reenhance" && <ReenhanceDialog {...props} onClose={() => setOpen(null)} />}
      {open === "bakeoff" && <BakeoffDialog {...props} onClose={() => setOpen(null)} />}
      {open === "candidate" && <CandidateDialog {...props} onClose={() => setOpen(null)} />}
    </>
  );
}

/** The record's original text: the card's record, else asked for. */
function useOriginal(id: string, record: TranscriptRecord | undefined): string | null {
  const [fetched, setFetched] = useState<string | null>(null);
  useEffect(() => {
    if (record) return;
    let live = true;
    getTranscript(id).then(
      (r) => live && setFetched(typeof r.raw_text === "string" ? r.raw_text : ""),
      () => live && setFetched(""),
    );
    return () => {
      live = false;
    };
  }, [id, record]);
  return record ? record.raw_text : fetched;
}

function ToolDialog({ title, onClose, busy = false, width = 620, children }: { title: string; onClose: () => void; busy?: boolean; width?: number; children: ReactNode }) {
  const titleId = useId();
  return (
    <ModalDialog open onDismiss={onClose} dismissible={!busy} labelledBy={titleId} width={width} testId="transcript-tool-dialog">
      <div className="flex items-start justify-between gap-4">
        <h2 id={titleId} className="font-display text-[19px] font-medium text-slate">
          {title}
        </h2>
        <SecondaryButton onClick={onClose} disabled={busy} className="px-3 py-1.5 text-[12px]">
          Close
        </SecondaryButton>
      </div>
      <div className="mt-4">{children}</div>
    </ModalDialog>
  );
}

function errorCode(err: unknown): string {
  const code = (err as { code?: unknown } | null)?.code;
  return typeof code === "string" && code !== "" ? code : err instanceof Error ? err.message : "request_failed";
}

function Diff({ before, after }: { before: string; after: string }) {
  const parts = useMemo(() => wordDiff(before, after), [before, after]);
  if (!parts) return <p className="text-[13px] whitespace-pre-wrap text-slate">{after}</p>;
  return (
    <p data-slot="word-diff" className="text-[13px] leading-relaxed text-slate">
      {parts.map((p, i) => (
        <span
          key={i}
          data-diff={p.kind}
          className={cn(p.kind === "added" && "rounded bg-mint/15 text-mint", p.kind === "removed" && "text-rose/80 line-through")}
        >
          {i > 0 ? " " : ""}
          {p.text}
        </span>
      ))}
    </p>
  );
}

function Meta({ items }: { items: Array<[string, unknown]> }) {
  return (
    <dl className="flex flex-wrap gap-x-4 gap-y-1 text-[11.5px] text-steel">
      {items.map(([k, v]) => (
        <div key={k} className="flex gap-1">
          <dt className="font-semibold">{k}</dt>
          <dd className="tabular-nums">{String(v ?? "—")}</dd>
        </div>
      ))}
    </dl>
  );
}

// ---- Re-enhance ----

function ReenhanceDialog({ summary, record, onClose }: TranscriptToolsProps & { onClose: () => void }) {
  const original = useOriginal(summary.id, record);
  const [state, setState] = useState<{ running: boolean; result: ReenhancementResult | null; error: string | null }>({
    running: true,
    result: null,
    error: null,
  });
  const [run, setRun] = useState(0);

  useEffect(() => {
    let live = true;
    setState({ running: true, result: null, error: null });
    reenhanceTranscript(summary.id).then(
      (result) => live && setState({ running: false, result, error: null }),
      (err) => live && setState({ running: false, result: null, error: errorCode(err) }),
    );
    return () => {
      live = false;
    };
  }, [summary.id, run]);

  const r = state.result;
  return (
    <ToolDialog title="Re-enhance" onClose={onClose} busy={state.running}>
      {state.running && (
        <p role="status" className="flex items-center gap-2 text-[13px] text-steel">
          <Spinner /> Enhancing the original again…
        </p>
      )}
      {state.error !== null && (
        <p role="alert" className="text-[13px] font-medium text-rose">
          Re-enhancement failed: {state.error}
        </p>
      )}
      {r && (
        <div data-testid="reenhance-result" className="flex flex-col gap-3">
          <Meta
            items={[
              ["Provider", r.provider],
              ["Model", r.model_id],
              ["Profile", r.profile_name],
              ["Mode", r.mode],
              ["Chunks", r.chunk_count],
              ["Time", `${r.elapsed_ms} ms`],
            ]}
          />
          {r.unchanged ? (
            <p className="text-[13px] text-steel">Unchanged{r.unchanged_reason ? ` (${r.unchanged_reason})` : ""}.</p>
          ) : null}
          <Diff before={original ?? ""} after={r.output} />
        </div>
      )}
      {!state.running && (
        <div className="mt-4 flex justify-end">
          <PrimaryButton onClick={() => setRun((n) => n + 1)}>Run again</PrimaryButton>
        </div>
      )}
    </ToolDialog>
  );
}

// ---- Bake-off ----

type PairState = "queued" | "loading" | "running" | "failed" | "cancelled" | "complete" | "unchanged";

interface PairView {
  selection: BakeoffSelection;
  state: PairState;
  output: string | null;
  errorCode: string | null;
  metadata: Record<string, unknown> | null;
}

interface Run {
  runId: string;
  generation: number;
  pairs: PairView[];
  finished: number;
}

/** Applies a validated bake-off message to the run it belongs to; other runs' messages change nothing. */
export function applyBakeoffMessage(run: Run, message: SocketMessage): Run {
  if (message.run_id !== run.runId || message.generation !== run.generation) return run;
  const index = typeof message.pair_index === "number" ? message.pair_index : -1;
  const finished = typeof message.finished_count === "number" ? message.finished_count : run.finished;
  if (message.type === "enhancement.bakeoff.revoked") {
    return { ...run, pairs: run.pairs.map((p) => (isDone(p.state) ? p : { ...p, state: "cancelled" })) };
  }
  if ((message.type !== "enhancement.bakeoff.progress" && message.type !== "enhancement.bakeoff.result") || !run.pairs[index]) return run;
  const pairs = run.pairs.slice();
  const old = pairs[index]!;
  pairs[index] = {
    ...old,
    state: message.state as PairState,
    output: typeof message.output === "string" ? message.output : old.output,
    errorCode: typeof message.error_code === "string" ? message.error_code : null,
    metadata: typeof message.metadata === "object" && message.metadata !== null ? (message.metadata as Record<string, unknown>) : old.metadata,
  };
  return { ...run, pairs, finished };
}

const isDone = (s: PairState) => s === "complete" || s === "unchanged" || s === "failed" || s === "cancelled";

function BakeoffDialog({ summary, record, subscribe, onClose }: TranscriptToolsProps & { onClose: () => void }) {
  const original = useOriginal(summary.id, record);
  const [models, setModels] = useState<EnhancementModel[] | null>(null);
  const [chosen, setChosen] = useState<BakeoffSelection[]>([]);
  const [run, setRun] = useState<Run | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [starting, setStarting] = useState(false);

  useEffect(() => {
    let live = true;
    getEnhancementModels("local").then(
      (reply) => live && setModels((reply.bundled ?? []).filter((m) => m.selectable !== false)),
      () => live && setModels([]),
    );
    return () => {
      live = false;
    };
  }, []);

  // The engine may send a run's first messages before its reply to the
  // request arrives: those are kept and applied once the run is known.
  const early = useRef<SocketMessage[]>([]);
  const runRef = useRef<Run | null>(null);
  useEffect(
    () =>
      subscribe((m) => {
        if (!m.type.startsWith("enhancement.bakeoff.")) return;
        if (runRef.current) {
          runRef.current = applyBakeoffMessage(runRef.current, m);
          setRun(runRef.current);
        } else {
          early.current = [...early.current.slice(-(EARLY_MESSAGES_KEPT - 1)), m];
        }
      }, BAKEOFF_MESSAGE_TYPES),
    [subscribe],
  );

  const toggle = (sel: BakeoffSelection) =>
    setChosen((list) => {
      const at = list.findIndex((x) => x.model_id === sel.model_id && x.profile_id === sel.profile_id);
      if (at >= 0) return list.filter((_, i) => i !== at);
      return list.length >= MAX_BAKEOFF_PAIRS ? list : [...list, sel];
    });

  const start = async () => {
    setStarting(true);
    setError(null);
    try {
      const accepted = await startTranscriptBakeoff(summary.id, chosen);
      const fresh: Run = {
        runId: accepted.run_id,
        generation: accepted.generation,
        finished: 0,
        pairs: chosen.map((selection) => ({ selection, state: "queued", output: null, errorCode: null, metadata: null })),
      };
      const kept = early.current;
      early.current = [];
      runRef.current = kept.reduce(applyBakeoffMessage, fresh);
      setRun(runRef.current);
    } catch (err) {
      const e = err as { requiredMb?: number | null; availableMb?: number | null };
      const memory = e.requiredMb != null && e.availableMb != null ? ` (needs ${e.requiredMb} MB, ${e.availableMb} MB free)` : "";
      setError(`${errorCode(err)}${memory}`);
    } finally {
      setStarting(false);
    }
  };

  const running = run !== null && run.pairs.some((p) => !isDone(p.state));
  return (
    <ToolDialog title="Compare enhancements" onClose={onClose} width={760}>
      {run === null ? (
        <div className="flex flex-col gap-3">
          <p className="text-[12.5px] text-steel">
            Choose {MIN_BAKEOFF_PAIRS} to {MAX_BAKEOFF_PAIRS} pairs of a local model and a profile.
          </p>
          {models === null ? (
            <Spinner />
          ) : (
            <table className="w-full text-[12.5px]">
              <thead>
                <tr className="text-left text-steel">
                  <th className="py-1 font-semibold">Model</th>
                  {BAKEOFF_PROFILES.map((p) => (
                    <th key={p} className="py-1 font-semibold capitalize">
                      {p}
                    </th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {models.map((m) => (
                  <tr key={m.id} className="border-t border-(--divider)">
                    <td className="py-1.5 font-semibold text-slate">{m.label}</td>
                    {BAKEOFF_PROFILES.map((p) => {
                      const checked = chosen.some((x) => x.model_id === m.id && x.profile_id === p);
                      return (
                        <td key={p} className="py-1.5">
                          <input
                            type="checkbox"
                            aria-label={`${m.label} with ${p}`}
                            checked={checked}
                            onChange={() => toggle({ model_id: m.id, profile_id: p })}
                          />
                        </td>
                      );
                    })}
                  </tr>
                ))}
              </tbody>
            </table>
          )}
          {error !== null && (
            <p role="alert" className="text-[13px] font-medium text-rose">
              The comparison could not start: {error}
            </p>
          )}
          <div className="flex justify-end">
            <PrimaryButton loading={starting} disabled={chosen.length < MIN_BAKEOFF_PAIRS} onClick={() => void start()}>
              Compare {chosen.length} pairs
            </PrimaryButton>
          </div>
        </div>
      ) : (
        <div className="flex flex-col gap-3">
          <div className="flex items-center justify-between">
            <p role="status" className="text-[12.5px] text-steel tabular-nums">
              {run.finished} of {run.pairs.length} finished
            </p>
            {running && (
              <SecondaryButton onClick={() => void cancelTranscriptBakeoff(run.runId).catch(() => undefined)} className="px-3 py-1.5 text-[12px]">
                Cancel
              </SecondaryButton>
            )}
          </div>
          <div className="grid grid-cols-2 gap-3">
            {run.pairs.map((pair, i) => (
              <div
                key={i}
                data-testid="bakeoff-pair"
                data-state={pair.state}
                className="rounded-(--radius-input) border border-(--border-hairline) bg-(--surface-control) px-3.5 py-3"
              >
                <div className="flex items-center justify-between gap-2">
                  <span className="text-[12px] font-bold text-slate">
                    {pair.selection.model_id} · {pair.selection.profile_id}
                  </span>
                  <span className="text-[11px] font-semibold text-steel uppercase">{pair.state}</span>
                </div>
                {pair.output !== null && (
                  <div className="mt-2">
                    <Diff before={original ?? ""} after={pair.output} />
                  </div>
                )}
                {pair.errorCode && <p className="mt-2 text-[12px] text-rose">{pair.errorCode}</p>}
                {(pair.state === "failed" || pair.state === "cancelled") && (
                  <SecondaryButton
                    className="mt-2 px-3 py-1 text-[12px]"
                    onClick={() => void retryTranscriptBakeoffPair(run.runId, i).catch(() => undefined)}
                  >
                    Retry
                  </SecondaryButton>
                )}
              </div>
            ))}
          </div>
        </div>
      )}
    </ToolDialog>
  );
}

// ---- Candidate test ----

function CandidateDialog({ summary, record, activeModelId, onClose }: TranscriptToolsProps & { onClose: () => void }) {
  const original = useOriginal(summary.id, record);
  const [mode, setMode] = useState<string>("chat");
  const [running, setRunning] = useState(false);
  const [result, setResult] = useState<DevEnhancementResult | null>(null);
  const [error, setError] = useState<string | null>(null);

  const runTest = async () => {
    if (!activeModelId) return;
    setRunning(true);
    setError(null);
    try {
      setResult(await runDevTranscriptEnhancement(summary.id, activeModelId, mode));
    } catch (err) {
      setResult(null);
      setError(errorCode(err));
    } finally {
      setRunning(false);
    }
  };

  return (
    <ToolDialog title="Test candidate model" onClose={onClose} busy={running}>
      <div className="flex flex-col gap-3">
        <p className="text-[12.5px] text-steel">
          Model: <span className="font-semibold text-slate">{activeModelId ?? "none active"}</span>
        </p>
        <SegmentedControl
          value={mode}
          options={CANDIDATE_MODES.map((m) => ({ label: m[0]!.toUpperCase() + m.slice(1), value: m }))}
          onChange={setMode}
          ariaLabel="Execution mode"
        />
        {error !== null && (
          <p role="alert" className="text-[13px] font-medium text-rose">
            The test failed: {error}
          </p>
        )}
        {result && (
          <div data-testid="candidate-result" className="flex flex-col gap-2">
            <Meta
              items={[
                ["Model", result.model_id],
                ["Contract", result.serving_contract],
                ["Mode", result.mode],
                ["Profile mode", result.profile_mode],
                ["Chunks", result.chunk_count],
                ["Time", `${result.elapsed_ms} ms`],
              ]}
            />
            <Diff before={original ?? ""} after={result.output} />
          </div>
        )}
        <div className="flex justify-end">
          <PrimaryButton loading={running} disabled={!activeModelId} onClick={() => void runTest()}>
            Run
          </PrimaryButton>
        </div>
      </div>
    </ToolDialog>
  );
}
