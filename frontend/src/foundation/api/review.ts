// The review popup's requests: a star rating, written feedback and the
// dismissal of the request for a rating.

import { apiRequest, engineUrl, jsonBody } from "./request";

export type ReviewDismissReason = "later" | "never";

export function submitReview(body: { rating: number; customer_email: string }): Promise<unknown> {
  return apiRequest(engineUrl("/api/review"), { method: "POST", ...jsonBody(body) });
}

export function submitFeedback(body: { feedback: string; customer_email: string }): Promise<unknown> {
  return apiRequest(engineUrl("/api/feedback"), { method: "POST", ...jsonBody(body) });
}

/** Never rejects: a failure is only logged (by the request's own log lines). */
export async function dismissReview(reason: ReviewDismissReason): Promise<void> {
  try {
    await apiRequest(engineUrl("/api/review/dismiss"), { method: "POST", ...jsonBody({ reason }) });
  } catch {
    // logged by the request helper
  }
}
