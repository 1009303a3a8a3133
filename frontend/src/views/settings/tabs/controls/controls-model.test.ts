import { describe, expect, it } from "vitest";
import { effectiveInputStyle, hotkeyNote, lacksRecordingShortcut, showsScreenReaderNote } from "./controls-model";

describe("Controls tab rules", () => {
  it.each([
    ["the Win+L warning wins over a duplicate", { toggle_shortcut: "Win+L", pin_toggle_shortcut: "win+l" }, "toggle_shortcut",
      "Windows locks the screen on Win+L and the system blocks apps from intercepting it."],
    ["Cmd and Win are the same key", { push_to_talk_shortcut: "Cmd+Shift+K", paste_last_shortcut: "win+shift+k" }, "push_to_talk_shortcut",
      "This key is already used by another shortcut."],
    ["blanks around the parts do not count", { paste_last_shortcut: "ctrl + a", claude_view_shortcut: "ctrl+a" }, "paste_last_shortcut",
      "This key is already used by another shortcut."],
    ["empty shortcuts are never duplicates", { toggle_shortcut: "", push_to_talk_shortcut: "" }, "toggle_shortcut", null],
    ["the primary shortcut is not compared", { toggle_shortcut: "ctrl+win", primary_shortcut: "ctrl+win" }, "toggle_shortcut", null],
    ["an absent agent view shortcut counts as empty", { toggle_shortcut: "ctrl+alt+`" }, "toggle_shortcut", null],
  ])("%s", (_name, config, key, note) => {
    expect(hotkeyNote(config, key as never)).toBe(note);
  });

  it("notes when neither recording shortcut is set", () => {
    expect(lacksRecordingShortcut({ push_to_talk_shortcut: "", toggle_shortcut: "" })).toBe(true);
    expect(lacksRecordingShortcut({})).toBe(true);
    expect(lacksRecordingShortcut({ toggle_shortcut: "f9" })).toBe(false);
  });

  it.each([
    [{ input_style_user_set: false, screen_reader_detected: true, input_style: "clipboard" }, "keystroke", true],
    [{ input_style_user_set: false, screen_reader_detected: false, input_style: "keystroke" }, "clipboard", false],
    [{ input_style_user_set: true, screen_reader_detected: true, input_style: "clipboard" }, "clipboard", false],
    [{ input_style_user_set: true, input_style: "keystroke" }, "keystroke", false],
    [{ input_style_user_set: true, input_style: "paste" }, "clipboard", false],
  ])("%j types with %s (screen-reader note: %s)", (config, style, note) => {
    expect(effectiveInputStyle(config)).toBe(style);
    expect(showsScreenReaderNote(config)).toBe(note);
  });
});
