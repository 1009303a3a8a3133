// What the error popup shows: written by the settings window (from the
// engine's "error.dialog" message or its own rules), read by the popup.

export interface ErrorDialogPayload {
  /** Names the error in log lines. */
  code: string;
  title: string;
  message: string;
  /** Carried with the notice; the popup offers no retry. */
  retryAction: string;
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");

/** The payload from an event's value; null when it is not an object. Members that are not text become "". */
export function toErrorDialogPayload(value: unknown): ErrorDialogPayload | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  return { code: text(v.code), title: text(v.title), message: text(v.message), retryAction: text(v.retryAction) };
}

/** The payload of an "error.dialog" socket message {code, title, message, retry_action}. */
export function errorDialogPayloadFromMessage(message: Record<string, unknown>): ErrorDialogPayload {
  return {
    code: text(message.code),
    title: text(message.title),
    message: text(message.message),
    retryAction: text(message.retry_action),
  };
}
