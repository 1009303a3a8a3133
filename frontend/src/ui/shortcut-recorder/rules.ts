// Shortcut texts: key names joined by "+", as the engine reports them; the
// empty text means no shortcut. Two shortcuts are the same when their
// normalised forms are equal.

/** Names that all mean the Windows key. */
export const SHORTCUT_KEY_ALIASES: Readonly<Record<string, string>> = Object.freeze({
  cmd: "win",
  super: "win",
  meta: "win",
  "left win": "win",
  "right win": "win",
});

/** Combinations the system keeps for itself, by normalised shortcut. */
export const WINDOWS_RESERVED_SHORTCUT_WARNINGS: Readonly<Record<string, string>> = Object.freeze({
  win: "Windows opens the Start menu when you press Win, so this shortcut may steal focus.",
  "win+space": "Windows uses Win+Space to switch input language. Both actions will fire on every press.",
  "win+l": "Windows locks the screen on Win+L and the system blocks apps from intercepting it.",
  "win+d": "Windows shows the desktop on Win+D. Both actions will fire on every press.",
});

export const DUPLICATE_SHORTCUT_MESSAGE = "This key is already used by another shortcut.";

/** Each part trimmed, lower-cased and put through the aliases; joined with "+". */
export function normalizeShortcut(text: string): string {
  return text
    .split("+")
    .map((part) => {
      const key = part.trim().toLowerCase();
      return Object.hasOwn(SHORTCUT_KEY_ALIASES, key) ? SHORTCUT_KEY_ALIASES[key]! : key;
    })
    .join("+");
}

/** The system's warning for a reserved combination; none for an empty shortcut. */
export function reservedShortcutWarning(text: string): string | null {
  if (!text) return null;
  const key = normalizeShortcut(text);
  return Object.hasOwn(WINDOWS_RESERVED_SHORTCUT_WARNINGS, key) ? WINDOWS_RESERVED_SHORTCUT_WARNINGS[key]! : null;
}

/** The duplicate message when a non-empty other shortcut normalises to the same text; none for an empty shortcut. */
export function duplicateShortcutMessage(text: string, others: ReadonlyArray<string | null | undefined>): string | null {
  if (!text) return null;
  const key = normalizeShortcut(text);
  return others.some((other) => !!other && normalizeShortcut(other) === key) ? DUPLICATE_SHORTCUT_MESSAGE : null;
}

/**
 * The note under a shortcut row: the reserved warning of its value if any,
 * otherwise the duplicate message against the other shortcuts. Notes only
 * inform; the value is stored all the same.
 */
export function shortcutNote(text: string, others: ReadonlyArray<string | null | undefined>): string | null {
  return reservedShortcutWarning(text) ?? duplicateShortcutMessage(text, others);
}

/** The held keys as pills: split at "+", each part trimmed. */
export function shortcutPills(text: string): string[] {
  if (!text) return [];
  return text.split("+").map((p) => p.trim());
}

/**
 * The keys of a shortcut as key caps show them: split at "+", trimmed,
 * empty parts dropped; a key written all in lower or all in upper case gets
 * a capital first letter and the rest in lower case, a mixed-case key stays
 * as it is.
 */
export function shortcutKeyCaps(text: string): string[] {
  return text
    .split("+")
    .map((p) => p.trim())
    .filter((p) => p !== "")
    .map((p) => (p === p.toLowerCase() || p === p.toUpperCase() ? p.charAt(0).toUpperCase() + p.slice(1).toLowerCase() : p));
}
