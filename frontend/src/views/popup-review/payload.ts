// The review popup's first step, sent before "popup-review:show".

export type ReviewInitialStep = "rating" | "feedback";

export interface ReviewInitPayload {
  initialStep: ReviewInitialStep | (string & {});
}

/** "feedback" when the payload asks for it, else "rating". */
export function initialStepOf(value: unknown): ReviewInitialStep {
  const step = typeof value === "object" && value !== null ? (value as { initialStep?: unknown }).initialStep : undefined;
  return step === "feedback" ? "feedback" : "rating";
}
