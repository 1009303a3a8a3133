// Strict schemas of the validated inbound messages: the agent messages and
// the enhancement bake-off messages. A member that a record does not list
// refuses the record. Presence: `x` required and not null, `x.nullable()`
// present and may be null, `x.optional()` may be absent but not null,
// `x.nullish()` may be absent or null.
import * as z from "zod";
import {
  BAKEOFF_ERROR_CODE_PATTERN,
  BAKEOFF_OUTPUT_MAX_LENGTH,
  BAKEOFF_RUN_ID_PATTERN,
  COMPOSE_REASON_PATTERN,
  INTERACTION_KINDS,
  INTERACTION_STATUSES,
  QUESTION_PHASES,
  RESPONSE_QUEUE_PHASES,
  agentKind,
  boundedText,
  captureMode,
  count,
  draftText,
  handle,
  isBoundedText,
  nonBlankText,
  positive,
  replyPhase,
  seconds,
  secondsAtMost,
  sourceName,
} from "./values";

const version1 = z.literal(1);

// ---- agent.response_queue.snapshot ----

const responseEntry = z.strictObject({
  completion_id: handle,
  sequence: count,
  kind: z.literal("response"),
  text: z.string(),
  agent: agentKind,
  source_label: sourceName,
  empty: z.boolean(),
  spoken_summary: draftText.nullish(),
  source_name: sourceName.nullish(),
  source_name_is_custom: z.boolean().optional(),
});

const overflowEntry = z.strictObject({
  completion_id: handle,
  sequence: count,
  kind: z.literal("overflow"),
  text: z.string(),
  overflow_count: positive,
});

export const completionEntrySchema = z.discriminatedUnion("kind", [responseEntry, overflowEntry]);

export const activeCompletionSchema = z.strictObject({
  completion_id: handle,
  phase: z.enum(["active_speaking", "active_grace"]),
  request_id: handle.nullable(),
  session_handle: handle.nullable(),
  generation: positive,
  engaged: z.boolean(),
  routable: z.boolean(),
  passive_total_seconds: secondsAtMost(30),
  passive_remaining_seconds: secondsAtMost(120),
  hard_remaining_seconds: secondsAtMost(120),
  reply_phase: replyPhase.optional(),
  compose_generation: positive.nullish(),
  capture_mode: captureMode.nullish(),
  draft_text: draftText.nullish(),
  agent: agentKind.optional(),
});

export const retainedDraftSchema = z.strictObject({
  completion_id: handle,
  session_handle: handle,
  generation: positive,
  text: draftText,
  read_only: z.literal(true),
  agent: agentKind.optional(),
});

export const responseQueueSnapshotSchema = z
  .strictObject({
    type: z.literal("agent.response_queue.snapshot"),
    version: version1,
    revision: count,
    phase: z.enum(RESPONSE_QUEUE_PHASES),
    ordered_completion_ids: z.array(handle),
    completions: z.array(completionEntrySchema),
    active: activeCompletionSchema.nullable(),
    quiet_delay_remaining_seconds: secondsAtMost(10),
    retained_drafts: z.array(retainedDraftSchema).optional(),
    show_summary_text: z.boolean().optional(),
  })
  .check((ctx) => {
    if (!queueRulesHold(ctx.value)) ctx.issues.push({ code: "custom", message: "queue rules", input: ctx.value });
  });

type QueueSnapshotShape = {
  phase: (typeof RESPONSE_QUEUE_PHASES)[number];
  ordered_completion_ids: string[];
  completions: Array<{ completion_id: string; kind: string; agent?: string }>;
  active: { completion_id: string; phase: string; agent?: string | undefined } | null;
};

/** The rules across the members of a queue snapshot. */
function queueRulesHold(snapshot: QueueSnapshotShape): boolean {
  const ids = snapshot.ordered_completion_ids;
  const listed = new Set(ids);
  if (listed.size !== ids.length) return false;
  for (const entry of snapshot.completions) {
    if (!listed.has(entry.completion_id)) return false;
  }
  const active = snapshot.active;
  if (active === null) return snapshot.phase === "idle" || snapshot.phase === "quiet_delay";
  if (active.phase !== snapshot.phase) return false;
  if (ids[0] !== active.completion_id) return false;
  const entry = snapshot.completions.find((c) => c.completion_id === active.completion_id);
  if (entry !== undefined && entry.kind === "response" && entry.agent !== (active.agent ?? "claude")) return false;
  return true;
}

// ---- agent.interaction.state ----

