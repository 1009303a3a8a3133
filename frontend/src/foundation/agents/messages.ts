// The agent messages of the event socket, as the HUD and the settings
// window read and send them. Inbound agent messages of the validated types
// reach listeners only after their schema and the privacy guard passed, so a
// listener may read them by `type` with these types.
import type { SocketMessage } from "../validation/validate";
import type { ValidatedAgentMessage } from "../validation/schemas";
import type { AgentKind, Handle } from "../validation/values";

export type {
  ActiveCompletion,
  ActiveQuestion,
  AgentInteraction,
  AgentSessionsMessage,
  AnswersMap,
  CompletionEntry,
  ComposeFinalMessage,
  ComposeMessage,
  ComposePreviewMessage,
  ComposeStateMessage,
  InteractionStateMessage,
  QuestionItem,
  QuestionOption,
  QuestionSnapshotMessage,
  ResponseQueueSnapshotMessage,
  RetainedDraft,
  SessionEntry,
  ValidatedAgentMessage,
} from "../validation/schemas";
export type { AnswerPayload } from "../validation/predicates";
export {
  AGENT_KINDS,
  CAPTURE_MODES,
  INTERACTION_KINDS,
  INTERACTION_STATUSES,
  QUESTION_PHASES,
  REPLY_PHASES,
  RESPONSE_QUEUE_PHASES,
  isHandle,
} from "../validation/values";
export type {
  AgentKind,
  CaptureMode,
  Handle,
  InteractionKind,
  InteractionStatus,
  QuestionPhase,
  ReplyPhase,
  ResponseQueuePhase,
} from "../validation/values";

/** The question phases after which a question takes no further answer. */
export const TERMINAL_QUESTION_PHASES = ["answered", "deferred", "expired", "held_failed"] as const;

const VALIDATED_AGENT_TYPES: ReadonlySet<string> = new Set([
  "agent.response_queue.snapshot",
  "agent.interaction.state",
  "agent.compose.state",
  "agent.compose.preview",
  "agent.compose.final",
  "agent.question.snapshot",
  "agent.sessions",
]);

/**
 * The message as a validated agent message when its type is one of them.
 * Only for messages delivered by the event socket, which has already held
 * them to their schemas.
 */
export function asValidatedAgentMessage(message: SocketMessage): ValidatedAgentMessage | null {
  return VALIDATED_AGENT_TYPES.has(message.type) ? (message as unknown as ValidatedAgentMessage) : null;
}

// ---- Inbound agent messages without a schema ----
// These pass the socket as the engine sent them; read only the members named
// here and check their values before use.

/** An agent finished a turn. */
export interface AgentCompletionMessage extends SocketMessage {
  type: "agent.completion";
  completion?: { kind?: unknown; agent?: unknown };
}

/** Asks the HUD to toggle its agent view. */
export interface AgentHudViewMessage extends SocketMessage {
  type: "agent-hud-view";
}

/** Speech playback started ("speaking") or stopped ("idle"). */
export interface SpeechStateMessage extends SocketMessage {
  type: "speech.state";
  state?: unknown;
  engine?: unknown;
}

/** A signal to read the speech status again. */
export interface SpeechEngineHealthMessage extends SocketMessage {
  type: "speech.engine_health";
}

// ---- Outbound agent messages ----

/** The draft a reply message is for: a managed session's draft, or the active response's. */
export type DraftTarget = { session_handle: string } | { completion_id: string };

export interface AgentSessionsSelectMessage {
  type: "agent.sessions.select";
  session_handle: string;
}
export interface AgentSessionsDraftBeginMessage {
  type: "agent.sessions.draft.begin";
  session_handle: string;
}
export interface PermissionDecisionMessage {
  type: "agent.permission.allow" | "agent.permission.deny" | "agent.interaction.defer";
  version: 1;
  request_id: string;
}
export interface QuestionDeferMessage {
  type: "agent.interaction.defer";
  version: 1;
  session_handle: Handle;
  generation: number;
}
export interface QuestionAnswerMessage {
  type: "agent.question.answer";
  version: 1;
  session_handle: Handle;
  generation: number;
  answers: Record<string, string>;
}
export interface QuestionAckMessage {
  type: "agent.question.ack";
  version: 1;
  session_handle: Handle;
  generation: number;
}
export interface DraftAckMessage {
  type: "agent.response.draft.ack";
  version: 1;
  completion_id: Handle;
  generation: number;
}
export type DraftEditMessage = {
  type: "agent.response.draft.edit";
  version: 1;
  generation: number;
} & Partial<DraftTargetMembers>;
export type DraftTextMessage = {
  type: "agent.response.draft.update" | "agent.response.draft.submit";
  version: 1;
  generation: number;
  text: string;
} & Partial<DraftTargetMembers>;

type DraftTargetMembers = { session_handle: string; completion_id: string };

/** The agent kind of a completion or speech message, when it is a known one. */
export function knownAgentKind(value: unknown): AgentKind | null {
  return value === "claude" || value === "codex" ? value : null;
}
