export { ShortcutRecorder, type ShortcutRecorderProps } from "./shortcut-recorder";
export { ShortcutCapture, shortcutCaptureActive, isForTarget, DEFAULT_CAPTURE_TARGET, type CaptureTarget, type CaptureView } from "./capture";
export {
  SHORTCUT_KEY_ALIASES,
  WINDOWS_RESERVED_SHORTCUT_WARNINGS,
  DUPLICATE_SHORTCUT_MESSAGE,
  normalizeShortcut,
  reservedShortcutWarning,
  duplicateShortcutMessage,
  shortcutNote,
  shortcutPills,
  shortcutKeyCaps,
} from "./rules";
