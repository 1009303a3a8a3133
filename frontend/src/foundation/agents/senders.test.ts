import { beforeEach, describe, expect, it, vi } from "vitest";
import {
  sendDraftAck,
  sendDraftEdit,
  sendDraftSubmit,
  sendDraftUpdate,
  sendQuestionAck,
  sendQuestionAnswer,
  sendQuestionDefer,
  type DraftTarget,
} from "./index";
import type { SendMessage } from "../socket/event-socket-client";

// A send that records the frames as the socket would write them.
let frames: string[];
let open: boolean;
const send: SendMessage = (message) => {
  if (!open) return false;
  frames.push(JSON.stringify(message));
  return true;
};
beforeEach(() => {
  frames = [];
  open = true;
});

const a = (n: number) => "a".repeat(n);
const session = { session_handle: "sess_1" } as const;

describe("agent senders", () => {
  it.each<[string, () => boolean, string]>([
    ["question answer", () => sendQuestionAnswer(send, "sess_1", 2, { "Which DB?": "SQLite" }),
      '{"type":"agent.question.answer","version":1,"session_handle":"sess_1","generation":2,"answers":{"Which DB?":"SQLite"}}'],
    ["question defer", () => sendQuestionDefer(send, "sess_1", 2),
      '{"type":"agent.interaction.defer","version":1,"session_handle":"sess_1","generation":2}'],
    ["question ack", () => sendQuestionAck(send, "sess_1", 2),
      '{"type":"agent.question.ack","version":1,"session_handle":"sess_1","generation":2}'],
    ["draft ack", () => sendDraftAck(send, "cmp_9", 3),
      '{"type":"agent.response.draft.ack","version":1,"completion_id":"cmp_9","generation":3}'],
    ["draft edit without target", () => sendDraftEdit(send, 3),
      '{"type":"agent.response.draft.edit","version":1,"generation":3}'],
    ["draft edit of a session", () => sendDraftEdit(send, 3, session),
      '{"type":"agent.response.draft.edit","version":1,"session_handle":"sess_1","generation":3}'],
    ["draft update of the active response", () => sendDraftUpdate(send, 3, "Fix it", { completion_id: "cmp_9" }),
      '{"type":"agent.response.draft.update","version":1,"completion_id":"cmp_9","generation":3,"text":"Fix it"}'],
    ["draft update with an empty text", () => sendDraftUpdate(send, 3, "", session),
      '{"type":"agent.response.draft.update","version":1,"session_handle":"sess_1","generation":3,"text":""}'],
    ["draft submit", () => sendDraftSubmit(send, 3, "Ship it.", session),
      '{"type":"agent.response.draft.submit","version":1,"session_handle":"sess_1","generation":3,"text":"Ship it."}'],
    // the target is copied unchecked, but nothing beyond its two members
    ["draft submit with an unchecked, odd target", () =>
      sendDraftSubmit(send, 3, "x", { completion_id: "not a handle!", type: "agent.permission.allow" } as unknown as DraftTarget),
      '{"type":"agent.response.draft.submit","version":1,"completion_id":"not a handle!","generation":3,"text":"x"}'],
  ])("%s: sends exactly the message", (_what, call, frame) => {
    expect(call()).toBe(true);
    expect(frames).toEqual([frame]);
  });

  const answersOf = (total: number) => ({ [a(10)]: a(total - 10) });
  it.each<[string, () => boolean, boolean]>([
    ["generation 0", () => sendQuestionAck(send, "sess_1", 0), false],
    ["a negative generation", () => sendQuestionDefer(send, "sess_1", -1), false],
    ["generation 1.5", () => sendDraftAck(send, "cmp_9", 1.5), false],
    ["generation 2^53", () => sendDraftEdit(send, 2 ** 53), false],
    ["a generation given as text", () => sendDraftUpdate(send, "3" as unknown as number, "x"), false],
    ["a session handle with a blank", () => sendQuestionDefer(send, "sess 1", 2), false],
    ["a session handle of 513 characters", () => sendQuestionAck(send, a(513), 2), false],
    ["a completion id with a full stop", () => sendDraftAck(send, "cmp.9", 2), false],
    ["empty answers", () => sendQuestionAnswer(send, "sess_1", 2, {}), false],
    ["answers with a blank value", () => sendQuestionAnswer(send, "sess_1", 2, { q: " \n" }), false],
    ["answers with an empty name", () => sendQuestionAnswer(send, "sess_1", 2, { "": "yes" }), false],
    ["answers with a non-text value", () => sendQuestionAnswer(send, "sess_1", 2, { q: 1 }), false],
    ["answers given as an array", () => sendQuestionAnswer(send, "sess_1", 2, ["yes"]), false],
    ["answers of exactly 500,000 units", () => sendQuestionAnswer(send, "sess_1", 2, answersOf(500_000)), true],
    ["answers of 500,001 units", () => sendQuestionAnswer(send, "sess_1", 2, answersOf(500_001)), false],
    ["answers whose names and values add up past 500,000", () =>
      sendQuestionAnswer(send, "sess_1", 2, { [a(200_000)]: a(100_000), b: a(200_000) }), false],
    ["answers with an astral character at the limit", () =>
      sendQuestionAnswer(send, "sess_1", 2, { q: a(499_998) + "😀" }), false],
    ["a draft of 50,000 units", () => sendDraftUpdate(send, 1, a(50_000)), true],
    ["a draft of 50,001 units", () => sendDraftUpdate(send, 1, a(50_001)), false],
    ["a draft of 49,999 units and an astral character", () => sendDraftSubmit(send, 1, a(49_999) + "😀"), false],
    ["a draft that is not text", () => sendDraftUpdate(send, 1, null as unknown as string), false],
    ["a submit of only blanks and line breaks", () => sendDraftSubmit(send, 1, "  \n\r\n\u2029 "), false],
    ["an empty submit", () => sendDraftSubmit(send, 1, ""), false],
    ["a submit of 50,000 units", () => sendDraftSubmit(send, 1, a(50_000)), true],
  ])("%s", (_what, call, sent) => {
    expect(call()).toBe(sent);
    expect(frames).toHaveLength(sent ? 1 : 0);
  });

  it("returns false for valid arguments while the connection is not open", () => {
    open = false;
    const spy = vi.fn(send);
    expect(sendQuestionAnswer(spy, "sess_1", 2, { q: "yes" })).toBe(false);
    expect(sendQuestionDefer(spy, "sess_1", 2)).toBe(false);
    expect(sendQuestionAck(spy, "sess_1", 2)).toBe(false);
    expect(sendDraftAck(spy, "cmp_9", 2)).toBe(false);
    expect(sendDraftEdit(spy, 2)).toBe(false);
    expect(sendDraftUpdate(spy, 2, "x")).toBe(false);
    expect(sendDraftSubmit(spy, 2, "x")).toBe(false);
    expect(spy).toHaveBeenCalledTimes(7);
    expect(frames).toEqual([]);
  });
});
