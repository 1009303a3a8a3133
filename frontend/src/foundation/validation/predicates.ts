// Record predicates over the schemas, for code that holds a single record
// (the HUD's agent state, the outbound senders).
import type { z } from "zod";
import {
  activeCompletionSchema,
  activeQuestionSchema,
  answersMapSchema,
  completionEntrySchema,
  interactionSchema,
  questionItemSchema,
  questionOptionSchema,
  retainedDraftSchema,
  sessionEntrySchema,
  type ActiveCompletion,
  type ActiveQuestion,
  type AnswersMap,
  type AgentInteraction,
  type CompletionEntry,
  type QuestionItem,
  type QuestionOption,
  type RetainedDraft,
  type SessionEntry,
} from "./schemas";
import { TEXT_MAX_LENGTH, isNonBlankText } from "./values";
import { isJsonObject } from "./validate";

const predicate =
  <T>(schema: z.ZodType) =>
  (value: unknown): value is T =>
    schema.safeParse(value).success;

export const isCompletionEntry = predicate<CompletionEntry>(completionEntrySchema);
export const isActiveCompletion = predicate<ActiveCompletion>(activeCompletionSchema);
export const isRetainedDraft = predicate<RetainedDraft>(retainedDraftSchema);
export const isInteraction = predicate<AgentInteraction>(interactionSchema);
export const isQuestionOption = predicate<QuestionOption>(questionOptionSchema);
export const isQuestionItem = predicate<QuestionItem>(questionItemSchema);
export const isAnswersMap = predicate<AnswersMap>(answersMapSchema);
export const isActiveQuestion = predicate<ActiveQuestion>(activeQuestionSchema);
export const isSessionEntry = predicate<SessionEntry>(sessionEntrySchema);

/** Answers a window sends for a question: names are question texts, values the answers. */
export type AnswerPayload = Record<string, string>;

/**
 * An outbound answers payload: at least one member, every name non-empty,
 * every value non-blank, and names plus values at most 500,000 UTF-16 code
 * units in all.
 */
export function isAnswerPayload(value: unknown): value is AnswerPayload {
  if (!isJsonObject(value)) return false;
  const names = Object.keys(value);
  if (names.length === 0) return false;
  let total = 0;
  for (const name of names) {
    const answer = value[name];
    if (name.length === 0 || !isNonBlankText(answer)) return false;
    total += name.length + answer.length;
    if (total > TEXT_MAX_LENGTH) return false;
  }
  return true;
}
