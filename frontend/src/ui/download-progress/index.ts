export { DownloadProgressPanel, type DownloadProgressPanelProps } from "./download-progress-panel";
export {
  INITIAL_PROGRESS,
  applyProgress,
  shownPercent,
  remainingSeconds,
  formatTimeLeft,
  progressStatusText,
  SPEED_SAMPLE_MIN_SECONDS,
  type ProgressState,
} from "./progress";