export const interactionSchema = z.strictObject({
  request_id: handle,
  session_handle: handle,
  kind: z.enum(INTERACTION_KINDS),
  sequence: count,
  status: z.enum(INTERACTION_STATUSES),
  active: z.boolean(),
  engaged: z.boolean(),
  passive_seconds: z.custom<number>((v) => typeof v === "number" && v > 0 && v <= 30),
  remaining_seconds: seconds,
  hard_remaining_seconds: seconds,
  source_name: sourceName.nullish(),
  agent: agentKind.optional(),
});

export const interactionStateSchema = z.strictObject({
  type: z.literal("agent.interaction.state"),
  version: version1,
  interaction: interactionSchema,
});

// ---- agent.compose.* ----

const composeBase = {
  version: version1,
  session_handle: handle,
  generation: positive,
};

export const composeStateSchema = z.strictObject({
  type: z.literal("agent.compose.state"),
  ...composeBase,
  state: z.enum(["recording", "idle", "cancelled"]),
  recording_id: positive.optional(),
  reason: z.string().regex(COMPOSE_REASON_PATTERN).optional(),
});

export const composePreviewSchema = z.strictObject({
  type: z.literal("agent.compose.preview"),
  ...composeBase,
  recording_id: positive,
  revision: positive,
  text: boundedText,
  stable_char_count: count,
  presentation_version: version1,
  mutable_start_char_count: count,
  freeze: z.boolean(),
});

export const composeFinalSchema = z.strictObject({
  type: z.literal("agent.compose.final"),
  ...composeBase,
  recording_id: positive,
  text: boundedText,
});

export const composeMessageSchema = z.discriminatedUnion("type", [
  composeStateSchema,
  composePreviewSchema,
  composeFinalSchema,
]);

// ---- agent.question.snapshot ----

export const questionOptionSchema = z.strictObject({
  label: nonBlankText,
  description: boundedText.optional(),
});

export const questionItemSchema = z.strictObject({
  question: nonBlankText,
  header: boundedText,
  options: z.array(questionOptionSchema).min(1).max(9),
  multiSelect: z.boolean(),
});

// Names are question texts, values the answers given; the object may be empty.
// Names are free text, so a member may be called "__proto__": every own
// member is checked by walking Object.keys, which lists it like any other
// (a record schema would pass over it unchecked).
const isAnswersMapValue = (value: unknown): value is Record<string, string> => {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  const members = value as Record<string, unknown>;
  for (const name of Object.keys(members)) {
    if (name.length === 0) return false;
    const answer = Object.getOwnPropertyDescriptor(members, name)?.value;
    if (!isBoundedText(answer)) return false;
  }
  return true;
};
export const answersMapSchema = z.custom<Record<string, string>>(isAnswersMapValue);

export const activeQuestionSchema = z
  .strictObject({
    session_handle: handle,
    generation: positive,
    phase: z.enum(QUESTION_PHASES),
    questions: z.array(questionItemSchema).min(1),
    current_index: count,
    request_id: handle.nullable(),
    routable: z.boolean(),
    capture_available: z.boolean(),
    remaining_seconds: seconds,
    compose_generation: positive.nullable(),
    capture_mode: captureMode.nullable(),
    draft_text: boundedText.nullable(),
    answers: answersMapSchema,
    source_name: sourceName.nullish(),
  })
  .check((ctx) => {
    if (ctx.value.current_index >= ctx.value.questions.length) {
      ctx.issues.push({ code: "custom", message: "current_index", input: ctx.value });
    }
  });

export const questionSnapshotSchema = z.strictObject({
  type: z.literal("agent.question.snapshot"),
  version: version1,
  revision: count,
  active: activeQuestionSchema.nullable(),
});

// ---- agent.sessions (no version member) ----

export const sessionEntrySchema = z.strictObject({
  session_handle: handle,
  agent: agentKind,
  source_name: sourceName,
  unread: z.boolean(),
  needs_input: z.boolean(),
  can_reply: z.boolean(),
  latest_response: boundedText.nullable(),
  reply_phase: replyPhase,
  compose_generation: positive.nullable(),
  capture_mode: captureMode.nullable(),
  draft_text: boundedText.nullable(),
});

export const agentSessionsSchema = z.strictObject({
  type: z.literal("agent.sessions"),
  sessions: z.array(sessionEntrySchema),
});

// ---- enhancement.bakeoff.* ----

const bakeoffBase = {
  version: version1,
  run_id: z.string().regex(BAKEOFF_RUN_ID_PATTERN),
  generation: positive,
};

const bakeoffTotal = z.custom<number>((v) => typeof v === "number" && Number.isSafeInteger(v) && v >= 2 && v <= 8);

