// The engine HTTP client of every window: one logged request helper, typed
// failures and one function per endpoint, so views neither build URLs nor
// serialise bodies. Also the window bus names shared by the settings window,
// the HUD and the recording control.

export { API_BASE_URL, HUD_CLIENT_HEADERS } from "./address";
export {
  apiRequest,
  apiPathOf,
  templatedApiPath,
  isUnloggedApiPath,
  jsonBody,
  engineUrl,
  pathSegment,
  withTimeout,
  RequestTimeoutError,
  REQUEST_TIMEOUT_MS,
  LONG_REQUEST_TIMEOUT_MS,
  type ApiRequestOptions,
} from "./request";
export { UnexpectedReplyError, checkReply, settingsReply, objectReply } from "./replies";
export {
  createHttpFailure,
  TranscriptReenhancementError,
  TranscriptBakeoffApiError,
  DevTranscriptEnhancementError,
  InvalidIdentifierError,
  type HttpFailure,
} from "./errors";
export * from "./shared";
export * from "./transcripts";
export * from "./models";
export * from "./enhancement";
export * from "./apps";
export * from "./lockdown";
export * from "./system";
export * from "./review";
export * from "./accessibility";
export * from "./speech";
export * from "./agent-setup";
export { exportLogs, LOG_ARCHIVE_NAME, type ExportResult } from "./export-logs";
export {
  RECORDING_CONTROL_VISIBLE_KEY,
  RECORDING_CONTROL_VISIBILITY_EVENT,
  RECORDING_CONTROL_START_PENDING_EVENT,
  HUD_MAIN_VISIBILITY_EVENT,
  RECORDING_CONTROL_WINDOW_LABEL,
  isDedicatedRecordingControlEnabled,
  SCREEN_READER_DETECTED_KEY,
  SCREEN_READER_STATUS_EVENT,
} from "../bus";
