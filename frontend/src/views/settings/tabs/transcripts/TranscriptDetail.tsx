// An opened transcript: its text (the enhanced version, or the original on
// request) in a scrollable well, and its recording, or a note that none was
// kept. The version badge tells which text is shown and where it came from.
import { useEffect, useId, useState } from "react";
import { transcriptAudioUrl, type TranscriptRecord } from "../../../../foundation/api";
import { Tooltip, cn } from "../../../../ui";
import { ScrollableTextWell } from "../../../popup-eula/ScrollableTextWell";
import { SparkleIcon } from "./transcript-icons";
import { TranscriptAudioPlayer } from "./TranscriptAudioPlayer";
import { acceptedProvenance, hasEnhancedText, provenanceTooltip, type TranscriptVersion } from "./transcripts-model";

/** "Enhanced" (with its sparkle) or "Original", with the provenance's tooltip when there is one. */
export function TranscriptVersionBadge({
  version,
  tooltip,
  subdued = false,
}: {
  version: TranscriptVersion;
  tooltip: readonly string[];
  subdued?: boolean;
}) {
  const badge = (
    <span
      data-slot="version-badge"
      data-version={version}
      className={cn(
        "inline-flex items-center gap-1 rounded-full border px-2 py-0.5 text-[10.5px] font-bold tracking-wide uppercase",
        version === "enhanced" ? "border-gold/35 bg-gold/10 text-gold-deep" : "border-(--border-hairline) bg-(--surface-control) text-steel",
        subdued && "opacity-80",
      )}
    >
      {version === "enhanced" && <SparkleIcon size={10} />}
      {version === "enhanced" ? "Enhanced" : "Original"}
    </span>
  );
  if (tooltip.length === 0) return badge;
  return (
    <Tooltip
      side="auto"
      width={240}
      content={
        <>
          {tooltip.map((line) => (
            <span key={line} className="block">
              {line}
            </span>
          ))}
        </>
      }
    >
      {badge}
    </Tooltip>
  );
}

export interface TranscriptDetailProps {
  record: TranscriptRecord;
  /** The text on screen, for Copy, with its version. */
  onShownTextChange: (text: string, version: TranscriptVersion) => void;
}

export function TranscriptDetail({ record, onShownTextChange }: TranscriptDetailProps) {
  const enhanced = hasEnhancedText(record);
  const [showOriginal, setShowOriginal] = useState(false);
  const version: TranscriptVersion = enhanced && !showOriginal ? "enhanced" : "original";
  const text = version === "enhanced" ? (record.enhanced_text as string) : typeof record.raw_text === "string" ? record.raw_text : "";
  const provenance = acceptedProvenance(record.enhancement_provenance, enhanced);
  const tooltip = showOriginal ? [] : provenanceTooltip(provenance, enhanced);
  const labelId = useId();

  useEffect(() => onShownTextChange(text, version), [text, version, onShownTextChange]);

  let audioUrl: string | null = null;
  if (record.has_audio === true) {
    try {
      audioUrl = transcriptAudioUrl(record.id);
    } catch {
      audioUrl = null;
    }
  }

  return (
    <div data-slot="transcript-detail" className="mt-3">
      <div className="mb-2 flex items-center justify-between gap-3">
        <div className="flex items-center gap-2">
          <span id={labelId} className="text-[11.5px] font-bold tracking-wide text-steel uppercase">
            Transcript
          </span>
          <TranscriptVersionBadge version={version} tooltip={tooltip} />
        </div>
        {enhanced && (
          <button
            type="button"
            onClick={() => setShowOriginal((v) => !v)}
            className="rounded-md px-1.5 py-0.5 text-[12px] font-semibold text-frost-deep transition-colors hover:text-slate"
          >
            {showOriginal ? "Show enhanced" : "Show original"}
          </button>
        )}
      </div>
      <ScrollableTextWell
        maxHeight={220}
        fontSize={13}
        fontFamily="var(--font-quote)"
        ariaLabel={`Transcript (${version === "enhanced" ? "Enhanced" : "Original"})`}
      >
        {text}
      </ScrollableTextWell>
      {audioUrl !== null ? (
        <TranscriptAudioPlayer
          peaks={record.peaks}
          src={audioUrl}
          durationMs={typeof record.duration_ms === "number" ? record.duration_ms : 0}
          createdAt={record.created_at}
        />
      ) : (
        <p className="mt-3 text-[12.5px] text-steel">No audio was saved for this transcript.</p>
      )}
    </div>
  );
}
