// The on-device model in the connection card: the "Model" dropdown when
// there is a choice, the lines about the current model (its download, a slow
// verdict, another speed check), and the download and delete buttons of the
// dropdown's rows and of the provider list's "Local" row.
import { useEffect, useId, useRef, useState, type ReactNode } from "react";
import { Icon, SelectDropdown, Tooltip, VISIBLE_EDGE, cn, type SelectOption } from "../../../../../ui";
import { APP_LOGO_URL } from "../../../sidebar/Sidebar";
import { FieldLabel, LINK_BUTTON_CLASSES } from "../connection/ApiKeyField";
import { MAKER_MARK_HOVER_TEXT, formatDownloadSize, localModelOptionLabel } from "./catalogue";
import type { LocalModelFacts, LocalModelOption } from "./local-models";

export const DELETE_HINT = "Frees up space. You can download it again anytime.";

// ---- icons ----

function DownloadArrowIcon({ size = 14 }: { size?: number }) {
  return (
    <Icon size={size} data-icon="download">
      <path d="M12 4v11M7.5 10.5L12 15l4.5-4.5M5 19.5h14" />
    </Icon>
  );
}

function BinIcon() {
  return (
    <Icon size={14} data-icon="bin">
      <path d="M5 7h14M10 7V5h4v2M7 7l1 12.5h8L17 7M10.5 10.5v6M13.5 10.5v6" />
    </Icon>
  );
}

function TickIcon({ size = 14 }: { size?: number }) {
  return (
    <Icon size={size} strokeWidth={2.2} data-icon="tick">
      <path d="M5 12.5l4.5 4.5L19 7.5" />
    </Icon>
  );
}

function CrossIcon() {
  return (
    <Icon size={13} strokeWidth={2} data-icon="cross">
      <path d="M6.5 6.5l11 11M17.5 6.5l-11 11" />
    </Icon>
  );
}

function InfoIcon() {
  return (
    <Icon size={13} data-icon="info">
      <circle cx="12" cy="12" r="8.5" />
      <path d="M12 11v5M12 8h.01" />
    </Icon>
  );
}

const ICON_BUTTON =
  "inline-flex size-6 items-center justify-center rounded-md text-steel transition-colors duration-150 hover:bg-frost/15 hover:text-slate";

// ---- row actions ----

/** "Delete?" with a confirming tick (focused when it appears) and a cross. */
function DeleteQuestion({ onConfirm, onCancel }: { onConfirm: () => void; onCancel: () => void }) {
  const confirmRef = useRef<HTMLButtonElement | null>(null);
  useEffect(() => confirmRef.current?.focus({ preventScroll: true }), []);
  return (
    <span data-slot="delete-question" className="inline-flex items-center gap-1 text-[11.5px] font-semibold text-rose">
      Delete?
      <button ref={confirmRef} type="button" aria-label="Confirm delete local model" onClick={onConfirm} className={cn(ICON_BUTTON, "text-rose")}>
        <TickIcon />
      </button>
      <button type="button" aria-label="Cancel delete" onClick={onCancel} className={ICON_BUTTON}>
        <CrossIcon />
      </button>
    </span>
  );
}

/** The bin, or its question once pressed; the question closes when `resetKey` changes. */
function DeleteAction({ resetKey, onDelete }: { resetKey: string; onDelete: () => void }) {
  const [asking, setAsking] = useState(false);
  useEffect(() => setAsking(false), [resetKey]);
  if (asking) {
    return (
      <DeleteQuestion
        onConfirm={() => {
          setAsking(false);
          onDelete();
        }}
        onCancel={() => setAsking(false)}
      />
    );
  }
  return (
    <Tooltip content={DELETE_HINT} side="auto">
      <button type="button" aria-label="Delete local model" onClick={() => setAsking(true)} className={ICON_BUTTON}>
        <BinIcon />
      </button>
    </Tooltip>
  );
}

/** Shown on hover or keyboard focus of the row it sits in. */
const REVEAL = "opacity-0 transition-opacity duration-150 group-hover/row:opacity-100 group-focus-within/row:opacity-100 focus-within:opacity-100";

export interface LocalModelRowActionProps {
  installed: boolean;
  modelId: string;
  onDelete: (id: string) => void;
  onDownload: (id: string) => void;
}

/** On a row of the "Local model" dropdown: download it, or delete it after a question. */
export function LocalModelRowAction({ installed, modelId, onDelete, onDownload }: LocalModelRowActionProps) {
  return (
    <span data-slot="local-model-row-action" className={cn("inline-flex", REVEAL)}>
      {installed ? (
        <DeleteAction resetKey={String(installed)} onDelete={() => onDelete(modelId)} />
      ) : (
        <button type="button" aria-label={`Download ${localModelOptionLabel(modelId)}`} onClick={() => onDownload(modelId)} className={ICON_BUTTON}>
          <DownloadArrowIcon />
        </button>
      )}
    </span>
  );
}

export interface LocalProviderRowActionProps {
  /** The effective provider. */
  provider: string;
  current: LocalModelFacts;
  onDelete: (id: string) => void;
  onDownload: (id: string) => void;
  /** Closes the provider list. */
  close: () => void;
}