export const bakeoffMetadataSchema = z.strictObject({
  serving_contract: z.enum(["raw-v1", "wrap-v2", "chatml"]).nullable(),
  device_mode: z.enum(["cpu", "gpu"]).nullable(),
  resident_warm: z.boolean().nullable(),
  load_ms: count.nullable(),
  inference_ms: count.nullable(),
  execution_mode: z.enum(["whole", "batched"]).nullable(),
  chunk_count: positive.nullable(),
});

const bakeoffCountsHold = (m: { pair_index: number; finished_count: number; total_count: number }): boolean =>
  m.pair_index < m.total_count && m.finished_count <= m.total_count;

const countsCheck = (ctx: { value: { pair_index: number; finished_count: number; total_count: number }; issues: unknown[] }) => {
  if (!bakeoffCountsHold(ctx.value)) ctx.issues.push({ code: "custom", message: "counts", input: ctx.value });
};

export const bakeoffStartedSchema = z.strictObject({
  type: z.literal("enhancement.bakeoff.started"),
  ...bakeoffBase,
  total_count: bakeoffTotal,
});

export const bakeoffRevokedSchema = z.strictObject({
  type: z.literal("enhancement.bakeoff.revoked"),
  ...bakeoffBase,
  reason: z.enum(["experimental_disabled", "eula_acceptance_required", "lockdown_locked", "shutdown"]),
});

export const bakeoffProgressSchema = z
  .strictObject({
    type: z.literal("enhancement.bakeoff.progress"),
    ...bakeoffBase,
    pair_index: count,
    state: z.enum(["queued", "loading", "running", "failed", "cancelled"]),
    finished_count: count,
    total_count: bakeoffTotal,
    metadata: bakeoffMetadataSchema,
    error_code: z.string().regex(BAKEOFF_ERROR_CODE_PATTERN).nullable(),
  })
  .check(countsCheck);

export const bakeoffResultSchema = z
  .strictObject({
    type: z.literal("enhancement.bakeoff.result"),
    ...bakeoffBase,
    pair_index: count,
    state: z.enum(["complete", "unchanged"]),
    finished_count: count,
    total_count: bakeoffTotal,
    metadata: bakeoffMetadataSchema,
    output: z.string().max(BAKEOFF_OUTPUT_MAX_LENGTH),
  })
  .check(countsCheck);

export const bakeoffMessageSchema = z.discriminatedUnion("type", [
  bakeoffStartedSchema,
  bakeoffRevokedSchema,
  bakeoffProgressSchema,
  bakeoffResultSchema,
]);

// ---- Types of what the schemas accept ----

export type CompletionEntry = z.infer<typeof completionEntrySchema>;
export type ActiveCompletion = z.infer<typeof activeCompletionSchema>;
export type RetainedDraft = z.infer<typeof retainedDraftSchema>;
export type ResponseQueueSnapshotMessage = z.infer<typeof responseQueueSnapshotSchema>;
export type AgentInteraction = z.infer<typeof interactionSchema>;
export type InteractionStateMessage = z.infer<typeof interactionStateSchema>;
export type ComposeStateMessage = z.infer<typeof composeStateSchema>;
export type ComposePreviewMessage = z.infer<typeof composePreviewSchema>;
export type ComposeFinalMessage = z.infer<typeof composeFinalSchema>;
export type ComposeMessage = z.infer<typeof composeMessageSchema>;
export type QuestionOption = z.infer<typeof questionOptionSchema>;
export type QuestionItem = z.infer<typeof questionItemSchema>;
export type AnswersMap = z.infer<typeof answersMapSchema>;
export type ActiveQuestion = z.infer<typeof activeQuestionSchema>;
export type QuestionSnapshotMessage = z.infer<typeof questionSnapshotSchema>;
export type SessionEntry = z.infer<typeof sessionEntrySchema>;
export type AgentSessionsMessage = z.infer<typeof agentSessionsSchema>;
export type BakeoffMetadata = z.infer<typeof bakeoffMetadataSchema>;
export type BakeoffStartedMessage = z.infer<typeof bakeoffStartedSchema>;
export type BakeoffRevokedMessage = z.infer<typeof bakeoffRevokedSchema>;
export type BakeoffProgressMessage = z.infer<typeof bakeoffProgressSchema>;
export type BakeoffResultMessage = z.infer<typeof bakeoffResultSchema>;
export type BakeoffMessage = z.infer<typeof bakeoffMessageSchema>;

/** The agent messages that reach listeners only after the schemas and the privacy guard. */
export type ValidatedAgentMessage =
  | ResponseQueueSnapshotMessage
  | InteractionStateMessage
  | ComposeMessage
  | QuestionSnapshotMessage
  | AgentSessionsMessage;
