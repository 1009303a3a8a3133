// One history entry: its date, version badge and snippet; opened, its text
// and recording. Copy and Delete (and the development tools, where a build
// has them) sit at its top right.
import { memo, useCallback, useEffect, useId, useRef, useState, type ReactNode } from "react";
import { motion } from "motion/react";
import type { TranscriptRecord, TranscriptSummary } from "../../../../foundation/api";
import { errorTypeName } from "../../../../foundation/errors";
import { SPRING_SETTLE, cn, usePrefersReducedMotion } from "../../../../ui";
import type { DetailCache } from "./transcript-details";
import { CheckIcon, CopyIcon, TrashIcon } from "./transcript-icons";
import { TranscriptDetail, TranscriptVersionBadge } from "./TranscriptDetail";
import {
  COPY_CONFIRM_MS,
  acceptedProvenance,
  copyTextOf,
  formatCardDate,
  provenanceTooltip,
  summaryVersion,
  type TranscriptVersion,
} from "./transcripts-model";

/** Writes text to the clipboard; true only when it was written. */
export async function copyToClipboard(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

export interface TranscriptToolsSlotProps {
  summary: TranscriptSummary;
  record: TranscriptRecord | undefined;
}

export interface TranscriptCardProps {
  summary: TranscriptSummary;
  expanded: boolean;
  onToggle: (id: string) => void;
  cache: DetailCache;
  onRequestDelete: (id: string) => void;
  /** Tells the list's live region that something was copied. */
  onCopied: () => void;
  /** Seconds to wait before entering animated; null to appear at once. */
  entranceDelay: number | null;
  /** The development tools of a card, where the build has them. */
  renderTools?: (props: TranscriptToolsSlotProps) => ReactNode;
  clipboard?: (text: string) => Promise<boolean>;
}

const ACTION =
  "inline-flex size-7 items-center justify-center rounded-full text-steel transition-[background,color] duration-150 hover:bg-(--surface-hover) hover:text-slate focus-visible:outline-2 focus-visible:outline-frost";

export const TranscriptCard = memo(function TranscriptCard({
  summary,
  expanded,
  onToggle,
  cache,
  onRequestDelete,
  onCopied,
  entranceDelay,
  renderTools,
  clipboard = copyToClipboard,
}: TranscriptCardProps) {
  const id = summary.id;
  const reduced = usePrefersReducedMotion();
  const [record, setRecord] = useState<TranscriptRecord | undefined>(() => cache.peek(id));
  const [failed, setFailed] = useState(() => cache.failed(id));
  const [copied, setCopied] = useState(false);
  const shown = useRef<{ text: string; version: TranscriptVersion } | null>(null);
  const [shownVersion, setShownVersion] = useState<TranscriptVersion | null>(null);
  // Whether the card enters animated is decided when it mounts.
  const [entrance] = useState(() => entranceDelay);
  const cardRef = useRef<HTMLElement | null>(null);
  const live = useRef(true);
  const descriptionId = useId();

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  // The first opening fetches the record; it stays for the card's life.
  useEffect(() => {
    if (!expanded || record || failed) return;
    cache.fetch(id).then(
      (r) => {
        if (live.current) setRecord(r);
      },
      (err) => {
        console.error(`[Transcripts] detail fetch failed error_type=${errorTypeName(err)}`);
        cache.markFailed(id);
        if (live.current) setFailed(true);
      },
    );
  }, [expanded, record, failed, cache, id]);

  const bodyShown = expanded && (record !== undefined || failed);
  useEffect(() => {
    if (!bodyShown) return;
    cardRef.current?.scrollIntoView?.({ block: "nearest", behavior: reduced ? "auto" : "smooth" });
  }, [bodyShown, reduced]);

  useEffect(() => {
    if (expanded) return;
    shown.current = null;
    setShownVersion(null);
  }, [expanded]);

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPY_CONFIRM_MS);
    return () => clearTimeout(timer);
  }, [copied]);

  const onShownTextChange = useCallback((text: string, version: TranscriptVersion) => {
    shown.current = { text, version };
    setShownVersion(version);
  }, []);

  const copy = async () => {
    let text: string;
    if (expanded && shown.current) {
      text = shown.current.text;
    } else {
      try {
        text = copyTextOf(await cache.fetch(id));
      } catch (err) {
        console.error(`[Transcripts] copy fetch failed error_type=${errorTypeName(err)}`);
        return;
      }
    }
    if (!(await clipboard(text)) || !live.current) return;
    setCopied(true);
    onCopied();
  };

  const provenance = acceptedProvenance(summary.enhancement_provenance, summary.has_enhanced === true);
  const tooltip = provenanceTooltip(provenance, summary.has_enhanced === true);
  const showBadge = summary.has_enhanced === true || provenance !== null;
  const date = formatCardDate(summary.created_at);
  const copyVersion: TranscriptVersion = expanded && shownVersion !== null ? shownVersion : summaryVersion(summary);

  return (
    <motion.article
      ref={cardRef}
      data-transcript-id={id}
      data-expanded={expanded || undefined}
      initial={entrance === null || reduced ? false : { opacity: 0, y: 8 }}
      animate={{ opacity: 1, y: 0 }}
      transition={{ ...SPRING_SETTLE, delay: entrance ?? 0 }}
      className={cn(
        "group relative rounded-(--radius-row) border bg-(--surface-control) px-4 py-3 transition-[border-color,background,box-shadow] duration-150",
        expanded ? "border-(--border-accent) bg-(--surface-raised) shadow-glass-sm" : "border-(--border-hairline) hover:bg-(--surface-hover)",
      )}
    >
      <button
        type="button"
        aria-expanded={expanded}
        aria-label={`${expanded ? "Collapse" : "Open"} transcript from ${date}`}
        aria-describedby={!expanded && tooltip.length > 0 ? descriptionId : undefined}
        onClick={() => onToggle(id)}
        className="block w-full cursor-pointer rounded-md pr-20 text-left outline-none focus-visible:ring-2 focus-visible:ring-frost/60"
      >
        <span className="flex items-center gap-2">
          <span className="text-[12px] font-semibold text-steel tabular-nums">{date}</span>
          {showBadge && <TranscriptVersionBadge version={summaryVersion(summary)} tooltip={tooltip} subdued />}
        </span>
        {!expanded && (
          <span className="mt-1 line-clamp-2 block text-[13.5px] leading-snug text-slate">{summary.snippet}</span>
        )}
      </button>
      {tooltip.length > 0 && (
        <span id={descriptionId} hidden>
          {tooltip.join(" ")}
        </span>
      )}

      <div
        data-slot="card-actions"
        className={cn(
          "absolute top-2 right-2 flex items-center gap-0.5 transition-opacity duration-150",
          expanded ? "opacity-100" : "opacity-0 group-focus-within:opacity-100 group-hover:opacity-100",
        )}
      >
        {renderTools?.({ summary, record })}
        <button type="button" aria-label={`Copy ${copyVersion} transcript`} onClick={() => void copy()} className={ACTION}>
          {copied ? <CheckIcon size={14} className="text-mint" /> : <CopyIcon size={14} />}
        </button>
        <button
          type="button"
          aria-label="Delete transcript"
          onClick={() => onRequestDelete(id)}
          className={cn(ACTION, "hover:text-rose")}
        >
          <TrashIcon size={14} />
        </button>
      </div>

      {expanded && record && <TranscriptDetail record={record} onShownTextChange={onShownTextChange} />}
      {expanded && !record && failed && (
        <p role="alert" className="mt-2 text-[12.5px] font-medium text-rose">
          This transcript could not be opened.
        </p>
      )}
    </motion.article>
  );
});
