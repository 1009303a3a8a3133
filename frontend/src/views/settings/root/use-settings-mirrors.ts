// Three settings that the other windows follow: the theme, whether the
// dedicated recording control is wanted, and whether a screen reader is
// active. Each is written to the shared local storage first, then announced
// with a framework event; a failed announcement is ignored.
import { useEffect } from "react";
import type { EngineConfig } from "../../../foundation/api";
import {
  RECORDING_CONTROL_VISIBILITY_EVENT,
  RECORDING_CONTROL_VISIBLE_KEY,
  SCREEN_READER_DETECTED_KEY,
  SCREEN_READER_STATUS_EVENT,
  THEME_CHANGED_EVENT,
  THEME_STORAGE_KEY,
} from "../../../foundation/bus";
import { emitEvent } from "../../../foundation/shell-bridge";
import { applyTheme, isTheme, THEME_ALIASES, type Theme } from "../../../foundation/theme";
import { ensureRecordingControlWindow as ensureWindow } from "../popups/recording-control-window";

/** The theme a setting stands for, older names included; none for anything else. */
export function mirroredTheme(value: unknown): Theme | null {
  if (typeof value !== "string") return null;
  const resolved = Object.prototype.hasOwnProperty.call(THEME_ALIASES, value) ? THEME_ALIASES[value] : value;
  return isTheme(resolved) ? resolved : null;
}

function store(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // storage unavailable: the other windows keep their values
  }
}

const announce = (event: string, payload: unknown) => emitEvent(event, payload).catch(() => undefined);

// Counts the recording control's mirror runs in this page; the newest one
// owns the announcement.
let recordingControlMirrorRun = 0;

export interface MirrorDeps {
  ensureRecordingControlWindow: () => Promise<unknown>;
}

export function useSettingsMirrors(config: EngineConfig | null, deps: MirrorDeps = { ensureRecordingControlWindow: ensureWindow }): void {
  const loaded = config !== null;
  const theme = mirroredTheme(config?.theme);
  useEffect(() => {
    if (theme === null) return;
    applyTheme(theme);
    store(THEME_STORAGE_KEY, theme);
    void announce(THEME_CHANGED_EVENT, theme);
  }, [theme]);

  const indicator = config?.show_recording_indicator;
  const control = config?.show_recording_control;
  const { ensureRecordingControlWindow } = deps;
  useEffect(() => {
    if (!loaded) return;
    const visible = indicator === true && control === true;
    store(RECORDING_CONTROL_VISIBLE_KEY, String(visible));
    // Only the newest value written to storage is announced: an "on" still
    // waiting for its window is not announced after the "off" that followed
    // it (in this root or a root mounted after it).
    const run = ++recordingControlMirrorRun;
    void (async () => {
      if (visible) await ensureRecordingControlWindow().catch(() => undefined);
      if (run === recordingControlMirrorRun) await announce(RECORDING_CONTROL_VISIBILITY_EVENT, visible);
    })();
  }, [loaded, indicator, control, ensureRecordingControlWindow]);

  const screenReader = config?.screen_reader_detected;
  useEffect(() => {
    if (typeof screenReader !== "boolean") return;
    store(SCREEN_READER_DETECTED_KEY, String(screenReader));
    void announce(SCREEN_READER_STATUS_EVENT, screenReader);
  }, [screenReader]);
}
