// Timing constants of the HUD windows (HUD, recording control), in milliseconds.

/** Finish keeps the processing spinner at least this long. */
export const HUD_FINISH_PROCESSING_MIN_MS = 320;
/** Life of the enhancement timeout and error notices. */
export const ENHANCE_TIMEOUT_MS = 2000;
export const BLOCKED_NOTICE_MS = 2000;
export const PIN_FAILED_NOTICE_MS = 2000;
export const PIN_NOTICE_MS = { pinned: 1600, unpinned: 1600, routed: 1100 } as const;
/** "state.arming" to the legacy arming indicator. */
export const LEGACY_ARMING_DELAY_MS = 150;
/** A dictation command without an answer stops counting as pending. */
export const PENDING_COMMAND_LIMIT_MS = 5000;
export const SCREEN_READER_POLL_MS = 2000;
/** A hidden presentation waits this long before the window hides. */
export const HUD_HIDE_DELAY_MS = 300;
/** Settle of the in-HUD control after an active dictation. */
export const HUD_OUTCOME_COLLAPSE_SETTLE_MS = 320;
/** Hover collapse of the recording control. */
export const RECORDING_CONTROL_COLLAPSE_MS = 120;
export const RECORDING_CONTROL_CARD_SETTLE_MS = 220;
export const RECORDING_CONTROL_CARD_SETTLE_REDUCED_MS = 20;
/** A start of the recording control without the HUD taking over is withdrawn. */
export const RECORDING_CONTROL_START_PENDING_LIMIT_MS = 5000;
export const SENT_REPLY_HOLD_MS = 2200;
export const TERMINAL_QUESTION_DWELL_MS = 4000;
