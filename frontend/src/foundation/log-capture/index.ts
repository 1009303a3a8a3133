// Log capture of this window's page. The router calls startLogCapture before
// it loads the window's view, so everything the view does is captured.

import { LogCapture } from "./capture";

const capture = new LogCapture();

/** Console capture, shipping and Lockdown synchronisation; later calls change nothing. */
export function startLogCapture(): void {
  capture.start();
}

/** A copy of the buffer, oldest line first. */
export function getCapturedLogs(): string[] {
  return capture.lines();
}

/** Uploads the buffer now; settles when the upload has ended and never fails. */
export function flushFrontendLogs(): Promise<void> {
  return capture.ship();
}

export function resumeLogCapture(): void {
  capture.resume();
}

/** Tells every window of a Lockdown change (broadcast channel and framework event). */
export function broadcastLockdown(enabled: boolean): void {
  capture.broadcastLockdown(enabled);
}

/** Reads the engine's Lockdown state and broadcasts it when known. */
export function refreshLockdown(): Promise<void> {
  return capture.refreshLockdown();
}

export { errorTypeName, KNOWN_ERROR_NAMES } from "../errors";
export { LOCKDOWN_CHANGED_EVENT, LOCKDOWN_CHANNEL_NAME } from "../bus";
export { LOG_BUFFER_MAX_BYTES, LOG_BUFFER_MAX_LINES } from "./buffer";
export { LOG_LINE_MAX_BYTES, redactLogText } from "./redact";
export { logSourceForWindow } from "./sources";
export { LOG_SHIPPING_PERIOD_MS, LogCapture, formatLogLine, sanitizeLogArg } from "./capture";
