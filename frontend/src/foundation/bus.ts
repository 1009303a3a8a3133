// Names on which the windows coordinate without the shell: framework events
// (every window's listeners hear an emit, the emitter's own included), keys of
// the shared local storage (a write raises "storage" in the other windows) and
// the one broadcast channel of the Lockdown synchronisation. Events are not
// kept: a listener registered after an emit does not receive it.

// ---- Shared by the settings window, the HUD and the recording control ----

/** Local storage, "true"/"false": the dedicated recording control is wanted. */
export const RECORDING_CONTROL_VISIBLE_KEY = "tq-recording-control-visible";
/** Event, boolean payload: the dedicated recording control is wanted. */
export const RECORDING_CONTROL_VISIBILITY_EVENT = "recording-control-visibility-changed";
/** Event, boolean payload: a start requested in the recording control is pending. */
export const RECORDING_CONTROL_START_PENDING_EVENT = "recording-control-start-pending";
/** Event, boolean payload: the HUD is visible. */
export const HUD_MAIN_VISIBILITY_EVENT = "hud-main-visibility-changed";
/** Window label of the dedicated recording control. */
export const RECORDING_CONTROL_WINDOW_LABEL = "recording-control";
/** Logical size of the recording-control window: the launcher (80 x 36) and twice the content pad of 2. */
export const DEDICATED_RECORDING_CONTROL_WINDOW_W = 84;
export const DEDICATED_RECORDING_CONTROL_WINDOW_H = 40;
/** Local storage, "true"/"false": a screen reader is active. */
export const SCREEN_READER_DETECTED_KEY = "tq-screen-reader-detected";
/** Event, boolean payload: a screen reader is active. */
export const SCREEN_READER_STATUS_EVENT = "screen-reader-status-changed";

/**
 * Feature switch read by the HUD: it hides the dedicated recording control
 * while it shows itself and announces its own visibility.
 */
export function isDedicatedRecordingControlEnabled(): boolean {
  return true;
}

// ---- Other framework events ----

/** Payload "light" or "dark"; written by the settings window. */
export const THEME_CHANGED_EVENT = "theme-changed";
/** Payload: the agreement to show (written before "popup-eula:show"). */
export const EULA_DATA_EVENT = "eula-data";
/** No payload: the agreement was accepted in the licence popup. */
export const EULA_ACCEPTED_EVENT = "eula-accepted";
/** Payload: the error dialog's content. */
export const POPUP_ERROR_DATA_EVENT = "popup-error:data";
/** No payload: the error popup listens and asks for its data. */
export const POPUP_ERROR_FETCH_EVENT = "popup-error:fetch";
/** No payload: the update popup listens and asks for a show request it may have missed. */
export const POPUP_UPDATE_FETCH_EVENT = "popup-update:fetch";
/** Payload {initialStep}: written before "popup-review:show". */
export const POPUP_REVIEW_INIT_EVENT = "popup-review:init";
/** Payload {enabled}: Lockdown Mode changed (log capture's broadcast). */
export const LOCKDOWN_CHANGED_EVENT = "lockdown.changed";

/** Labels of the popup windows. */
export const POPUP_WINDOW_LABELS = ["popup-update", "popup-eula", "popup-review", "popup-error"] as const;
export type PopupWindowLabel = (typeof POPUP_WINDOW_LABELS)[number];

/** "<label>:ready", no payload: the popup frame of that window has painted. */
export function popupReadyEvent(label: string): string {
  return `${label}:ready`;
}

/** "<label>:show": the settings window asks that popup to show itself. */
export function popupShowEvent(label: string): string {
  return `${label}:show`;
}

// ---- Local-storage keys ----

/** "light" or "dark"; read by every page's theme bootstrap. */
export const THEME_STORAGE_KEY = "tq-theme";
/** JSON {x, y} in logical pixels, the HUD's position after a drag. */
export const HUD_POSITION_KEY = "hud-position";
export const LAST_SHOWN_UPDATE_VERSION_KEY = "talvenquirrel:lastShownUpdateVersion";
export const LAST_UPDATE_CHECK_AT_KEY = "talvenquirrel:lastCheckedAt";
export const UPDATE_SCHEDULE_KEY = "talvenquirrel:updateSchedule:v1";
/** No longer written; removed by the Enhancement tab each time it opens. */
export const LEGACY_STORAGE_KEYS = ["tq.powermode.resolvedApps.v1", "tq.powermode.siteIcons.v1"] as const;

// ---- Broadcast channel ----

/** Messages {enabled}; written and read only by log capture. */
export const LOCKDOWN_CHANNEL_NAME = "talvenquirrel-lockdown-v1";
