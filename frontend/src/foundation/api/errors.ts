// Failure values of the engine client.

/**
 * The failure of a request whose reply is outside 200-299: a plain Error
 * whose message is "<status>: <whole body>". `errorCode` is the body's
 * `error_code` when the body is JSON (present but undefined when that JSON
 * has none) and not set at all when the body is not JSON.
 */
export interface HttpFailure extends Error {
  errorCode?: unknown;
}

export function createHttpFailure(status: number, bodyText: string): HttpFailure {
  const failure: HttpFailure = new Error(`${status}: ${bodyText}`);
  const parsed = parseJson(bodyText);
  if (parsed.ok) failure.errorCode = memberOf(parsed.value, "error_code");
  return failure;
}

export function parseJson(text: string): { ok: true; value: unknown } | { ok: false } {
  try {
    return { ok: true, value: JSON.parse(text) };
  } catch {
    return { ok: false };
  }
}

export function memberOf(value: unknown, key: string): unknown {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return undefined;
  return (value as Record<string, unknown>)[key];
}

const stringOrNull = (v: unknown): string | null => (typeof v === "string" ? v : null);
const finiteOrNull = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

interface TypedInit {
  status?: number | null;
  code?: string | null;
}

export class TranscriptReenhancementError extends Error {
  readonly status: number | null;
  readonly code: string | null;

  constructor(init: TypedInit = {}) {
    super(init.code || "transcript_reenhancement_failed");
    this.name = "TranscriptReenhancementError";
    this.status = init.status ?? null;
    this.code = init.code ?? null;
  }

  /** Built from a failed reply's status and JSON body (null status: no reply). */
  static fromReply(status: number | null, body: unknown): TranscriptReenhancementError {
    return new TranscriptReenhancementError({ status, code: stringOrNull(memberOf(body, "error")) });
  }
}

export class TranscriptBakeoffApiError extends Error {
  readonly status: number | null;
  readonly code: string | null;
  readonly requiredMb: number | null;
  readonly availableMb: number | null;

  constructor(init: TypedInit & { requiredMb?: number | null; availableMb?: number | null } = {}) {
    super(init.code || "bakeoff_request_failed");
    this.name = "TranscriptBakeoffApiError";
    this.status = init.status ?? null;
    this.code = init.code ?? null;
    this.requiredMb = init.requiredMb ?? null;
    this.availableMb = init.availableMb ?? null;
  }

  static fromReply(status: number | null, body: unknown): TranscriptBakeoffApiError {
    return new TranscriptBakeoffApiError({
      status,
      code: stringOrNull(memberOf(body, "error")),
      requiredMb: finiteOrNull(memberOf(body, "required_mb")),
      availableMb: finiteOrNull(memberOf(body, "available_mb")),
    });
  }
}

export class DevTranscriptEnhancementError extends Error {
  readonly status: number | null;
  readonly code: string | null;
  readonly modelId: string | null;
  readonly profileMode: string | null;

  constructor(init: TypedInit & { modelId?: string | null; profileMode?: string | null } = {}) {
    super(init.code || "dev_transcript_evaluation_failed");
    this.name = "DevTranscriptEnhancementError";
    this.status = init.status ?? null;
    this.code = init.code ?? null;
    this.modelId = init.modelId ?? null;
    this.profileMode = init.profileMode ?? null;
  }

  static fromReply(status: number | null, body: unknown): DevTranscriptEnhancementError {
    return new DevTranscriptEnhancementError({
      status,
      code: stringOrNull(memberOf(body, "error")),
      modelId: stringOrNull(memberOf(body, "model_id")),
      profileMode: stringOrNull(memberOf(body, "profile_mode")),
    });
  }
}

/** Constructs a typed error from a failed reply (status null: no reply came). */
export type TypedErrorFactory = (status: number | null, body: unknown) => Error;

/**
 * The failure of a call whose identifier cannot stand as a path segment of
 * its own: "" and the dot segments "." and "..", which URL parsing would
 * resolve into another path (encoded or not). Raised before any request.
 */
export class InvalidIdentifierError extends Error {
  constructor() {
    super("invalid_identifier");
    this.name = "InvalidIdentifierError";
  }
}
