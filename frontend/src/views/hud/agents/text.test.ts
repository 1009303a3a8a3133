import { describe, expect, it } from "vitest";
import { responseLabel } from "./panels/cards";
import { sessionForKey } from "./panels/cards";
import { coilBarScale } from "./panels/reply-rail";
import { optionForKey } from "./panels/question";
import { question, response, session } from "./test-support";
import {
  agentSourceLabel,
  compactQuestionPillProps,
  formatReplyCountdown,
  humanizeSourceName,
  isResponseTruncated,
  measureCompactPillWidth,
  sessionTabAccessibleName,
  spineSegmentsFromSpokenSummary,
  stripSpokenSummaryLine,
} from "./text";
import type { ActiveQuestion } from "../../../foundation/agents";

describe("text helpers", () => {
  it.each([
    ["Done.\n🔊 Fixed it.\n\n  \n", "Done."],
    ["Done.\r\nNext.\r\n\u2261\u0192\u00F6\u00E8 read as code page 437", "Done.\nNext."],
    ["Done.\n  \u00F0\u0178\u201D\u0160 read as Windows-1252  ", "Done."],
    ["🔊 only the speaker line", ""],
    ["The glyph 🔊 inside a line stays.", "The glyph 🔊 inside a line stays."],
  ])("stripSpokenSummaryLine(%j)", (text, stripped) => {
    expect(stripSpokenSummaryLine(text)).toBe(stripped);
  });

  it.each([
    ["my-projectName", "my project Name"],
    ["my-project_next", "my project next"],
    ["bigRepo", "big Repo"],
    ["v2Api  x", "v2 Api x"],
  ])("humanizeSourceName(%s)", (name, human) => expect(humanizeSourceName(name)).toBe(human));

  it("names the agent and a source that is not its own name", () => {
    expect(agentSourceLabel("claude", "my-projectName")).toBe("Claude, my project Name");
    expect(agentSourceLabel("claude", "Claude")).toBe("Claude");
    expect(agentSourceLabel("codex", "")).toBe("Codex");
    expect(agentSourceLabel("codex", null)).toBe("Codex");
  });

  it.each([
    [65.4, "1:06"],
    [75.2, "1:16"],
    [0, "0:00"],
    [-3, "0:00"],
    [600, "10:00"],
  ])("formatReplyCountdown(%d) is %s", (s, text) => expect(formatReplyCountdown(s)).toBe(text));

  it.each([
    ["", false],
    ["  \n ", false],
    ["a\nb\nc\nd", false],
    ["a\nb\nc\nd\ne", true],
    [`${"x".repeat(46)}\nb\nc\nd`, true],
    ["x".repeat(180), false],
    ["x".repeat(181), true],
  ])("isResponseTruncated(%j) is %s", (text, truncated) => expect(isResponseTruncated(text)).toBe(truncated));

  it.each<[string | null, number[]]>([
    [null, [1]],
    ["  ", [1]],
    ["Done. Tests pass!", [5, 11]],
    ["What now?? Ok", [10, 2]],
    ["...", [3]],
  ])("spine segments of %j", (text, segments) => expect(spineSegmentsFromSpokenSummary(text)).toEqual(segments));

  it.each([
    [72.5, 142],
    [0, 108],
    [10, 108],
    [400, 256],
    [187.5, 256],
    [187, 256],
    [185.2, 254],
  ])("the compact pill for a name %d px wide is %d px", (w, px) => expect(measureCompactPillWidth("name", () => w)).toBe(px));

  it("names a session tab by its state", () => {
    expect(sessionTabAccessibleName(session("s", { source_name: "web", needs_input: true, unread: true }), true)).toBe("Claude, web. Waiting for your answer. Current session.");
    expect(sessionTabAccessibleName(session("s", { source_name: "web", unread: true }), false)).toBe("Claude, web. New response you have not read.");
    expect(sessionTabAccessibleName(session("s", { agent: "codex", source_name: "api", can_reply: false, unread: true }), false)).toBe(
      "Codex, api. Read only for now. Reply in your terminal.",
    );
  });
});

