// The import face of the Transcripts tab: a drop zone for audio files, the
// open dialog, and a progress row for each file the engine works through.
import { useEffect } from "react";
import type { SubscribeMessages } from "../../../../foundation/socket";
import { PrimaryButton, Spinner, cn } from "../../../../ui";
import { BackIcon, UploadIcon } from "./transcript-icons";
import type { ImportProgressRow } from "./transcripts-model";
import { useAudioImport, type DragDropSubscribe } from "./use-audio-import";

export interface TranscriptImportViewProps {
  subscribe: SubscribeMessages;
  onBack: () => void;
  dragDrop?: DragDropSubscribe;
}

const STATUS: Record<string, { label: string; className: string }> = {
  waiting: { label: "Waiting", className: "border-(--border-hairline) bg-(--surface-control) text-steel" },
  transcribing: { label: "Transcribing", className: "border-frost/40 bg-(--halo-frost) text-frost-deep" },
  done: { label: "Done", className: "border-mint/40 bg-mint/12 text-mint" },
  failed: { label: "Failed", className: "border-rose/45 bg-rose/10 text-rose" },
};

export function TranscriptImportView({ subscribe, onBack, dragDrop }: TranscriptImportViewProps) {
  const { rows, dropActive, choose, removeRow } = useAudioImport(subscribe, dragDrop);

  useEffect(() => {
    const onKeyDown = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented) return;
      e.preventDefault();
      onBack();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [onBack]);

  return (
    <section data-tab-content="transcripts" data-face="import" aria-labelledby="transcripts-import-heading" className="px-8 pt-1 pb-10">
      <button
        type="button"
        onClick={onBack}
        className="inline-flex items-center gap-1.5 rounded-md text-[12.5px] font-semibold text-steel transition-colors hover:text-slate"
      >
        <BackIcon size={13} />
        Back to transcripts
      </button>
      <h1 id="transcripts-import-heading" className="sr-only">
        Add audio files
      </h1>

      <div
        data-slot="drop-zone"
        data-active={dropActive || undefined}
        className={cn(
          "mt-4 flex flex-col items-center justify-center rounded-(--radius-row) border-2 px-6 py-10 text-center transition-[background,border-color] duration-150",
          dropActive ? "border-solid border-frost bg-(--halo-frost)" : "border-dashed border-(--border-accent) bg-(--surface-control)",
        )}
      >
        <UploadIcon size={24} className={dropActive ? "text-frost-deep" : "text-steel"} />
        <p className="mt-3 font-display text-[17px] font-medium text-slate">Drop audio files here</p>
        <PrimaryButton className="mt-4" onClick={() => void choose()}>
          Choose files
        </PrimaryButton>
      </div>
      <p className="mt-3 text-[12px] leading-relaxed text-steel">
        WAV files always work. Other formats (like MP3 or M4A) may not import on every setup.
      </p>

      {rows.length > 0 && (
        <ul aria-label="Imported files" className="mt-5 flex flex-col gap-2">
          {rows.map((row) => (
            <ImportRow key={row.file} row={row} onRemove={() => removeRow(row.file)} />
          ))}
        </ul>
      )}
    </section>
  );
}

function ImportRow({ row, onRemove }: { row: ImportProgressRow; onRemove: () => void }) {
  const status = STATUS[row.status];
  const detail = row.status === "done" ? "Added to your list" : row.status === "failed" && row.reason !== "" ? row.reason : null;
  return (
    <li
      data-file={row.file}
      data-status={row.status}
      className="flex items-center gap-3 rounded-(--radius-input) border border-(--border-hairline) bg-(--surface-control) px-4 py-2.5"
    >
      <div className="min-w-0 flex-1">
        <div className="truncate text-[13px] font-semibold text-slate" title={row.file}>
          {row.file}
        </div>
        {detail !== null && (
          <div className={cn("mt-0.5 text-[12px]", row.status === "failed" ? "text-rose" : "text-steel")}>{detail}</div>
        )}
      </div>
      {status && (
        <span className={cn("inline-flex shrink-0 items-center gap-1.5 rounded-full border px-2.5 py-0.5 text-[11.5px] font-bold", status.className)}>
          {row.status === "transcribing" && <Spinner className="size-3" />}
          {status.label}
        </span>
      )}
      <button
        type="button"
        onClick={onRemove}
        className="shrink-0 rounded-md px-1.5 py-0.5 text-[12px] font-semibold text-steel transition-colors hover:bg-(--surface-hover) hover:text-slate"
      >
        {row.status === "transcribing" ? "Cancel" : "Remove"}
      </button>
    </li>
  );
}
