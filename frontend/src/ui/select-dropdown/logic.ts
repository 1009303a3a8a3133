// What the dropdown decides without a DOM: option groups, the search filter,
// the trigger's accessible name, keyboard moves, type-ahead and which side
// of the trigger the panel opens on.
import type { ReactNode } from "react";
import type { Tone } from "../tone-badge";

export interface OptionBadge {
  label: string;
  tone?: Tone;
}

export interface SelectOption<T> {
  value: T;
  label: string;
  description?: string;
  groupLabel?: string;
  disabled?: boolean;
  dividerBefore?: boolean;
  /** Read by screen readers with the option (a hidden text it points at). */
  accessibleDescription?: string;
  leadingAdornment?: ReactNode;
  adornment?: ReactNode;
  badge?: OptionBadge;
  badges?: OptionBadge[];
}

export interface OptionGroup<T> {
  /** The shared group label, or undefined for options without one. */
  label: string | undefined;
  items: Array<{ option: SelectOption<T>; index: number }>;
}

/**
 * Consecutive options that share a group label form one group; an option
 * whose label differs from its predecessor's starts a new group. Each item
 * keeps its index in the given list.
 */
export function groupOptionsByLabel<T>(options: ReadonlyArray<SelectOption<T>>): Array<OptionGroup<T>> {
  const groups: Array<OptionGroup<T>> = [];
  options.forEach((option, index) => {
    const last = groups.at(-1);
    if (last && index > 0 && options[index - 1]!.groupLabel === option.groupLabel) {
      last.items.push({ option, index });
    } else {
      groups.push({ label: option.groupLabel, items: [{ option, index }] });
    }
  });
  return groups;
}

const fold = (text: string) => text.toLocaleLowerCase();

/**
 * The options whose label, description, group label or value (as text)
 * contain the query, trimmed and lower-cased; every option for a blank query.
 */
export function filterOptions<T>(options: ReadonlyArray<SelectOption<T>>, query: string): Array<SelectOption<T>> {
  const q = fold(query.trim());
  if (!q) return [...options];
  return options.filter((o) =>
    [o.label, o.description, o.groupLabel, String(o.value)].some((field) => field !== undefined && fold(field).includes(q)),
  );
}

/** "<ariaLabel>: <shown label>", then ". <description>" when the selected option has one. */
export function triggerAccessibleName(ariaLabel: string | undefined, shown: string | undefined, description: string | undefined): string {
  let name = shown ? (ariaLabel ? `${ariaLabel}: ${shown}` : shown) : (ariaLabel ?? "");
  if (description) name += `. ${description}`;
  return name;
}

const enabled = <T>(o: SelectOption<T> | undefined) => o !== undefined && !o.disabled;

/** Index of the first (or last) enabled option, -1 without one. */
export function edgeEnabledIndex<T>(options: ReadonlyArray<SelectOption<T>>, edge: "first" | "last"): number {
  if (edge === "first") return options.findIndex((o) => !o.disabled);
  for (let i = options.length - 1; i >= 0; i--) if (!options[i]!.disabled) return i;
  return -1;
}

/**
 * The next (step 1) or previous (step -1) enabled option, wrapping around;
 * from no current option (-1) the first or the last enabled one.
 */
export function stepEnabledIndex<T>(options: ReadonlyArray<SelectOption<T>>, current: number, step: 1 | -1): number {
  const n = options.length;
  if (n === 0) return -1;
  if (current < 0 || current >= n) return edgeEnabledIndex(options, step === 1 ? "first" : "last");
  for (let k = 1; k <= n; k++) {
    const i = (((current + step * k) % n) + n) % n;
    if (enabled(options[i])) return i;
  }
  return -1;
}

/** The option that takes the focus when the panel opens without a search field. */
export function initialFocusIndex<T>(options: ReadonlyArray<SelectOption<T>>, value: T): number {
  const selected = options.findIndex((o) => o.value === value);
  if (selected >= 0 && !options[selected]!.disabled) return selected;
  return edgeEnabledIndex(options, "first");
}

export const TYPE_AHEAD_WINDOW_MS = 500;

export interface TypeAheadState {
  query: string;
  /** Time of the previous type-ahead key; null after a reset. */
  at: number | null;
}

export const TYPE_AHEAD_RESET: TypeAheadState = Object.freeze({ query: "", at: null });

/**
 * The query after one more key: restarted when more than 500 ms passed since
 * the previous key, else extended; a query of one repeated character shrinks
 * to that character, so repeating a letter cycles through its options.
 */
export function typeAheadStep(state: TypeAheadState, char: string, now: number): TypeAheadState {
  const fresh = state.at === null || now - state.at > TYPE_AHEAD_WINDOW_MS;
  let query = fresh ? char : state.query + char;
  const folded = fold(query);
  if (folded.length > 1 && [...folded].every((c) => c === folded[0])) query = char;
  return { query, at: now };
}

/**
 * The first enabled option whose label starts with the query, searching
 * from the one after the current option and wrapping. A query longer than
 * one character searches from the current option itself, so typing on keeps
 * the option that still matches ("s" then "w" stays on "Swahili" rather
 * than skipping to "Swedish"). -1 when none matches.
 */
export function typeAheadMatch<T>(options: ReadonlyArray<SelectOption<T>>, query: string, current: number): number {
  const n = options.length;
  const q = fold(query);
  if (!q || n === 0) return -1;
  const start = current >= 0 && current < n ? current : -1;
  if (start >= 0 && q.length > 1) {
    const o = options[start]!;
    if (!o.disabled && fold(o.label).startsWith(q)) return start;
  }
  for (let k = 1; k <= n; k++) {
    const i = (start + k) % n;
    const o = options[i]!;
    if (!o.disabled && fold(o.label).startsWith(q)) return i;
  }
  return -1;
}

/** Is this key a type-ahead character: one printable character without Alt, Ctrl or Meta. */
export function isTypeAheadKey(e: { key: string; altKey: boolean; ctrlKey: boolean; metaKey: boolean }): boolean {
  return !e.altKey && !e.ctrlKey && !e.metaKey && [...e.key].length === 1 && e.key.trim() !== "";
}

export const PANEL_GAP = 8;
export const PANEL_EDGE = 8;

/** Below when the space below the trigger is at least the space above it. */
export function choosePanelSide(trigger: { top: number; bottom: number }, viewportHeight: number): "below" | "above" {
  const below = viewportHeight - trigger.bottom - PANEL_GAP;
  const above = trigger.top - PANEL_GAP;
  return below >= above ? "below" : "above";
}

/** The panel's height limit: the room the chosen side leaves, capped by the caller's limit, never below 0. */
export function panelHeightLimit(available: number, cap: number | undefined): number {
  return Math.max(0, cap === undefined ? available : Math.min(available, cap));
}
