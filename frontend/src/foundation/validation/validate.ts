// The gate of every inbound socket frame: the envelope rule, the strict
// schemas of the agent and bake-off messages and the privacy guard. Nothing
// here throws or logs; a refused message is simply not delivered.
import type { z } from "zod";
import { containsPrivateKey } from "./privacy";
import {
  agentSessionsSchema,
  bakeoffMessageSchema,
  composeMessageSchema,
  interactionStateSchema,
  questionSnapshotSchema,
  responseQueueSnapshotSchema,
} from "./schemas";

/** One frame of the event socket: a JSON object with a string `type`. */
export interface SocketMessage {
  type: string;
  [member: string]: unknown;
}

export const isJsonObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** True when every member of the record is one of the names. */
export function hasOnlyKeys(record: Record<string, unknown>, names: readonly string[]): boolean {
  return Object.keys(record).every((name) => names.includes(name));
}

/**
 * An independent deep copy of a JSON value. Own members named "__proto__"
 * (possible as answer-map names) stay plain members of the copy.
 */
export function cloneJson<T>(value: T): T {
  if (typeof value !== "object" || value === null) return value;
  if (Array.isArray(value)) return value.map((element) => cloneJson(element)) as T;
  const copy: Record<string, unknown> = {};
  for (const name of Object.keys(value)) {
    const member = cloneJson((value as Record<string, unknown>)[name]);
    if (name === "__proto__") {
      Object.defineProperty(copy, name, { value: member, enumerable: true, writable: true, configurable: true });
    } else {
      copy[name] = member;
    }
  }
  return copy as T;
}

function validateAgentMessage(message: SocketMessage, schema: z.ZodType): SocketMessage | null {
  if (containsPrivateKey(message)) return null;
  if (!schema.safeParse(message).success) return null;
  return cloneJson(message);
}

export const validateResponseQueueSnapshot = (message: SocketMessage) =>
  validateAgentMessage(message, responseQueueSnapshotSchema);
export const validateInteractionState = (message: SocketMessage) =>
  validateAgentMessage(message, interactionStateSchema);
/** Any other type beginning "agent.compose." is refused by the schema. */
export const validateComposeMessage = (message: SocketMessage) => validateAgentMessage(message, composeMessageSchema);
export const validateQuestionSnapshot = (message: SocketMessage) => validateAgentMessage(message, questionSnapshotSchema);
export const validateAgentSessions = (message: SocketMessage) => validateAgentMessage(message, agentSessionsSchema);

/** Bake-off messages have no privacy guard and are delivered as parsed. */
export function validateBakeoffMessage(message: SocketMessage): SocketMessage | null {
  return bakeoffMessageSchema.safeParse(message).success ? message : null;
}

/**
 * The message to deliver for a parsed frame, or null to drop it. Agent
 * messages come back as a deep copy (one per frame, shared by all listeners);
 * every type without a schema comes back as the very value it was given.
 */
export function validateSocketMessage(value: unknown): SocketMessage | null {
  try {
    if (!isJsonObject(value) || typeof value.type !== "string") return null;
    const message = value as SocketMessage;
    const type = message.type;
    if (type.startsWith("enhancement.bakeoff.")) return validateBakeoffMessage(message);
    if (type === "agent.response_queue.snapshot") return validateResponseQueueSnapshot(message);
    if (type === "agent.interaction.state") return validateInteractionState(message);
    if (type.startsWith("agent.compose.")) return validateComposeMessage(message);
    if (type === "agent.question.snapshot") return validateQuestionSnapshot(message);
    if (type === "agent.sessions") return validateAgentSessions(message);
    return message;
  } catch {
    // A value no JSON parser produces (for example a getter that throws) is refused too.
    return null;
  }
}
