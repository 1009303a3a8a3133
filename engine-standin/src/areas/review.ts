// The review popup's requests: a rating, written feedback and the dismissal
// of the rating request. The user's contact address is the setting
// `customer_email`, read with the other settings.
import type { Standin } from "../server.js";
import { badRequest, ok, requireInteger, requireString } from "../http.js";

const DISMISS_REASONS = ["later", "never"];

export function registerReview(s: Standin): void {
  const r = s.router;

  r.post("/api/review", (ctx) => {
    const body = ctx.object();
    requireInteger(body, "rating", 1, 5);
    requireString(body, "customer_email");
    return ok({ ok: true });
  });

  r.post("/api/feedback", (ctx) => {
    const body = ctx.object();
    if (requireString(body, "feedback").trim() === "") throw badRequest("invalid_field", "feedback must not be blank");
    requireString(body, "customer_email");
    return ok({ ok: true });
  });

  r.post("/api/review/dismiss", (ctx) => {
    const reason = requireString(ctx.object(), "reason");
    if (!DISMISS_REASONS.includes(reason)) throw badRequest("invalid_field", "reason is later or never");
    return ok({ ok: true });
  });
}
