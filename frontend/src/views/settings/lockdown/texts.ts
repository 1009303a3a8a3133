// Texts that several Lockdown dialogs share.

export const LOSS_WARNING =
  "If you lose both your password and recovery code, your history can't be restored. Reset deletes it instead.";
export const MANAGED_NOTE = "Your organization requires Lockdown Mode on this device.";
export const PROTECTIONS_ITEM = "On-device transcription and cleanup. Saved history locked.";
export const PROTECTIONS_ITEM_NO_HISTORY = "Transcription and cleanup run on this device.";
export const WRONG_PASSWORD = "Incorrect password. Try again.";
export const PASSWORD_HINT = "Use at least 8 characters.";
export const HIPAA_LINK_TEXT = "Download the HIPAA summary (PDF)";
export const ENABLE_FAILED = "Could not turn on Lockdown Mode.";
export const RESET_FAILED = "Couldn't reset. Try again.";

/** Shown when the clipboard refused the code: the copy does not count as saved. */
export const COPY_FAILED = "Couldn't copy";
/** Shown when the file could not be written: the download does not count as saved. */
export const SAVE_FAILED = "Couldn't save the file. Try again, or copy or print the code.";
/** Shown when the engine answered without a code (nothing can be copied, printed or saved). */
export const NO_RECOVERY_CODE =
  "No recovery code came back. Finish setup, then create one with \u201cView recovery code\u201d under Manage.";

export const MIN_LOCKDOWN_PASSWORD_LENGTH = 8;
