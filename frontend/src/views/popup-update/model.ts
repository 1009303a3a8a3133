// The update popup's texts and its download percentage, as plain rules.
import type { UpdateDownloadEvent } from "../../updater";

export const UPDATE_POPUP_TEXT = {
  titleUpdating: "Updating Talvenquirrel",
  titleChecking: "Checking update",
  titleAvailable: "Update available",
  titleUnavailable: "Update unavailable",
  failure: "Install didn't finish. Right-click the tray icon, Quit, and try again.",
  installing: "Installing…",
  progressLabel: "Download progress",
  noOffer: "This update is no longer available in the app.",
  tryAgain: "Try again",
  updateNow: "Update now",
  later: "Later",
  dismiss: "Dismiss",
  notesLabel: "Release notes",
} as const;

export interface UpdatePopupFacts {
  hasHandle: boolean;
  progress: number | null;
  failed: boolean;
  busy: boolean;
}

export function updatePopupTitle({ hasHandle, progress, busy }: UpdatePopupFacts): string {
  if (progress !== null) return UPDATE_POPUP_TEXT.titleUpdating;
  if (busy) return UPDATE_POPUP_TEXT.titleChecking;
  if (hasHandle) return UPDATE_POPUP_TEXT.titleAvailable;
  return UPDATE_POPUP_TEXT.titleUnavailable;
}

export function progressLine(progress: number): string {
  return progress < 100 ? `Downloading… ${progress}%` : UPDATE_POPUP_TEXT.installing;
}

/** The running sums of one download. */
export interface DownloadTally {
  total: number;
  received: number;
  progress: number;
}

export const NEW_DOWNLOAD: DownloadTally = Object.freeze({ total: 0, received: 0, progress: 0 });

/** The tally after one channel event; without a known length the percentage waits for "Finished". */
export function tallyDownload(tally: DownloadTally, event: UpdateDownloadEvent): DownloadTally {
  switch (event.event) {
    case "Started":
      return { ...tally, total: event.data.contentLength ?? 0, received: 0 };
    case "Progress": {
      const received = tally.received + event.data.chunkLength;
      const progress = tally.total > 0 ? Math.min(100, Math.round((received * 100) / tally.total)) : tally.progress;
      return { ...tally, received, progress };
    }
    case "Finished":
      return { ...tally, progress: 100 };
  }
}
