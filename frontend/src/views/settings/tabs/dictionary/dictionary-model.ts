// The Dictionary tab's rules over the two word lists of the engine's
// settings: filter words (left out of transcripts) and replacements (one
// word swapped for another). Replacements are handled as an ordered list of
// pairs and turned back into an object only for the patch, with
// Object.fromEntries: a word is never used as a key of a plain object we
// assign into, so words such as "__proto__" or "constructor" are ordinary
// entries. (Objects list integer-like keys, such as "42", first whatever
// their insertion order; the engine's object holds them the same way.)
import type { EngineConfig } from "../../../../foundation/api";

export type ReplacementPair = readonly [word: string, replacement: string];

export type DictionaryEntry =
  | { type: "replace"; word: string; replacement: string }
  | { type: "filter"; word: string };

/** Written on a fresh install's first showing of the tab. */
export const FILLER_WORD_PREFILL: readonly string[] = Object.freeze(["um", "er", "uh"]);

/** The filter words as stored (strings only). */
export function filtersOf(config: EngineConfig): string[] {
  const list = config.word_filters;
  return Array.isArray(list) ? list.filter((w): w is string => typeof w === "string") : [];
}

/** The replacement pairs in the stored object's order (own members with text values only). */
export function replacementsOf(config: EngineConfig): ReplacementPair[] {
  const map = config.word_replacements;
  if (typeof map !== "object" || map === null || Array.isArray(map)) return [];
  return Object.entries(map as Record<string, unknown>)
    .filter((pair): pair is [string, string] => typeof pair[1] === "string")
    .map(([word, replacement]) => [word, replacement] as const);
}

export function replacementsPatch(pairs: readonly ReplacementPair[]): EngineConfig {
  return { word_replacements: Object.fromEntries(pairs) };
}

/** Replacements first (in object order), then filters (in list order). */
export function entriesOf(filters: readonly string[], pairs: readonly ReplacementPair[]): DictionaryEntry[] {
  return [
    ...pairs.map(([word, replacement]): DictionaryEntry => ({ type: "replace", word, replacement })),
    ...filters.map((word): DictionaryEntry => ({ type: "filter", word })),
  ];
}

/** An entry's identity: its type with its word (and replacement), used as the row's key. */
export function entryKey(entry: DictionaryEntry): string {
  return JSON.stringify(entry.type === "replace" ? [entry.type, entry.word, entry.replacement] : [entry.type, entry.word]);
}

/** A new filter word, lower-cased, at the front; null when it is empty or already listed. */
export function addFilter(filters: readonly string[], word: string): string[] | null {
  const w = word.trim().toLowerCase();
  if (w === "" || filters.includes(w)) return null;
  return [w, ...filters];
}

/** The pair word → replacement at the front, any older pair of that word dropped; null without both texts. */
export function addReplacement(pairs: readonly ReplacementPair[], word: string, replacement: string): ReplacementPair[] | null {
  const w = word.trim().toLowerCase();
  const r = replacement.trim();
  if (w === "" || r === "") return null;
  return [[w, r], ...pairs.filter(([key]) => key !== w)];
}

export function removeFilter(filters: readonly string[], word: string): string[] {
  return filters.filter((w) => w !== word);
}

export function removeReplacement(pairs: readonly ReplacementPair[], word: string): ReplacementPair[] {
  return pairs.filter(([key]) => key !== word);
}

/**
 * Every occurrence of `from` becomes the new word, lower-cased, in place.
 * Null (the edit is refused and stays open) when the new word is empty or
 * is another filter that is already listed.
 */
export function editFilter(filters: readonly string[], from: string, to: string): string[] | null {
  const w = to.trim().toLowerCase();
  if (w === "") return null;
  if (w !== from && filters.includes(w)) return null;
  return filters.map((x) => (x === from ? w : x));
}

/**
 * The pair of `from` becomes the new word with the new replacement, in its
 * place. Null (refused) when either text is empty or the new word already
 * has a pair of its own.
 */
export function editReplacement(
  pairs: readonly ReplacementPair[],
  from: string,
  to: string,
  replacement: string,
): ReplacementPair[] | null {
  const w = to.trim().toLowerCase();
  const r = replacement.trim();
  if (w === "" || r === "") return null;
  if (w !== from && pairs.some(([key]) => key === w)) return null;
  return pairs.map((pair) => (pair[0] === from ? ([w, r] as const) : pair));
}

/** A fresh install (onboarding not finished, all three lists empty) gets the filler words. */
export function needsFillerPrefill(config: EngineConfig): boolean {
  const empty = (v: unknown) =>
    v === undefined ||
    v === null ||
    (Array.isArray(v) ? v.length === 0 : typeof v === "object" && Object.keys(v as object).length === 0);
  return config.setup_completed === false && empty(config.word_boosts) && empty(config.word_filters) && empty(config.word_replacements);
}
