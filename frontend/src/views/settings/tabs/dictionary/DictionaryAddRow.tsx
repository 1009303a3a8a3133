// The Dictionary tab's add row: a word, added as a filter, or with a
// replacement once the replacement field is open. Enter adds (a replacement
// while its field is open, else a filter); Escape closes the replacement
// field, or clears the word when it is closed. The replacement field leaves
// the page when it closes: the focus it had goes to the word field.
import { useEffect, useRef, useState, type KeyboardEvent, type RefObject } from "react";
import { motion } from "motion/react";
import { cn, useKitTransition } from "../../../../ui";
import { ArrowIcon, CheckIcon, MinusIcon } from "./dictionary-icons";

export const DICTIONARY_FIELD =
  "min-w-0 rounded-(--radius-input) border border-(--border-hairline) bg-(--surface-control) px-3.5 py-2.5 text-[13px] text-slate outline-none transition-[border-color,box-shadow] duration-150 placeholder:text-steel/70 focus:border-frost focus:shadow-[0_0_0_3px_var(--halo-frost)] aria-invalid:border-rose/80";

const ADD_BUTTON =
  "inline-flex shrink-0 items-center justify-center gap-1.5 rounded-(--radius-input) border px-4 py-2.5 text-[13px] font-semibold transition-[background,border-color,opacity] duration-150 disabled:cursor-not-allowed disabled:opacity-45";

export interface DictionaryAddRowProps {
  /** The trimmed word, and the trimmed replacement or null for a filter. */
  onAdd: (word: string, replacement: string | null) => void;
  /** The word field, for the tab to give the focus to. */
  wordRef?: RefObject<HTMLInputElement | null>;
}

export function DictionaryAddRow({ onAdd, wordRef: givenWordRef }: DictionaryAddRowProps) {
  const [word, setWord] = useState("");
  const [replacement, setReplacement] = useState("");
  const [replacing, setReplacing] = useState(false);
  const ownWordRef = useRef<HTMLInputElement | null>(null);
  const wordRef = givenWordRef ?? ownWordRef;
  const replacementRef = useRef<HTMLInputElement | null>(null);
  const grow = useKitTransition({ type: "spring", stiffness: 400, damping: 34 });

  useEffect(() => {
    if (replacing) replacementRef.current?.focus();
  }, [replacing]);

  const w = word.trim();
  const r = replacement.trim();
  const canFilter = w !== "";
  const canSave = w !== "" && r !== "";

  const closeReplacement = () => {
    if (replacementRef.current !== null && replacementRef.current === document.activeElement) wordRef.current?.focus();
    setReplacing(false);
  };
  const done = () => {
    setWord("");
    setReplacement("");
    closeReplacement();
  };
  const addFilter = () => {
    if (!canFilter) return;
    onAdd(w, null);
    done();
  };
  const addReplacement = () => {
    if (!canSave) return;
    onAdd(w, r);
    done();
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.nativeEvent.isComposing) return;
    if (e.key === "Enter") {
      e.preventDefault();
      if (replacing) addReplacement();
      else addFilter();
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      if (replacing) closeReplacement();
      else setWord("");
    }
  };

  return (
    <div data-slot="dictionary-add-row" className="flex items-center gap-2">
      <input
        ref={wordRef}
        type="text"
        value={word}
        placeholder="Add a word..."
        aria-label="Dictionary entry word"
        autoComplete="off"
        spellCheck={false}
        onChange={(e) => setWord(e.target.value)}
        onKeyDown={onKeyDown}
        className={cn(DICTIONARY_FIELD, "flex-1")}
      />
      {replacing && (
        <>
          <ArrowIcon size={14} className="shrink-0 text-gold-deep" />
          <motion.input
            ref={replacementRef}
            type="text"
            value={replacement}
            placeholder="Replace with"
            aria-label="Replacement word"
            autoComplete="off"
            spellCheck={false}
            onChange={(e) => setReplacement(e.target.value)}
            onKeyDown={onKeyDown}
            className={DICTIONARY_FIELD}
            initial={{ width: 0, opacity: 0 }}
            animate={{ width: "40%", opacity: 1 }}
            transition={grow}
          />
        </>
      )}
      {!replacing && (
        <button
          type="button"
          disabled={!canFilter}
          onClick={addFilter}
          className={cn(ADD_BUTTON, "border-rose/40 bg-rose/8 text-rose enabled:hover:border-rose/65 enabled:hover:bg-rose/14")}
        >
          <MinusIcon size={13} />
          Filter
        </button>
      )}
      <button
        type="button"
        disabled={replacing && !canSave}
        onClick={() => (replacing ? addReplacement() : setReplacing(true))}
        className={cn(
          ADD_BUTTON,
          "border-gold/45 bg-gold/10 text-gold-deep enabled:hover:border-gold/70 enabled:hover:bg-gold/16",
        )}
      >
        {replacing ? <CheckIcon size={13} /> : <ArrowIcon size={13} />}
        {replacing ? "Save" : "Replace"}
      </button>
    </div>
  );
}
