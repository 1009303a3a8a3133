// The update popup's show request, written by the settings window.

export interface UpdatePopupPayload {
  version: string;
  /** The offer's release notes, "" when none; the popup shows the notes of the offer it looks up itself. */
  body: string;
  source: "automatic" | "manual";
}

/** The payload from an event's value; null when it has no version text. */
export function toUpdatePopupPayload(value: unknown): UpdatePopupPayload | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.version !== "string") return null;
  return {
    version: v.version,
    body: typeof v.body === "string" ? v.body : "",
    source: v.source === "manual" ? "manual" : "automatic",
  };
}
