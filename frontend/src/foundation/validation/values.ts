// Value rules shared by the inbound schemas and the outbound agent senders.
// Every string length is counted in UTF-16 code units (String#length).
import * as z from "zod";

export const HANDLE_PATTERN = /^[A-Za-z0-9_-]{1,512}$/;
export const BAKEOFF_RUN_ID_PATTERN = /^[A-Za-z0-9_-]{1,256}$/;
export const BAKEOFF_ERROR_CODE_PATTERN = /^[a-z0-9_]{1,64}$/;
export const COMPOSE_REASON_PATTERN = /^[a-z][a-z0-9_]{0,31}$/;

/** Longest text member in general (bounded and non-blank texts, answers payloads). */
export const TEXT_MAX_LENGTH = 500_000;
/** Longest draft text: the active completion, retained drafts and outbound drafts. */
export const DRAFT_TEXT_MAX_LENGTH = 50_000;
/** Longest source name or source label. */
export const SOURCE_NAME_MAX_LENGTH = 120;
/** Longest bake-off output. */
export const BAKEOFF_OUTPUT_MAX_LENGTH = 800_000;

export const AGENT_KINDS = ["claude", "codex"] as const;
export const INTERACTION_KINDS = ["stop", "question", "permission"] as const;
export const INTERACTION_STATUSES = ["pending", "resolved", "expired"] as const;
export const RESPONSE_QUEUE_PHASES = ["idle", "active_speaking", "active_grace", "quiet_delay"] as const;
export const REPLY_PHASES = ["passive", "recording", "processing", "draft_ready", "editing"] as const;
export const CAPTURE_MODES = ["push_to_talk", "toggle"] as const;
export const QUESTION_PHASES = [
  "surfaced",
  "speaking",
  "grace",
  "recording",
  "processing",
  "draft_ready",
  "editing",
  "answered",
  "deferred",
  "expired",
  "held_failed",
] as const;

export type AgentKind = (typeof AGENT_KINDS)[number];
export type InteractionKind = (typeof INTERACTION_KINDS)[number];
export type InteractionStatus = (typeof INTERACTION_STATUSES)[number];
export type ResponseQueuePhase = (typeof RESPONSE_QUEUE_PHASES)[number];
export type ReplyPhase = (typeof REPLY_PHASES)[number];
export type CaptureMode = (typeof CAPTURE_MODES)[number];
export type QuestionPhase = (typeof QUESTION_PHASES)[number];

// Opaque handles: the windows know agent sessions, completions and requests
// only by these engine-chosen tokens and never look inside them. A value
// carries the brand only after it has passed the handle rule.
declare const handleBrand: unique symbol;
export type Handle = string & { readonly [handleBrand]: true };

// Blank = empty or only Unicode white space (which includes the line
// terminators). \p{White_Space} is the Unicode property itself; String#trim
// would also strip U+FEFF and keep U+0085, which Unicode does not count.
const NON_WHITE_SPACE = /\P{White_Space}/u;
const UNSAFE_SOURCE_NAME_CHAR = /[/\\\u0000-\u001f]/;

export const isHandle = (value: unknown): value is Handle =>
  typeof value === "string" && value.length <= 512 && HANDLE_PATTERN.test(value);

export const isNonNegativeSafeInteger = (value: unknown): value is number =>
  typeof value === "number" && Number.isSafeInteger(value) && value >= 0;

export const isPositiveSafeInteger = (value: unknown): value is number =>
  typeof value === "number" && Number.isSafeInteger(value) && value >= 1;

export const isNonNegativeNumber = (value: unknown): value is number =>
  typeof value === "number" && Number.isFinite(value) && value >= 0;

export const isSourceName = (value: unknown): value is string =>
  typeof value === "string" &&
  value.length >= 1 &&
  value.length <= SOURCE_NAME_MAX_LENGTH &&
  !UNSAFE_SOURCE_NAME_CHAR.test(value);

export const isBlank = (value: string): boolean => !NON_WHITE_SPACE.test(value);

export const isBoundedText = (value: unknown): value is string =>
  typeof value === "string" && value.length <= TEXT_MAX_LENGTH;

export const isNonBlankText = (value: unknown): value is string => isBoundedText(value) && !isBlank(value);

export const isDraftText = (value: unknown): value is string =>
  typeof value === "string" && value.length <= DRAFT_TEXT_MAX_LENGTH;

// The same rules as zod schemas, for the record schemas.
export const handle = z.custom<Handle>(isHandle);
export const count = z.custom<number>(isNonNegativeSafeInteger);
export const positive = z.custom<number>(isPositiveSafeInteger);
export const seconds = z.custom<number>(isNonNegativeNumber);
export const secondsAtMost = (max: number) => z.custom<number>((v) => isNonNegativeNumber(v) && v <= max);
export const sourceName = z.custom<string>(isSourceName);
export const boundedText = z.custom<string>(isBoundedText);
export const nonBlankText = z.custom<string>(isNonBlankText);
export const draftText = z.custom<string>(isDraftText);
export const agentKind = z.enum(AGENT_KINDS);
export const replyPhase = z.enum(REPLY_PHASES);
export const captureMode = z.enum(CAPTURE_MODES);
