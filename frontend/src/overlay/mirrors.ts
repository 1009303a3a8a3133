// Settings mirrored into the HUD windows: whether the dedicated recording
// control is wanted, and whether a screen reader is active. Both come from
// local storage (written by the settings window), its "storage" events and
// framework events; the screen-reader status is also polled from the engine,
// and every status the window hears is written back to its key.
import { useEffect, useRef } from "react";
import {
  RECORDING_CONTROL_VISIBILITY_EVENT,
  RECORDING_CONTROL_VISIBLE_KEY,
  SCREEN_READER_DETECTED_KEY,
  SCREEN_READER_STATUS_EVENT,
} from "../foundation/bus";
import { getScreenReaderStatus } from "../foundation/api/accessibility";
import { SCREEN_READER_POLL_MS } from "./timing";
import type { WindowHost } from "./window-host";

/** True when the key reads "true"; false otherwise and when storage throws. */
export function readRecordingControlVisibility(): boolean {
  try {
    return window.localStorage.getItem(RECORDING_CONTROL_VISIBLE_KEY) === "true";
  } catch {
    return false;
  }
}

/** True when the key reads "true"; else unset (null), also when storage throws. */
export function readScreenReaderStatus(): boolean | null {
  try {
    return window.localStorage.getItem(SCREEN_READER_DETECTED_KEY) === "true" ? true : null;
  } catch {
    return null;
  }
}

function writeScreenReaderStatus(active: boolean): void {
  try {
    window.localStorage.setItem(SCREEN_READER_DETECTED_KEY, active ? "true" : "false");
  } catch {
    // storage unavailable: the status still holds in this window
  }
}

export interface MirrorHandlers {
  onRecordingControlVisible(visible: boolean): void;
  onScreenReaderStatus(active: boolean): void;
}

/** Follows both mirrors for the calling component's life; `poll` asks the engine every 2 s. */
export function useOverlayMirrors(host: WindowHost, handlers: MirrorHandlers, poll: () => Promise<{ active: unknown }> = getScreenReaderStatus): void {
  const latest = useRef(handlers);
  latest.current = handlers;
  useEffect(() => {
    let gone = false;
    const screenReader = (value: unknown) => {
      if (gone || typeof value !== "boolean") return;
      writeScreenReaderStatus(value);
      latest.current.onScreenReaderStatus(value);
    };
    const controlVisible = (value: unknown) => {
      if (!gone && typeof value === "boolean") latest.current.onRecordingControlVisible(value);
    };
    const onStorage = (e: StorageEvent) => {
      if (e.key === RECORDING_CONTROL_VISIBLE_KEY) controlVisible(e.newValue === "true");
      else if (e.key === SCREEN_READER_DETECTED_KEY) screenReader(e.newValue === "true");
    };
    window.addEventListener("storage", onStorage);
    const stops: Array<() => void> = [];
    for (const [event, handler] of [
      [RECORDING_CONTROL_VISIBILITY_EVENT, controlVisible],
      [SCREEN_READER_STATUS_EVENT, screenReader],
    ] as const) {
      host
        .listen(event, handler)
        .then((off) => (gone ? off() : stops.push(off)))
        .catch(() => {});
    }
    const ask = () => {
      poll().then(
        (reply) => screenReader(reply?.active),
        () => {
          // the next poll tries again
        },
      );
    };
    ask();
    const timer = setInterval(ask, SCREEN_READER_POLL_MS);
    return () => {
      gone = true;
      window.removeEventListener("storage", onStorage);
      clearInterval(timer);
      stops.forEach((off) => off());
    };
  }, [host, poll]);
}
