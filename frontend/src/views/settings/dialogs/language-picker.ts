// The rows of the language picker: without a search the primary languages,
// a header and all others by label; with a search every language whose label
// contains it, by label.

import { DICTATION_LANGUAGES, PRIMARY_LANGUAGES, type DictationLanguage } from "../speech/catalogue";

export type PickerRow = { kind: "header"; label: string } | { kind: "language"; code: string; label: string };

export const ALL_LANGUAGES_HEADER = "All languages";

const byLabel = (a: DictationLanguage, b: DictationLanguage) => a.label.localeCompare(b.label);

export function languagePickerRows(search: string): PickerRow[] {
  const query = search.trim().toLowerCase();
  const row = (l: DictationLanguage): PickerRow => ({ kind: "language", code: l.code, label: l.label });
  if (query === "") {
    const primary = new Set(PRIMARY_LANGUAGES.map((l) => l.code));
    const others = DICTATION_LANGUAGES.filter((l) => !primary.has(l.code)).sort(byLabel);
    return [...PRIMARY_LANGUAGES.map(row), { kind: "header", label: ALL_LANGUAGES_HEADER }, ...others.map(row)];
  }
  return DICTATION_LANGUAGES.filter((l) => l.label.toLowerCase().includes(query)).sort(byLabel).map(row);
}

/** The selectable rows (the navigation list), in display order. */
export function selectableRows(rows: PickerRow[]): Array<Extract<PickerRow, { kind: "language" }>> {
  return rows.filter((r): r is Extract<PickerRow, { kind: "language" }> => r.kind === "language");
}

/** Where the highlight starts: the selected language in the unsearched order, else the first row. */
export function initialHighlight(selectedCode: unknown): number {
  const index = selectableRows(languagePickerRows("")).findIndex((r) => r.code === selectedCode);
  return index < 0 ? 0 : index;
}

/** One step up or down, stopping at the ends. */
export function moveHighlight(index: number, delta: 1 | -1, count: number): number {
  if (count <= 0) return 0;
  return Math.min(count - 1, Math.max(0, index + delta));
}
