// The download progress panel's arithmetic: bytes and total from the
// engine's "download.progress" messages, a transfer speed measured over at
// least a second, the shown percentage, the time left and the status line.

export interface ProgressState {
  downloaded: number;
  /** 0 while the engine does not know the size. */
  total: number;
  /** Bytes per second; 0 until measured. */
  speed: number;
  /** The last speed sample, seconds and bytes; null before the first message. */
  sample: { at: number; bytes: number } | null;
}

export const INITIAL_PROGRESS: ProgressState = Object.freeze({ downloaded: 0, total: 0, speed: 0, sample: null });

export const SPEED_SAMPLE_MIN_SECONDS = 1;

/**
 * One progress message at `now` (seconds). The first message only records a
 * sample; a later one at least 1 s after the sample sets the speed and
 * records a new sample; one sooner leaves the speed as it was.
 */
export function applyProgress(state: ProgressState, message: { downloaded: number; total: number }, now: number): ProgressState {
  const downloaded = message.downloaded;
  const total = message.total > 0 ? message.total : state.total;
  if (state.sample === null) {
    return { downloaded, total, speed: state.speed, sample: { at: now, bytes: downloaded } };
  }
  const elapsed = now - state.sample.at;
  if (elapsed >= SPEED_SAMPLE_MIN_SECONDS) {
    const speed = (downloaded - state.sample.bytes) / elapsed;
    return { downloaded, total, speed, sample: { at: now, bytes: downloaded } };
  }
  return { ...state, downloaded, total };
}

/** Measured share in per cent (at most 100; 0 without a total), or the caller's progress if larger. */
export function shownPercent(state: ProgressState, progress: number): number {
  const measured = state.total > 0 ? Math.min(100, (state.downloaded / state.total) * 100) : 0;
  const given = Number.isFinite(progress) ? progress * 100 : 0;
  return Math.max(measured, given);
}

/** Seconds left at the measured speed, rounded up; 0 when unknown or done. */
export function remainingSeconds(state: ProgressState): number {
  if (!(state.speed > 0) || !(state.total > state.downloaded)) return 0;
  return Math.ceil((state.total - state.downloaded) / state.speed);
}

/** "About 5 seconds left", "About 1 minute left"; "" for 0 or less. */
export function formatTimeLeft(seconds: number): string {
  if (!(seconds > 0)) return "";
  if (seconds < 60) {
    const n = seconds;
    return `About ${n} ${n === 1 ? "second" : "seconds"} left`;
  }
  const m = Math.round(seconds / 60);
  return `About ${m} ${m === 1 ? "minute" : "minutes"} left`;
}

/** The line under the bar. */
export function progressStatusText(state: ProgressState, finalizing: boolean): string {
  if (finalizing) return "Finishing up...";
  if (!(state.total > 0)) return "Connecting…";
  return formatTimeLeft(remainingSeconds(state)) || "Estimating…";
}
