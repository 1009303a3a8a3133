// The Controls tab's rules: the shortcut keys of the settings, the notes
// under the shortcut rows, and the input style in effect.

import type { EngineConfig } from "../../../../foundation/api";
import { shortcutNote } from "../../../../ui";

/** The setting key of each shortcut and the capture target the engine knows it by. */
export const SHORTCUT_KEYS = {
  primary_shortcut: "primary",
  push_to_talk_shortcut: "push_to_talk",
  toggle_shortcut: "toggle",
  paste_last_shortcut: "paste_last",
  paste_last_original_shortcut: "paste_last_original",
  pin_toggle_shortcut: "pin_toggle",
  claude_view_shortcut: "claude_view",
} as const;

export type ShortcutKey = keyof typeof SHORTCUT_KEYS;

/** The four shortcuts edited on this tab, in their order. */
export const HOTKEY_ROWS = [
  {
    key: "push_to_talk_shortcut",
    title: "Push to Talk",
    description: "Hold this key to record, release to stop",
    clearLabel: "Clear Push to Talk shortcut",
  },
  { key: "toggle_shortcut", title: "Toggle", description: "Press to start, press again to stop", clearLabel: "Clear Toggle shortcut" },
  {
    key: "paste_last_shortcut",
    title: "Paste Last Transcript",
    description: "Paste the most recent transcription",
    clearLabel: "Clear Paste Last Transcript shortcut",
  },
  {
    key: "paste_last_original_shortcut",
    title: "Paste Last Transcript (Original)",
    description: "Paste the most recent transcription before enhancement",
    clearLabel: "Clear Paste Last Transcript (Original) shortcut",
  },
] as const satisfies ReadonlyArray<{ key: ShortcutKey; title: string; description: string; clearLabel: string }>;

/** The shortcuts a row's value is compared with (the primary and profile shortcuts are not). */
const COMPARED: readonly ShortcutKey[] = [
  "push_to_talk_shortcut",
  "toggle_shortcut",
  "paste_last_shortcut",
  "paste_last_original_shortcut",
  "pin_toggle_shortcut",
  "claude_view_shortcut",
];

export const NO_RECORDING_SHORTCUT_NOTE = "No recording shortcut is set. Set Push to Talk or Toggle to start dictating.";

export const shortcutOf = (config: EngineConfig, key: ShortcutKey): string => {
  const v = config[key];
  return typeof v === "string" ? v : "";
};

/** The note under a shortcut row: a reserved combination's warning, else the duplicate message. */
export function hotkeyNote(config: EngineConfig, key: ShortcutKey): string | null {
  const others = COMPARED.filter((k) => k !== key).map((k) => shortcutOf(config, k));
  return shortcutNote(shortcutOf(config, key), others);
}

export function lacksRecordingShortcut(config: EngineConfig): boolean {
  return shortcutOf(config, "push_to_talk_shortcut") === "" && shortcutOf(config, "toggle_shortcut") === "";
}

export type InputStyle = "clipboard" | "keystroke";

/** The user's choice once made; before that keystrokes with a screen reader, else the clipboard. */
export function effectiveInputStyle(config: EngineConfig): InputStyle {
  if (config.input_style_user_set === true) return config.input_style === "keystroke" ? "keystroke" : "clipboard";
  return config.screen_reader_detected === true ? "keystroke" : "clipboard";
}

export function showsScreenReaderNote(config: EngineConfig): boolean {
  return config.input_style_user_set !== true && config.screen_reader_detected === true;
}

export const INPUT_STYLE_OPTIONS = [
  { value: "clipboard" as InputStyle, label: "Clipboard" },
  { value: "keystroke" as InputStyle, label: "Keystroke", hint: "Can help when pasting is blocked." },
];

export const TYPING_DELAY_OPTIONS = [
  { value: 0, label: "None" },
  { value: 5, label: "5 ms" },
  { value: 10, label: "10 ms" },
  { value: 15, label: "15 ms" },
  { value: 25, label: "25 ms" },
] as const;
