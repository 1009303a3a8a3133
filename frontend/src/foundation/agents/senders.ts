// The checked senders with which a window answers the engine's agent
// messages. Each checks its arguments, builds the message with `type` and
// `version` first and the members in a fixed order, and hands it to the
// event socket's send. A refused call sends nothing and returns false; so
// does a call while the connection is not open. Nothing is queued or retried.
import type { SendMessage } from "../socket/event-socket-client";
import type { SocketMessage } from "../validation/validate";
import { isAnswerPayload } from "../validation/predicates";
import { isBlank, isDraftText, isHandle, isPositiveSafeInteger } from "../validation/values";
import type { DraftTarget } from "./messages";

function sendChecked(send: SendMessage, valid: boolean, message: Record<string, unknown>): boolean {
  return valid ? send(message as SocketMessage) : false;
}

/**
 * The target's members, unchecked, in the order given. Only the two target
 * members are taken: anything else on the object cannot reach the message.
 */
function targetMembers(target: DraftTarget | undefined): Record<string, unknown> {
  const members: Record<string, unknown> = {};
  if (typeof target !== "object" || target === null) return members;
  for (const name of Object.keys(target)) {
    if (name === "session_handle" || name === "completion_id") members[name] = (target as Record<string, unknown>)[name];
  }
  return members;
}

export function sendQuestionAnswer(send: SendMessage, sessionHandle: string, generation: number, answers: unknown): boolean {
  return sendChecked(send, isHandle(sessionHandle) && isPositiveSafeInteger(generation) && isAnswerPayload(answers), {
    type: "agent.question.answer",
    version: 1,
    session_handle: sessionHandle,
    generation,
    answers,
  });
}

/** Defers a question (the question form of "agent.interaction.defer"). */
export function sendQuestionDefer(send: SendMessage, sessionHandle: string, generation: number): boolean {
  return sendChecked(send, isHandle(sessionHandle) && isPositiveSafeInteger(generation), {
    type: "agent.interaction.defer",
    version: 1,
    session_handle: sessionHandle,
    generation,
  });
}

export function sendQuestionAck(send: SendMessage, sessionHandle: string, generation: number): boolean {
  return sendChecked(send, isHandle(sessionHandle) && isPositiveSafeInteger(generation), {
    type: "agent.question.ack",
    version: 1,
    session_handle: sessionHandle,
    generation,
  });
}

export function sendDraftAck(send: SendMessage, completionId: string, generation: number): boolean {
  return sendChecked(send, isHandle(completionId) && isPositiveSafeInteger(generation), {
    type: "agent.response.draft.ack",
    version: 1,
    completion_id: completionId,
    generation,
  });
}

export function sendDraftEdit(send: SendMessage, generation: number, target?: DraftTarget): boolean {
  return sendChecked(send, isPositiveSafeInteger(generation), {
    type: "agent.response.draft.edit",
    version: 1,
    ...targetMembers(target),
    generation,
  });
}

/** Mirrors the draft text; an empty text is allowed. At most 50,000 UTF-16 code units. */
export function sendDraftUpdate(send: SendMessage, generation: number, text: string, target?: DraftTarget): boolean {
  return sendChecked(send, isPositiveSafeInteger(generation) && isDraftText(text), {
    type: "agent.response.draft.update",
    version: 1,
    ...targetMembers(target),
    generation,
    text,
  });
}

/** Submits the draft; the text must not be blank. At most 50,000 UTF-16 code units. */
export function sendDraftSubmit(send: SendMessage, generation: number, text: string, target?: DraftTarget): boolean {
  return sendChecked(send, isPositiveSafeInteger(generation) && isDraftText(text) && !isBlank(text), {
    type: "agent.response.draft.submit",
    version: 1,
    ...targetMembers(target),
    generation,
    text,
  });
}
