// The dictation language picker: a search field over the 39 languages, the
// primary ones first. Arrow keys move the highlight, Enter or a click picks,
// Escape or a click beside the panel closes it.
import { useEffect, useId, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { FocusTrap } from "focus-trap-react";
import { AnimatePresence, motion } from "motion/react";
import { SearchIcon, cn, usePrefersReducedMotion } from "../../../ui";
import { initialHighlight, languagePickerRows, moveHighlight, selectableRows } from "./language-picker";

export interface LanguagePickerProps {
  open: boolean;
  /** The current dictation language. */
  selectedCode: string | null | undefined;
  onSelect: (code: string) => void;
  onClose: () => void;
}

/** The picker lies above the settings window's dialogs but below the model download dialog. */
const PICKER_Z_INDEX = 850;
const SCROLL_TO_SELECTED_MS = 280;

export function LanguagePicker(props: LanguagePickerProps) {
  return <AnimatePresence>{props.open && <PickerBody key="language-picker" {...props} />}</AnimatePresence>;
}

function PickerBody({ selectedCode, onSelect, onClose }: LanguagePickerProps) {
  const reduced = usePrefersReducedMotion();
  const listId = useId();
  const captionId = useId();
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

  const pick = (code: string) => {
    onSelect(code);
    onClose();
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      onClose();
    } else if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      setHighlight((i) => moveHighlight(i, e.key === "ArrowDown" ? 1 : -1, choices.length));
    } else if (e.key === "Enter") {
      e.preventDefault();
      if (highlighted) pick(highlighted.code);
    }
  };

  const fade = reduced ? { duration: 0 } : { duration: 0.18 };
  const rise = reduced ? { duration: 0 } : { duration: 0.22, ease: [0.2, 0, 0, 1] as const };
  let optionIndex = -1;

  return (
    <FocusTrap
      focusTrapOptions={{
        initialFocus: false,
        fallbackFocus: () => searchRef.current ?? document.body,
        escapeDeactivates: false,
        clickOutsideDeactivates: false,
        allowOutsideClick: true,
        returnFocusOnDeactivate: true,
      }}
    >
      <motion.div
        className="fixed inset-0 flex items-center justify-center"
        style={{ zIndex: PICKER_Z_INDEX }}
        initial={{ opacity: 0 }}
        animate={{ opacity: 1 }}
        exit={{ opacity: 0 }}
        transition={fade}
        onKeyDown={onKeyDown}
      >
        <div
          aria-hidden="true"
          data-testid="language-picker-backdrop"
          className="absolute inset-0 backdrop-blur-sm"
          style={{ background: "var(--backdrop-soft)" }}
          onClick={onClose}
        />
        <motion.div
          role="dialog"
          aria-modal="true"
          aria-labelledby={captionId}
          data-testid="language-picker"
          className="relative flex w-[400px] max-w-[calc(100%-40px)] flex-col overflow-hidden rounded-(--radius-card) border border-(--border-emphasis) bg-(--surface-modal) text-slate shadow-glass"
          style={{ maxHeight: "min(460px, 80vh)" }}
          initial={reduced ? { opacity: 0 } : { opacity: 0, y: 6, scale: 0.96 }}
          animate={{ opacity: 1, y: 0, scale: 1 }}
          exit={reduced ? { opacity: 0 } : { opacity: 0, y: 6, scale: 0.96 }}
          transition={rise}
        >
          <div className="px-5 pt-5 pb-3">
            <p id={captionId} className="font-display text-[11px] font-semibold tracking-[0.12em] text-steel uppercase">
              Pick a language
            </p>
            <label className="frost-field-group mt-3 flex items-center gap-2 rounded-(--radius-input) border border-(--border-hairline) bg-(--surface-control) px-3 py-2 text-steel">
              <SearchIcon />
              <input
                ref={searchRef}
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
                    isHighlighted && "bg-(--surface-hover)",
                    isSelected ? "font-medium text-slate" : "text-steel",
                  )}
                >
                  <span>{row.label}</span>
                  {isSelected && <span aria-hidden="true" className="size-1.5 rounded-full bg-frost shadow-frost-glow" />}
                </div>
              );
            })}
          </div>
        </motion.div>
      </motion.div>
    </FocusTrap>
  );
}
