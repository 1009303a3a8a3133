// The progress of a model download, from the engine's progress messages:
// a bar (a sweeping highlight while the size is unknown), the time left and
// the percentage.
import { useEffect, useState } from "react";
import { motion } from "motion/react";
import type { SubscribeMessages } from "../../foundation/socket";
import { readDownloadMessage } from "../../foundation/messages/downloads";
import { cn } from "../cn";
import { usePrefersReducedMotion } from "../motion";
import { INITIAL_PROGRESS, applyProgress, progressStatusText, shownPercent, type ProgressState } from "./progress";

export interface DownloadProgressPanelProps {
  /** 0..1, shown when larger than what the messages say. */
  progress?: number;
  /** Every "download.progress" it delivers counts, whatever its kind; pass a filtered one to follow one kind. */
  subscribe: SubscribeMessages;
  hideFooter?: boolean;
  /** The empty text hides the heading. */
  title?: string;
  subtitle?: string;
  compact?: boolean;
  finalizing?: boolean;
  /** Seconds on a steady clock; performance.now() by default. */
  now?: () => number;
}

const defaultNow = () => performance.now() / 1000;

export function DownloadProgressPanel({
  progress = 0,
  subscribe,
  hideFooter = false,
  title = "Downloading the speech model",
  subtitle = "We'll continue automatically when it's ready.",
  compact = false,
  finalizing = false,
  now = defaultNow,
}: DownloadProgressPanelProps) {
  const [state, setState] = useState<ProgressState>(INITIAL_PROGRESS);
  const reduced = usePrefersReducedMotion();

  useEffect(
    () =>
      subscribe((message) => {
        const event = readDownloadMessage(message);
        if (event?.type !== "download.progress") return;
        const at = now();
        setState((s) => applyProgress(s, event, at));
      }, ["download.progress"]),
    [subscribe, now],
  );

  const known = state.total > 0;
  const percent = shownPercent(state, progress);
  const status = progressStatusText(state, finalizing);

  return (
    <div
      data-slot="download-progress"
      className={cn("flex flex-col", compact ? "gap-2" : "min-h-[224px] justify-center gap-3")}
    >
      {title !== "" && (
        <h2 className={cn("font-display text-slate", compact ? "text-[12px] font-semibold" : "text-[24px] font-light")}>{title}</h2>
      )}
      {subtitle && <p className={cn("text-steel", compact ? "text-[11.5px]" : "text-[13px]")}>{subtitle}</p>}
      <div
        role="progressbar"
        aria-label={title || "Download progress"}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={known ? Math.round(percent) : undefined}
        aria-valuetext={known ? `${Math.round(percent)}%` : status}
        data-state={known ? "determinate" : "indeterminate"}
        className={cn("relative w-full overflow-hidden rounded-full", compact ? "h-1.5" : "h-2")}
        style={{ background: "var(--frost-mesh-1)" }}
      >
        {/* two elements, never one reused: the sweep's place must not stay with the fill */}
        {known ? (
          <motion.div
            key="fill"
            data-slot="progress-fill"
            className="absolute inset-y-0 left-0 rounded-full"
            style={{ background: "var(--accent-fill)" }}
            initial={false}
            animate={{ width: `${percent}%` }}
            transition={reduced ? { duration: 0 } : { duration: 0.4, ease: "easeOut" }}
          />
        ) : (
          <motion.div
            key="sweep"
            data-slot="progress-sweep"
            className="absolute inset-y-0 w-1/3 rounded-full"
            style={{ background: "linear-gradient(90deg, transparent, var(--color-frost), transparent)" }}
            initial={{ left: "-33%" }}
            animate={reduced ? { left: "33%" } : { left: ["-33%", "100%"] }}
            transition={reduced ? { duration: 0 } : { duration: 1.5, repeat: Infinity, ease: "linear" }}
          />
        )}
      </div>
      <div className="flex items-center gap-2 text-[11.5px] text-steel">
        <motion.span
          aria-hidden="true"
          className="size-1.5 rounded-full bg-frost"
          animate={reduced ? undefined : { opacity: [1, 0.35, 1] }}
          transition={reduced ? undefined : { duration: 1.6, repeat: Infinity }}
        />
        <span data-slot="progress-status" className="flex-1">
          {status}
        </span>
        {known && <span data-slot="progress-percent">{Math.round(percent)}%</span>}
      </div>
      {!hideFooter && <p className="text-[12px] text-steel">A short wait, then your voice becomes text.</p>}
    </div>
  );
}
