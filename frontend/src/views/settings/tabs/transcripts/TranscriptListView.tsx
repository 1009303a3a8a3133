// The history face of the Transcripts tab: heading and toolbar (search, add
// a file, settings), then the entries, twenty a page. Only the rows on
// screen are in the page (the list is virtual), so a history of years costs
// what a screenful costs.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";
import type { EngineConfig } from "../../../../foundation/api";
import type { SubscribeMessages } from "../../../../foundation/socket";
import { PrimaryButton, SearchIcon, SecondaryButton, ToggleSwitch, Tooltip, cn } from "../../../../ui";
import type { LockdownStatus } from "../../root/use-lockdown-status";
import type { ConfigChange } from "../../tab-props";
import { createDetailCache } from "./transcript-details";
import { LockSmallIcon, PlusIcon } from "./transcript-icons";
import { TranscriptCard, type TranscriptToolsSlotProps } from "./TranscriptCard";
import { TranscriptSettingsMenu } from "./TranscriptSettingsMenu";
import { retentionDaysOf } from "./transcripts-model";
import { useDebouncedQuery, useTranscriptList, type Entrance } from "./use-transcript-list";

export interface TranscriptListViewProps {
  config: EngineConfig;
  onConfigChange: ConfigChange;
  subscribe: SubscribeMessages;
  lockStatus: LockdownStatus;
  onRequestLockdownSetup: () => void;
  onOpenImport: () => void;
  onRequestDelete: (id: string) => void;
  onRequestRetention: (days: number) => void;
  onRequestDeleteAll: () => void;
  renderTools?: (props: TranscriptToolsSlotProps) => ReactNode;
}

type Row = { kind: "paused" } | { kind: "card"; index: number } | { kind: "empty" } | { kind: "more" };

const ROW_GAP = 8;
const ESTIMATES: Record<Row["kind"], number> = { paused: 150, card: 78, empty: 190, more: 52 };
const STAGGER_S = 0.03;

function entranceDelay(entrance: Entrance | null, index: number): number | null {
  if (!entrance || index < entrance.from || index >= entrance.from + entrance.count) return null;
  if (performance.now() > entrance.until) return null;
  return (index - entrance.from) * STAGGER_S;
}

