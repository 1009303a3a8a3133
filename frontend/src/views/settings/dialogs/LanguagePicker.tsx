// The dictation language picker: a search field over the 39 languages, the
// primary ones first. Arrow keys move the highlight, Enter or a click picks,
// Escape or a click beside the panel closes it.
import { useEffect, useId, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { ModalDialog, SearchIcon, cn } from "../../../ui";
import { initialHighlight, languagePickerRows, moveHighlight, selectableRows } from "./language-picker";

export interface LanguagePickerProps {
  open: boolean;
  /** The current dictation language. */
  selectedCode: string | null | undefined;
  onSelect: (code: string) => void;
  onClose: () => void;
}

const SCROLL_TO_SELECTED_MS = 280;

/** The picker lies above the settings window's dialogs but below the model download dialog. */
export function LanguagePicker(props: LanguagePickerProps) {
  const captionId = useId();
  return (
    <ModalDialog
      open={props.open}
      onDismiss={props.onClose}
      labelledBy={captionId}
      width={400}
      backdrop="soft"
      layer="picker"
      entrance="rise"
      fadeSeconds={0.18}
      padded={false}
      className="flex flex-col overflow-hidden"
      style={{ maxHeight: "min(460px, 80vh)" }}
      testId="language-picker"
    >
      <PickerBody {...props} captionId={captionId} />
    </ModalDialog>
  );
}

function PickerBody({ selectedCode, onSelect, onClose, captionId }: LanguagePickerProps & { captionId: string }) {
  const listId = useId();
  const [search, setSearch] = useState("");
  const [highlight, setHighlight] = useState(() => initialHighlight(selectedCode));
  const searchRef = useRef<HTMLInputElement | null>(null);
  const listRef = useRef<HTMLDivElement | null>(null);
  const rows = useMemo(() => languagePickerRows(search), [search]);
  const choices = useMemo(() => selectableRows(rows), [rows]);
  const highlighted = choices[highlight];

  // A new selected language while open starts over.
  const firstRender = useRef(true);
  useEffect(() => {
    if (firstRender.current) {
      firstRender.current = false;
      return;
    }
    setSearch("");
    setHighlight(initialHighlight(selectedCode));
  }, [selectedCode]);

  // The search field takes the focus on the next frame; a moment later the
  // highlighted row is scrolled to the middle of the list.
  useEffect(() => {
    const frame = requestAnimationFrame(() => searchRef.current?.focus());
    const timer = setTimeout(() => {
      const list = listRef.current;
      const row = list?.querySelector<HTMLElement>('[data-highlighted="true"]');
      if (list && row) list.scrollTop = row.offsetTop - list.clientHeight / 2 + row.offsetHeight / 2;
    }, SCROLL_TO_SELECTED_MS);
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [selectedCode]);

  useLayoutEffect(() => {
    const row = listRef.current?.querySelector<HTMLElement>('[data-highlighted="true"]');
    row?.scrollIntoView?.({ block: "nearest" });
  }, [highlight, rows]);

  let optionIndex = -1;

  const pick = (code: string) => {
    onSelect(code);
    onClose();
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      setHighlight((i) => moveHighlight(i, e.key === "ArrowDown" ? 1 : -1, choices.length));
    } else if (e.key === "Enter") {
      e.preventDefault();
      if (highlighted) pick(highlighted.code);
    }
  };

  return (
    <div className="flex min-h-0 flex-1 flex-col" onKeyDown={onKeyDown}>
      <div className="px-5 pt-5 pb-3">
        <p id={captionId} className="font-display text-[11px] font-semibold tracking-[0.12em] text-steel uppercase">
          Pick a language
        </p>
        <label className="frost-field-group mt-3 flex items-center gap-2 rounded-(--radius-input) border border-(--border-hairline) bg-(--surface-control) px-3 py-2 text-steel">
          <SearchIcon />
          <input
            ref={searchRef}
            data-autofocus
            type="text"
            role="combobox"
            aria-expanded="true"
            aria-controls={listId}
            aria-activedescendant={highlighted ? `${listId}-${highlighted.code}` : undefined}
            aria-label="Search languages"
            placeholder="Search languages…"
            autoComplete="off"
            spellCheck={false}
            value={search}
            onChange={(e) => {
              setSearch(e.target.value);
              setHighlight(0);
            }}
            className="w-full bg-transparent text-[13.5px] text-slate outline-none placeholder:text-steel/70"
          />
        </label>
      </div>
      <div
        ref={listRef}
        id={listId}
        role="listbox"
        aria-label="Dictation languages"
        className="relative min-h-0 flex-1 overflow-y-auto px-2 pb-3"
      >
        {choices.length === 0 && <p className="px-3 py-6 text-center text-[13px] text-steel">No matches.</p>}
        {rows.map((row) => {
          if (row.kind === "header") {
            return (
              <div
                key="header"
                role="presentation"
                className="mt-2 mb-1 border-t border-(--divider) px-3 pt-3 font-display text-[10px] font-semibold tracking-[0.12em] text-steel uppercase"
              >
                {row.label}
              </div>
            );
          }
          optionIndex += 1;
          const index = optionIndex;
          const isHighlighted = index === highlight;
          const isSelected = row.code === selectedCode;
          return (
            <div
              key={row.code}
              id={`${listId}-${row.code}`}
              role="option"
              aria-selected={isSelected}
              data-highlighted={isHighlighted}
              onPointerMove={() => setHighlight(index)}
              onClick={() => pick(row.code)}
              className={cn(
                "flex cursor-pointer items-center justify-between rounded-[10px] px-3 py-2 text-[13.5px]",
                // the hover surface alone hardly shows on the light card: an outline in the focus ring's deeper shade marks the row
                isHighlighted && "bg-(--surface-hover) outline-2 -outline-offset-2! outline-frost-deep!",
                isSelected ? "font-medium text-slate" : "text-steel",
              )}
            >
              <span>{row.label}</span>
              {isSelected && <span aria-hidden="true" className="size-1.5 rounded-full bg-frost shadow-frost-glow" />}
            </div>
          );
        })}
      </div>
    </div>
  );
}
