// The review popup's endpoints and the socket messages that open the review
// and error popups, as the settings window and the popup use them.
import { describe, expect, it } from "vitest";
import { until, useStandin } from "../test-support.js";

const engine = useStandin("standin-review-");
const call = engine.call;

describe("review endpoints", () => {
  it.each([
    ["a rating", "/api/review", { rating: 5, customer_email: "a@b.c" }, 200],
    ["a rating of 0", "/api/review", { rating: 0, customer_email: "a@b.c" }, 400],
    ["a rating without an address", "/api/review", { rating: 3 }, 400],
    ["feedback", "/api/feedback", { feedback: "More voices.", customer_email: "a@b.c" }, 200],
    ["blank feedback", "/api/feedback", { feedback: "   ", customer_email: "a@b.c" }, 400],
    ["a dismissal for later", "/api/review/dismiss", { reason: "later" }, 200],
    ["a dismissal for ever", "/api/review/dismiss", { reason: "never" }, 200],
    ["a dismissal for no reason it knows", "/api/review/dismiss", { reason: "soon" }, 400],
  ])("answers %s", async (_what, path, body, status) => {
    const reply = await call("POST", path, body);
    expect(reply.status).toBe(status);
    if (status === 400) expect(reply.json.error_code).toBe("invalid_field");
  });

  it("keeps the contact address among the settings, empty until set", async () => {
    expect((await call("GET", "/api/config")).json.customer_email).toBe("");
    await call("PUT", "/__standin/state", { config: { customer_email: "ada@example.org" } });
    expect((await call("GET", "/api/config")).json.customer_email).toBe("ada@example.org");
  });
});

describe("popup requests on the socket", () => {
  it("pushes the review prompt and an error dialog from the shared fixtures", async () => {
    const { frames } = await engine.connect();
    await call("POST", "/__standin/emit", { fixture: "popups/review-prompt" });
    await call("POST", "/__standin/emit", { fixture: "popups/error-dialog", set: { code: "custom" } });
    await until(() => frames.length >= 2);
    expect(frames[0]).toEqual({ type: "review.prompt" });
    expect(frames[1]).toMatchObject({ type: "error.dialog", code: "custom", title: "Microphone unavailable" });
    expect(Object.keys(frames[1]).sort()).toEqual(["code", "message", "retry_action", "title", "type"]);
  });
});
