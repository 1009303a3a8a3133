// One entry of the Dictionary tab: its type badge, the word (and for a
// replacement the word it becomes), and its edit and remove buttons, shown
// on hover or focus and always while the row is in edit.
import { useEffect, useRef, useState, type KeyboardEvent, type Ref } from "react";
import { motion } from "motion/react";
import { CrossIcon, Tooltip, cn, useKitTransition } from "../../../../ui";
import { DICTIONARY_FIELD } from "./DictionaryAddRow";
import { ArrowIcon, CheckIcon, MinusIcon, PencilIcon } from "./dictionary-icons";
import type { DictionaryEntry } from "./dictionary-model";

export interface DictionaryEntryRowProps {
  entry: DictionaryEntry;
  editing: boolean;
  onStartEdit: () => void;
  onCancelEdit: () => void;
  /** False when the edit was refused; the row then stays in edit. */
  onSaveEdit: (word: string, replacement: string) => boolean;
  onRemove: () => void;
  /** The edit has just ended from this row's place: "Edit entry" takes the focus. */
  takeFocus?: boolean;
  onFocusTaken?: () => void;
  removeRef?: Ref<HTMLButtonElement>;
}

/** The row's accessible name, with the words in straight double quotes. */
export function entryLabel(entry: DictionaryEntry): string {
  return entry.type === "filter"
    ? `Filter out "${entry.word}"`
    : `Replace "${entry.word}" with "${entry.replacement}"`;
}

const ROW_BUTTON =
  "inline-flex size-7 items-center justify-center rounded-full text-steel transition-[background,color] duration-150 hover:bg-(--surface-hover) hover:text-slate focus-visible:outline-2 focus-visible:outline-frost";

export function DictionaryEntryRow({
  entry,
  editing,
  onStartEdit,
  onCancelEdit,
  onSaveEdit,
  onRemove,
  takeFocus = false,
  onFocusTaken,
  removeRef,
}: DictionaryEntryRowProps) {
  const isFilter = entry.type === "filter";
  const replacementText = entry.type === "replace" ? entry.replacement : "";
  const [word, setWord] = useState(entry.word);
  const [replacement, setReplacement] = useState(replacementText);
  const [refused, setRefused] = useState(false);
  const wordRef = useRef<HTMLInputElement | null>(null);
  // "Save edit" while editing, "Edit entry" otherwise: one button
  const editButtonRef = useRef<HTMLButtonElement | null>(null);
  const transition = useKitTransition({ duration: 0.25, ease: [0.2, 0, 0, 1] });

  // Each edit starts from the stored values, the word field focused.
  useEffect(() => {
    if (!editing) return;
    setWord(entry.word);
    setReplacement(replacementText);
    setRefused(false);
    wordRef.current?.focus();
  }, [editing, entry.word, replacementText]);

  useEffect(() => {
    if (!takeFocus || editing) return;
    editButtonRef.current?.focus();
    onFocusTaken?.();
  }, [takeFocus, editing, onFocusTaken]);

  const save = () => {
    const valid = word.trim() !== "" && (isFilter || replacement.trim() !== "");
    if (!valid) return;
    setRefused(!onSaveEdit(word, replacement));
  };
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.nativeEvent.isComposing) return;
    if (e.key === "Enter") {
      e.preventDefault();
      save();
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      onCancelEdit();
    }
  };

  return (
    <motion.li
      aria-label={entryLabel(entry)}
      data-entry-type={entry.type}
      data-editing={editing || undefined}
      className="group overflow-hidden"
      initial={{ height: 0, opacity: 0 }}
      animate={{ height: "auto", opacity: 1 }}
      exit={{ height: 0, opacity: 0 }}
      transition={transition}
    >
      <div className="flex min-h-12 items-center gap-3 rounded-(--radius-row) border border-(--border-hairline) bg-(--surface-control) px-3.5 py-2">
        <Tooltip content={isFilter ? "FILTER" : "REPLACE"} side="bottom-left">
          <span
            aria-hidden="true"
            data-slot="entry-badge"
            className={cn(
              "inline-flex size-6 shrink-0 items-center justify-center rounded-full",
              isFilter ? "bg-rose/14 text-rose" : "bg-gold/16 text-gold-deep",
            )}
          >
            {isFilter ? <MinusIcon size={12} /> : <ArrowIcon size={12} />}
          </span>
        </Tooltip>

        {editing ? (
          <div className="flex min-w-0 flex-1 items-center gap-2">
            <input
              ref={wordRef}
              type="text"
              value={word}
              aria-label="Edit word"
              aria-invalid={refused || word.trim() === "" || undefined}
              autoComplete="off"
              spellCheck={false}
              onChange={(e) => {
                setWord(e.target.value);
                setRefused(false);
              }}
              onKeyDown={onKeyDown}
              className={cn(DICTIONARY_FIELD, "flex-1 py-1.5")}
            />
            {!isFilter && (
              <>
                <ArrowIcon size={13} className="shrink-0 text-gold-deep" />
                <input
                  type="text"
                  value={replacement}
                  aria-label="Edit replacement"
                  aria-invalid={replacement.trim() === "" || undefined}
                  autoComplete="off"
                  spellCheck={false}
                  onChange={(e) => setReplacement(e.target.value)}
                  onKeyDown={onKeyDown}
                  className={cn(DICTIONARY_FIELD, "flex-1 py-1.5")}
                />
              </>
            )}
          </div>
        ) : (
          <div className="flex min-w-0 flex-1 items-center gap-2 text-[13.5px]">
            <span className="min-w-0 truncate font-semibold text-slate">{entry.word}</span>
            {!isFilter && (
              <>
                <ArrowIcon size={13} className="shrink-0 text-gold-deep" />
                <span className="min-w-0 truncate text-slate">{replacementText}</span>
              </>
            )}
          </div>
        )}

        <div
          className={cn(
            "flex shrink-0 items-center gap-0.5 transition-opacity duration-150",
            editing ? "opacity-100" : "opacity-0 group-focus-within:opacity-100 group-hover:opacity-100",
          )}
        >
          {editing ? (
            <>
              <button ref={editButtonRef} type="button" aria-label="Save edit" className={ROW_BUTTON} onClick={save}>
                <CheckIcon size={14} />
              </button>
              <button type="button" aria-label="Cancel edit" className={ROW_BUTTON} onClick={onCancelEdit}>
                <CrossIcon size={13} />
              </button>
            </>
          ) : (
            <>
              <button ref={editButtonRef} type="button" aria-label="Edit entry" className={ROW_BUTTON} onClick={onStartEdit}>
                <PencilIcon size={13} />
              </button>
              <button ref={removeRef} type="button" aria-label="Remove entry" className={cn(ROW_BUTTON, "hover:text-rose")} onClick={onRemove}>
                <CrossIcon size={13} />
              </button>
            </>
          )}
        </div>
      </div>
    </motion.li>
  );
}
