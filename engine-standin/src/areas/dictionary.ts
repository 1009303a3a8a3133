// The dictionary's settings as the engine checks them when they are saved:
// filter words and replacement pairs of 1 to 64 characters, at most 5,000
// of each. A save that breaks a rule is refused whole.
import { badRequest } from "../http.js";

export const MAX_DICTIONARY_WORD_CHARS = 64;
export const MAX_DICTIONARY_ENTRIES = 5000;

const refused = () =>
  badRequest(
    "invalid_dictionary_entry",
    `dictionary words are 1 to ${MAX_DICTIONARY_WORD_CHARS} characters, at most ${MAX_DICTIONARY_ENTRIES} of each kind`,
  );

function isWord(v: unknown): boolean {
  if (typeof v !== "string") return false;
  const n = [...v.trim()].length;
  return n >= 1 && n <= MAX_DICTIONARY_WORD_CHARS;
}

/** Throws the engine's refusal when a settings patch holds dictionary lists that break the rules. */
export function checkDictionaryPatch(patch: Record<string, unknown>): void {
  if (Object.hasOwn(patch, "word_filters")) {
    const list = patch.word_filters;
    if (!Array.isArray(list) || list.length > MAX_DICTIONARY_ENTRIES || !list.every(isWord)) throw refused();
  }
  if (Object.hasOwn(patch, "word_replacements")) {
    const map = patch.word_replacements;
    if (typeof map !== "object" || map === null || Array.isArray(map)) throw refused();
    const pairs = Object.entries(map);
    if (pairs.length > MAX_DICTIONARY_ENTRIES || !pairs.every(([k, v]) => isWord(k) && isWord(v))) throw refused();
  }
}