describe("keys", () => {
  const two = [session("a"), session("b")];
  it.each<[string, boolean, string | null, string | null]>([
    ["Tab", false, "b", "a"],
    ["Tab", true, "a", "b"],
    ["Tab", false, null, "b"],
    ["2", false, "a", "b"],
    ["3", false, "a", null],
    ["0", false, "a", null],
  ])("Ctrl+%s (Shift %s) from %s chooses %s", (key, shift, from, to) => {
    expect(sessionForKey(two, from, key, shift)).toBe(to);
  });

  it("the tenth session has no digit", () => {
    const ten = Array.from({ length: 10 }, (_, i) => session(`s${i}`));
    expect(sessionForKey(ten, "s0", "9", false)).toBe("s8");
    expect(sessionForKey(ten, "s0", "0", false)).toBeNull();
  });

  it.each([
    ["2", 3, 1],
    ["4", 3, null],
    ["0", 3, null],
    ["9", 9, 8],
    ["a", 3, null],
  ])("in the answer field %s of %d options chooses %s", (key, n, option) => expect(optionForKey(key, n)).toBe(option));

  it("the voice coil follows the louder of rms and 0.6 of the peak", () => {
    expect(coilBarScale({ rms: 0, peak: 0 }, 0)).toBe(0.25);
    expect(coilBarScale({ rms: 1, peak: 1 }, 4)).toBe(1);
    expect(coilBarScale({ rms: 0.04, peak: 0.25 }, 0)).toBeCloseTo(0.25 + Math.sqrt(0.15) * 0.56);
  });
});

describe("spoken labels", () => {
  const base = {
    remainingCount: 0,
    truncated: false,
    speaking: false,
    spokenSummary: null,
    markerKnown: false,
    replyWindow: null,
    replyDraft: null,
    railPhase: null,
    railText: "",
    expanded: false,
    showSummaryText: false,
    sessions: [],
    activeSessionHandle: null,
    compactConsole: false,
  };
  const c = response("cmp_a", { text: "Fixed the bug\n🔊 Fixed it.", source_name: "my-projectName" });
  it.each<[string, Record<string, unknown>, string]>([
    ["plain", {}, "Claude, my project Name. Fixed the bug"],
    ["a summary, summary text off", { spokenSummary: "Fixed it.", markerKnown: true }, "Claude, my project Name. Spoken summary. Fixed the bug"],
    ["summary text on, no summary", { showSummaryText: true }, "Claude, my project Name. No summary for this reply"],
    ["a summary that is null", { markerKnown: true }, "Claude, my project Name. Fixed the bug. No audio for this reply"],
    ["a summary that is missing", { markerKnown: false }, "Claude, my project Name. Fixed the bug"],
    ["a long response, a queue and a reply window", { truncated: true, remainingCount: 2, replyWindow: 65.4 }, "Claude, my project Name. Fixed the bug. Response continues. 2 in queue. Reply for 1:06"],
    ["a draft ready", { replyDraft: { phase: "draft_ready", generation: 2, text: "Ship it" } }, "Claude, my project Name. Ship it. Press Enter to submit. Click to edit"],
    ["the summary card", { showSummaryText: true, spokenSummary: " Fixed it. ", replyWindow: 0.2 }, "Claude, my project Name. Summary. Fixed it.. Reply for 0:01"],
    ["the full card", { expanded: true, markerKnown: true, truncated: true }, "Claude, my project Name. Fixed the bug. No audio for this reply. Response continues"],
    ["a response of only the speaker line", { completion: response("cmp_b", { text: "🔊 Only speech" }) }, "Claude. Claude finished."],
  ])("%s", (_what, over, label) => {
    expect(responseLabel({ ...base, completion: c, ...over } as Parameters<typeof responseLabel>[0])).toBe(label);
  });

  it.each<[Partial<ActiveQuestion>, string]>([
    [{ phase: "surfaced" }, "Waiting for Claude"],
    [{ phase: "grace", remaining_seconds: 7.2 }, "8s to answer"],
    [{ phase: "grace", remaining_seconds: 0 }, "Which database?"],
    [{ phase: "held_failed" }, "Claude was not ready. Answer in Claude Code."],
  ])("the compact question pill's status %j", (over, status) => {
    const q = question({ ...over, questions: [{ question: "Which database?", header: "", options: [{ label: "A" }], multiSelect: false }] as ActiveQuestion["questions"] }).active!;
    expect(compactQuestionPillProps(q)).toEqual({ sourceName: "Claude", accessibleLabel: `Claude asked. ${status}. Which database?`, title: "Which database?" });
  });
  it("names a question's source", () => {
    expect(compactQuestionPillProps(question({ source_name: "docs-site" }).active!).accessibleLabel).toMatch(/^Claude, docs site asked\. /);
  });
});
