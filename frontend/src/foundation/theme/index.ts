// Themes of the windows. The page's head runs the same rule as an inline
// script (index.html, applyBootTheme) so that the first paint already has
// the right colours; views that follow the theme setting later call
// applyTheme.

import { THEME_STORAGE_KEY } from "../bus";

export type Theme = "light" | "dark";

export const DEFAULT_THEME: Theme = "light";

/** Older stored values and what they mean now. */
export const THEME_ALIASES: Readonly<Record<string, Theme>> = Object.freeze({
  glacier: "light",
  "glacier-dark": "dark",
  classic: "light",
});

export function isTheme(value: unknown): value is Theme {
  return value === "light" || value === "dark";
}

/** The theme a stored value stands for; exact comparison, anything unknown is light. */
export function resolveStoredTheme(stored: string | null | undefined): Theme {
  let value = stored;
  if (typeof value === "string" && Object.prototype.hasOwnProperty.call(THEME_ALIASES, value)) {
    value = THEME_ALIASES[value];
  }
  return isTheme(value) ? value : DEFAULT_THEME;
}

/** The theme stored under "tq-theme"; light when storage cannot be read. Never writes. */
export function readStoredTheme(storage: () => Storage = () => window.localStorage): Theme {
  try {
    return resolveStoredTheme(storage().getItem(THEME_STORAGE_KEY));
  } catch {
    return DEFAULT_THEME;
  }
}

/** Selects the token set of a theme for the whole document. */
export function applyTheme(theme: Theme, doc: Document = document): void {
  doc.documentElement.setAttribute("data-theme", theme);
}
