// The Dictionary tab: the person's filter words and replacements, read from
// the engine's settings and written back as whole new lists through the
// root's store. On a fresh install it starts the filter list with three
// filler words.
import { useEffect, useMemo, useRef, useState } from "react";
import { AnimatePresence } from "motion/react";
import type { EngineConfig } from "../../../../foundation/api";
import type { ConfigChange } from "../../tab-props";
import { useFocusAfterRemoval } from "../../../../ui";
import { DictionaryAddRow } from "./DictionaryAddRow";
import { DictionaryEntryRow } from "./DictionaryEntryRow";
import {
  FILLER_WORD_PREFILL,
  addFilter,
  addReplacement,
  editFilter,
  editReplacement,
  entriesOf,
  entryKey,
  filtersOf,
  needsFillerPrefill,
  removeFilter,
  removeReplacement,
  replacementsOf,
  replacementsPatch,
  type DictionaryEntry,
} from "./dictionary-model";

export interface DictionaryTabProps {
  config: EngineConfig;
  onConfigChange: ConfigChange;
}

export function DictionaryTab({ config, onConfigChange }: DictionaryTabProps) {
  const filters = useMemo(() => filtersOf(config), [config]);
  const pairs = useMemo(() => replacementsOf(config), [config]);
  const entries = useMemo(() => entriesOf(filters, pairs), [filters, pairs]);
  const [editing, setEditing] = useState<string | null>(null);
  // An edit ended from its row (saved or cancelled): that row's place in the
  // list, whose "Edit entry" takes the focus the edit's fields had. A saved
  // entry keeps its place but is a new row.
  const [focusRowAt, setFocusRowAt] = useState<number | null>(null);
  // an entry removed from its row: the focus goes to the row in its place, or to the word field once none is left
  const wordRef = useRef<HTMLInputElement | null>(null);
  const removals = useFocusAfterRemoval(entries.length, () => wordRef.current);
  const prefilled = useRef(false);

  // Once per showing, on the first render's settings.
  useEffect(() => {
    if (prefilled.current) return;
    prefilled.current = true;
    if (!needsFillerPrefill(config)) return;
    console.log("[Dictionary] filler filters prefilled reason=fresh_install");
    onConfigChange({ word_filters: [...FILLER_WORD_PREFILL] });
    // the first render's settings decide; later changes do not
  }, []);

  // An edit ends when its entry is gone (removed here or changed elsewhere).
  const editingEntry = editing === null ? undefined : entries.find((e) => entryKey(e) === editing);
  useEffect(() => {
    if (editing !== null && editingEntry === undefined) setEditing(null);
  }, [editing, editingEntry]);

  const add = (word: string, replacement: string | null) => {
    setEditing(null);
    setFocusRowAt(null);
    if (replacement === null) {
      const next = addFilter(filters, word);
      if (next) onConfigChange({ word_filters: next });
    } else {
      const next = addReplacement(pairs, word, replacement);
      if (next) onConfigChange(replacementsPatch(next));
    }
  };

  const remove = (entry: DictionaryEntry) => {
    setFocusRowAt(null);
    if (editing === entryKey(entry)) setEditing(null);
    if (entry.type === "filter") onConfigChange({ word_filters: removeFilter(filters, entry.word) });
    else onConfigChange(replacementsPatch(removeReplacement(pairs, entry.word)));
  };

  /** False when the edit is refused (it then stays open). */
  const saveEdit = (entry: DictionaryEntry, index: number, word: string, replacement: string): boolean => {
    if (entry.type === "filter") {
      const next = editFilter(filters, entry.word, word);
      if (!next) return false;
      onConfigChange({ word_filters: next });
    } else {
      const next = editReplacement(pairs, entry.word, word, replacement);
      if (!next) return false;
      onConfigChange(replacementsPatch(next));
    }
    setEditing(null);
    setFocusRowAt(index);
    return true;
  };

  const empty = entries.length === 0;
  return (
    <div data-tab-content="dictionary" className="px-8 pt-1 pb-10">
      <h1 className="font-display text-[26px] font-light text-slate">Dictionary</h1>
      <p className="mt-1 max-w-[520px] text-[13px] leading-relaxed text-steel">
        {empty
          ? "Teach Talvenquirrel your vocabulary. Filter out words to ignore, or swap one word for another."
          : "Filter out words to ignore, or swap one word for another."}
      </p>
      <div className="mt-5">
        <DictionaryAddRow onAdd={add} wordRef={wordRef} />
      </div>
      {!empty && (
        <ul aria-label="Dictionary entries" className="mt-4 flex flex-col gap-1.5">
          <AnimatePresence initial={false}>
            {entries.map((entry, index) => {
              const key = entryKey(entry);
              return (
                <DictionaryEntryRow
                  key={key}
                  entry={entry}
                  editing={editing === key}
                  onStartEdit={() => setEditing(key)}
                  onCancelEdit={() => {
                    setEditing(null);
                    setFocusRowAt(index);
                  }}
                  onSaveEdit={(word, replacement) => saveEdit(entry, index, word, replacement)}
                  takeFocus={focusRowAt === index && editing === null}
                  onFocusTaken={() => setFocusRowAt(null)}
                  onRemove={() => {
                    removals.removing(index);
                    remove(entry);
                  }}
                  removeRef={removals.itemRef(index)}
                />
              );
            })}
          </AnimatePresence>
        </ul>
      )}
    </div>
  );
}