/** On the provider list's "Local" row, for a model the tab manages: download it, or delete it after a question. */
export function LocalProviderRowAction({ provider, current, onDelete, onDownload, close }: LocalProviderRowActionProps) {
  if (!current.managed) return null;
  if (provider === "local" && current.installed) return null;
  return (
    <span data-slot="local-provider-row-action" className={cn("inline-flex", REVEAL)}>
      {current.installed ? (
        <DeleteAction resetKey={`${provider}:${current.installed}`} onDelete={() => onDelete(current.id)} />
      ) : (
        <button
          type="button"
          aria-label="Download local model"
          onClick={() => {
            close();
            onDownload(current.id);
          }}
          className={ICON_BUTTON}
        >
          <DownloadArrowIcon />
        </button>
      )}
    </span>
  );
}

// ---- the dropdown ----

function MakerMark() {
  return (
    <Tooltip content={MAKER_MARK_HOVER_TEXT} side="auto">
      <span className="inline-flex size-[18px] shrink-0 items-center justify-center overflow-hidden rounded-[5px] bg-(--surface-raised)">
        <img src={APP_LOGO_URL} alt="" className="size-[14px]" draggable={false} />
      </span>
    </Tooltip>
  );
}

function OptionTrail({ option }: { option: LocalModelOption }) {
  if (option.candidate) {
    return (
      <span data-slot="candidate-lines" className="ml-auto flex flex-col items-end text-[10.5px] leading-tight font-normal text-steel">
        {option.candidateLines?.map((line) => (
          <span key={line}>{line}</span>
        ))}
      </span>
    );
  }
  return (
    <span className="inline-flex items-center gap-1.5 text-steel">
      {option.installed ? (
        <span className="inline-flex text-mint" data-slot="installed-mark">
          <TickIcon size={13} />
        </span>
      ) : (
        <span className="inline-flex" data-slot="download-mark">
          <DownloadArrowIcon size={13} />
        </span>
      )}
      {option.marginal && (
        <span data-slot="slow-mark" className="inline-flex items-center">
          <span aria-hidden="true" className="size-1.5 rounded-full bg-caution" />
          <span className="sr-only">Runs slowly here</span>
        </span>
      )}
      {option.hoverText && (
        <Tooltip content={option.hoverText} side="auto" width={260}>
          <span className="inline-flex" aria-hidden="true">
            <InfoIcon />
          </span>
        </Tooltip>
      )}
    </span>
  );
}

export interface LocalModelDropdownProps {
  options: LocalModelOption[];
  value: string;
  onChoose: (id: string) => void;
  onDelete: (id: string) => void;
  onDownload: (id: string) => void;
}

export function LocalModelDropdown({ options, value, onChoose, onDelete, onDownload }: LocalModelDropdownProps) {
  const labelId = useId();
  const byId = new Map(options.map((o) => [o.id, o]));
  const items: Array<SelectOption<string>> = options.map((o) => ({
    value: o.id,
    label: o.label,
    badge: o.badge,
    description: o.description,
    disabled: o.disabled,
    dividerBefore: o.dividerBefore,
    leadingAdornment: o.candidate ? undefined : o.maker ? <MakerMark /> : <span aria-hidden="true" className="inline-block w-[18px] shrink-0" />,
    adornment: <OptionTrail option={o} />,
  }));
  return (
    <div>
      <FieldLabel>Model</FieldLabel>
      <span id={labelId} hidden>
        Local model
      </span>
      <SelectDropdown
        value={value}
        options={items}
        onChange={onChoose}
        ariaLabel="Local model"
        triggerClassName="w-full"
        triggerBorderColor={VISIBLE_EDGE}
        optionActionsFocusable
        renderOptionAction={(option) => {
          const o = byId.get(option.value);
          if (!o || !o.rowAction) return null;
          return <LocalModelRowAction installed={o.installed} modelId={o.id} onDelete={onDelete} onDownload={onDownload} />;
        }}
      />
    </div>
  );
}

// ---- the lines ----

export interface LocalLinesProps {
  current: LocalModelFacts;
  onDownload: () => void;
  onRecheck: () => void;
}

export function LocalLines({ current, onDownload, onRecheck }: LocalLinesProps) {
  const lines: ReactNode[] = [];
  if (current.candidate) {
    lines.push(
      <p key="candidate" className="text-[12px] text-steel">
        {current.installed ? "Development candidate · Artifact available" : "Artifact unavailable in the candidate model directory."}
      </p>,
    );
  } else if (current.downloading) {
    lines.push(
      <p key="downloading" className="text-[12px] text-steel">
        Downloading…
      </p>,
    );
  } else if (!current.installed) {
    lines.push(
      <button key="download" type="button" onClick={onDownload} className={cn(LINK_BUTTON_CLASSES, "text-left")}>
        {`Download to use it · ${formatDownloadSize(current.entry.disk_mb)}`}
      </button>,
    );
  }
  if (current.verdict === "marginal") {
    lines.push(
      <p key="slow" className="text-[12px] text-caution-deep">
        This model ran slowly in the speed check.
      </p>,
    );
  }
  if (!current.candidate) {
    lines.push(
      <button key="recheck" type="button" onClick={onRecheck} className={cn(LINK_BUTTON_CLASSES, "text-left")}>
        Run the speed check again
      </button>,
    );
  }
  return (
    <div data-slot="local-lines" className="mt-2 flex flex-col items-start gap-1">
      {lines}
    </div>
  );
}
