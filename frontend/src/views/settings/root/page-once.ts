// Decisions that outlive a remount of the settings window's root: they are
// kept once per page, for as long as the window's page lives.

export const pageOnce = {
  /** "[EULA] showing first_run popup mode=inline" was written. */
  firstRunLogged: false,
  /** The amendment overlay was shown. */
  amendmentShown: false,
  /** The re-acknowledgement overlay was shown. */
  reacknowledgeShown: false,
};

export function resetPageOnceForTests(): void {
  pageOnce.firstRunLogged = false;
  pageOnce.amendmentShown = false;
  pageOnce.reacknowledgeShown = false;
}
