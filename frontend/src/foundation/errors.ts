// How log lines name an error: only by a known error name, never by its
// message (messages can carry user data).

export const KNOWN_ERROR_NAMES = [
  "AbortError",
  "AggregateError",
  "DataCloneError",
  "EncodingError",
  "Error",
  "EvalError",
  "HttpError",
  "InvalidCharacterError",
  "InvalidStateError",
  "NetworkError",
  "NotAllowedError",
  "NotFoundError",
  "NotReadableError",
  "NotSupportedError",
  "OperationError",
  "QuotaExceededError",
  "RangeError",
  "ReferenceError",
  "SecurityError",
  "SyntaxError",
  "TimeoutError",
  "TypeError",
  "URIError",
] as const;

const known: ReadonlySet<string> = new Set(KNOWN_ERROR_NAMES);

/** The error's name when it is an error object with a known name, else "UnknownError". */
export function errorTypeName(value: unknown): string {
  if (typeof value === "object" && value !== null) {
    const isError = value instanceof Error || (typeof DOMException !== "undefined" && value instanceof DOMException);
    if (isError) {
      const name = (value as { name?: unknown }).name;
      if (typeof name === "string" && known.has(name)) return name;
    }
  }
  return "UnknownError";
}
