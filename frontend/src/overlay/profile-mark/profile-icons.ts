// The vocabulary of profile marks: the icon keys in the picker's order, their
// labels, the built-in profiles with a fixed glyph, and the letter of a name.

export const PROFILE_ICON_KEYS = [
  "chat",
  "code",
  "mail",
  "document",
  "note",
  "terminal",
  "checklist",
  "calendar",
  "people",
  "sparkle",
  "search",
  "pen",
  "book",
  "globe",
] as const;

export type ProfileIconKey = (typeof PROFILE_ICON_KEYS)[number];

export const PROFILE_ICON_LABELS: Readonly<Record<ProfileIconKey, string>> = Object.freeze({
  chat: "Chat",
  code: "Code",
  mail: "Mail",
  document: "Document",
  note: "Note",
  terminal: "Terminal",
  checklist: "Checklist",
  calendar: "Calendar",
  people: "People",
  sparkle: "Sparkle",
  search: "Search",
  pen: "Pen",
  book: "Book",
  globe: "Globe",
});

/** Built-in profiles whose mark is fixed, by profile id. */
export const BUILT_IN_PROFILE_ICONS: Readonly<Record<string, ProfileIconKey>> = Object.freeze({
  chat: "chat",
  code: "code",
  email: "mail",
});

export function isProfileIconKey(value: unknown): value is ProfileIconKey {
  return typeof value === "string" && (PROFILE_ICON_KEYS as readonly string[]).includes(value);
}

/** The first grapheme of the trimmed name, upper-cased in the user's locale; "" for an empty or blank name. */
export function profileInitial(name: string | null | undefined, locale?: string): string {
  const trimmed = typeof name === "string" ? name.trim() : "";
  if (trimmed === "") return "";
  let first: string | undefined;
  if (typeof Intl !== "undefined" && typeof Intl.Segmenter === "function") {
    first = new Intl.Segmenter(locale).segment(trimmed)[Symbol.iterator]().next().value?.segment;
  }
  first ??= String.fromCodePoint(trimmed.codePointAt(0)!);
  return first.toLocaleUpperCase(locale);
}

export type ProfileMarkContent = { kind: "glyph"; key: ProfileIconKey } | { kind: "letter"; letter: string } | { kind: "empty" };

/** What a mark shows, first match: the built-in profile's glyph, the icon key's glyph, the name's letter, a dot. */
export function profileMarkContent(profileId: string | null | undefined, iconKey: unknown, name: string | null | undefined): ProfileMarkContent {
  if (typeof profileId === "string" && Object.prototype.hasOwnProperty.call(BUILT_IN_PROFILE_ICONS, profileId)) {
    return { kind: "glyph", key: BUILT_IN_PROFILE_ICONS[profileId]! };
  }
  if (isProfileIconKey(iconKey)) return { kind: "glyph", key: iconKey };
  const letter = profileInitial(name);
  return letter ? { kind: "letter", letter } : { kind: "empty" };
}