export function TranscriptListView(props: TranscriptListViewProps) {
  const { config, onConfigChange, lockStatus, onRequestLockdownSetup } = props;
  const [search, setSearch] = useState("");
  const query = useDebouncedQuery(search);
  const list = useTranscriptList(query, props.subscribe);
  const [expandedId, setExpandedId] = useState<string | null>(null);
  const [cache] = useState(() => createDetailCache());
  const [announcement, setAnnouncement] = useState("");
  const scrollRef = useRef<HTMLDivElement | null>(null);

  const historyEnabled = config.history_enabled !== false;
  const withoutEnvelope = config.lockdown_mode === true && !lockStatus.hasEnvelope;

  // The open card closes when the query changes and when its entry leaves the list.
  useEffect(() => setExpandedId(null), [query]);
  useEffect(() => {
    const ids = new Set(list.items.map((i) => i.id));
    cache.retain(ids);
    setExpandedId((current) => (current !== null && !ids.has(current) ? null : current));
  }, [list.items, cache]);

  const onToggle = useCallback((id: string) => setExpandedId((current) => (current === id ? null : id)), []);
  const onCopied = useCallback(() => {
    setAnnouncement("");
    requestAnimationFrame(() => setAnnouncement("Copied"));
  }, []);

  const turnHistory = (on: boolean) => {
    if (on && withoutEnvelope) onRequestLockdownSetup();
    else onConfigChange({ history_enabled: on });
  };

  const rows = useMemo<Row[]>(() => {
    const out: Row[] = [];
    if (!historyEnabled) out.push({ kind: "paused" });
    list.items.forEach((_, index) => out.push({ kind: "card", index }));
    if (historyEnabled && !list.loading && list.items.length === 0) out.push({ kind: "empty" });
    if (list.cursor !== null && list.items.length > 0) out.push({ kind: "more" });
    return out;
  }, [historyEnabled, list.items, list.loading, list.cursor]);

  const virtualizer = useVirtualizer({
    count: list.loading ? 0 : rows.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: (i) => ESTIMATES[rows[i]?.kind ?? "card"],
    getItemKey: (i) => {
      const row = rows[i];
      if (!row) return i;
      return row.kind === "card" ? list.items[row.index]!.id : `:${row.kind}`;
    },
    gap: ROW_GAP,
    overscan: 6,
  });

  const renderRow = (row: Row): ReactNode => {
    switch (row.kind) {
      case "paused":
        return withoutEnvelope ? (
          <Panel title="Set a password to keep saving" text="Lockdown Mode keeps saved transcripts locked behind a password. Set one to start saving again.">
            <PrimaryButton onClick={onRequestLockdownSetup}>Set up password</PrimaryButton>
          </Panel>
        ) : (
          <Panel title="Saving is paused" text="New dictations are not being saved right now. Turn Save transcripts back on to start keeping them again.">
            <div className="flex items-center gap-3">
              <ToggleSwitch checked={false} onChange={(on) => on && onConfigChange({ history_enabled: true })} ariaLabel="Save transcripts" />
              <span className="text-[13px] font-semibold text-slate">Save transcripts</span>
            </div>
          </Panel>
        );
      case "empty":
        return (
          <Panel
            title="No transcripts yet"
            text="Your dictations will show up here as you use Talvenquirrel. Or add an audio file to transcribe."
            centered
          >
            <SecondaryButton onClick={props.onOpenImport}>
              <PlusIcon size={13} />
              Add file
            </SecondaryButton>
          </Panel>
        );
      case "more":
        return (
          <div className="flex justify-center pt-1 pb-2">
            <SecondaryButton
              aria-disabled={list.loadingMore || undefined}
              onClick={() => {
                if (!list.loadingMore) list.loadMore();
              }}
              className={cn(list.loadingMore && "opacity-60")}
            >
              {list.loadingMore ? "Loading..." : "Load more"}
            </SecondaryButton>
          </div>
        );
      case "card": {
        const summary = list.items[row.index]!;
        return (
          <TranscriptCard
            summary={summary}
            expanded={expandedId === summary.id}
            onToggle={onToggle}
            cache={cache}
            onRequestDelete={props.onRequestDelete}
            onCopied={onCopied}
            entranceDelay={entranceDelay(list.entrance, row.index)}
            renderTools={props.renderTools}
          />
        );
      }
    }
  };

  return (
    <section
      data-tab-content="transcripts"
      aria-labelledby="transcripts-heading"
      className="flex h-full min-h-0 flex-col"
      onKeyDown={(e) => {
        if (e.key === "Escape" && !e.defaultPrevented && expandedId !== null) {
          e.preventDefault();
          setExpandedId(null);
        }
      }}
    >
      <header className="flex items-start justify-between gap-4 px-8 pt-1">
        <div>
          <h1 id="transcripts-heading" className="font-display text-[26px] font-light text-slate">
            Transcripts
          </h1>
          <p className="mt-1 text-[13px] text-steel">Your past dictations, kept on this device and searchable.</p>
        </div>
        <Tooltip content="Saved transcript text and audio are encrypted on disk and locked to your Windows account." side="bottom-left" width={240}>
          <span
            tabIndex={0}
            className="mt-2 inline-flex items-center gap-1.5 rounded-full border border-mint/35 bg-mint/10 px-2.5 py-1 text-[11.5px] font-bold text-mint outline-none focus-visible:ring-2 focus-visible:ring-frost/60"
          >
            <LockSmallIcon size={11} />
            Encrypted
          </span>
        </Tooltip>
      </header>

      <div className="mt-4 flex items-center gap-2 px-8">
        <label className="frost-field-group relative flex h-10 min-w-0 flex-1 items-center rounded-full border border-(--border-hairline) bg-(--surface-control) pr-4 pl-10 transition-[border-color,box-shadow] focus-within:border-frost focus-within:shadow-[0_0_0_3px_var(--halo-frost)]">
          <SearchIcon size={15} className="pointer-events-none absolute left-4 text-steel" />
          <input
            type="search"
            value={search}
            placeholder="Search transcripts..."
            aria-label="Search transcripts"
            autoComplete="off"
            spellCheck={false}
            onChange={(e) => setSearch(e.target.value)}
            className="w-full min-w-0 bg-transparent text-[13px] text-slate outline-none placeholder:text-steel/70"
          />
        </label>
        <SecondaryButton onClick={props.onOpenImport} className="h-10 rounded-full">
          <PlusIcon size={13} />
          Add file
        </SecondaryButton>
        <TranscriptSettingsMenu
          historyEnabled={historyEnabled}
          saveAudio={config.save_audio === true}
          retentionDays={retentionDaysOf(config.transcript_retention_days)}
          onHistoryChange={turnHistory}
          onSaveAudioChange={(on) => onConfigChange({ save_audio: on })}
          onRetentionChoose={props.onRequestRetention}
          onDeleteAll={props.onRequestDeleteAll}
        />
      </div>

      <div ref={scrollRef} data-slot="transcript-scroll" className="mt-4 min-h-0 flex-1 overflow-y-auto px-8 pb-8">
        <div data-slot="transcript-rows" aria-busy={list.loading || undefined} className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
          {virtualizer.getVirtualItems().map((item) => {
            const row = rows[item.index]!;
            return (
              <div
                key={item.key}
                data-index={item.index}
                data-row={row.kind}
                ref={virtualizer.measureElement}
                className="absolute top-0 left-0 w-full"
                style={{ transform: `translateY(${item.start}px)` }}
              >
                {renderRow(row)}
              </div>
            );
          })}
        </div>
      </div>
      <div role="status" aria-live="polite" className="sr-only">
        {announcement}
      </div>
    </section>
  );
}

function Panel({ title, text, centered = false, children }: { title: string; text: string; centered?: boolean; children?: ReactNode }) {
  return (
    <div
      data-slot="transcripts-panel"
      className={cn(
        "rounded-(--radius-row) border border-(--border-hairline) bg-(--surface-control) px-6 py-5",
        centered && "flex flex-col items-center py-9 text-center",
      )}
    >
      <h2 className="font-display text-[17px] font-medium text-slate">{title}</h2>
      <p className={cn("mt-1 text-[13px] leading-relaxed text-steel", centered && "max-w-[380px]")}>{text}</p>
      <div className="mt-4">{children}</div>
    </div>
  );
}
