// What the settings window hands each popup window, and how a popup reads it:
// shapes owned by their readers, shared with their one writer.

// ---- Error popup ----
export interface ErrorDialogPayload {
  /** Names the error in log lines. */
  code: string;
  title: string;
  message: string;
  /** Carried with the notice; the popup offers no retry. */
  retryAction: string;
  /**
   * Set only by the settings window on its own notice that the engine stopped
   * responding: that notice closes itself once the engine answers again. A
   * notice the engine sent never carries it (the engine is up when it sends
   * one), so only "Okay" and Escape close those.
   */
  closeWhenEngineAnswers?: true;
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");

/** The payload from an event's value; null when it is not an object. Members that are not text become "". */
export function toErrorDialogPayload(value: unknown): ErrorDialogPayload | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  const payload: ErrorDialogPayload = { code: text(v.code), title: text(v.title), message: text(v.message), retryAction: text(v.retryAction) };
  if (v.closeWhenEngineAnswers === true) payload.closeWhenEngineAnswers = true;
  return payload;
}

/** The payload of an "error.dialog" socket message {code, title, message, retry_action}; nothing else of the message is carried. */
export function errorDialogPayloadFromMessage(message: Record<string, unknown>): ErrorDialogPayload {
  return {
    code: text(message.code),
    title: text(message.title),
    message: text(message.message),
    retryAction: text(message.retry_action),
  };
}

// ---- Update popup ----
export interface UpdatePopupPayload {
  version: string;
  /** The offer's release notes, "" when none; the popup shows the notes of the offer it looks up itself. */
  body: string;
  source: "automatic" | "manual";
}

/** The payload from an event's value (a missing version is ""); null when it is not an object. */
export function toUpdatePopupPayload(value: unknown): UpdatePopupPayload | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  return {
    version: typeof v.version === "string" ? v.version : "",
    body: typeof v.body === "string" ? v.body : "",
    source: v.source === "manual" ? "manual" : "automatic",
  };
}

// ---- Review popup ----
export type ReviewInitialStep = "rating" | "feedback";

export interface ReviewInitPayload {
  initialStep: ReviewInitialStep | (string & {});
}

/** "feedback" when the payload asks for it, else "rating". */
export function initialStepOf(value: unknown): ReviewInitialStep {
  const step = typeof value === "object" && value !== null ? (value as { initialStep?: unknown }).initialStep : undefined;
  return step === "feedback" ? "feedback" : "rating";
}
