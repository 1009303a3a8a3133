import { describe, expect, it } from "vitest";
import { containsPrivateKey, isAnswerPayload, isAnswersMap, validateSocketMessage } from "./index";
import { REMOVE, allFixtures, changed, fixture } from "./test-support/fixtures";

const AGENT_TYPES = new Set([
  "agent.response_queue.snapshot",
  "agent.interaction.state",
  "agent.compose.state",
  "agent.compose.preview",
  "agent.compose.final",
  "agent.question.snapshot",
  "agent.sessions",
]);

const accepts = (message: unknown) => validateSocketMessage(message) !== null;
const text = (n: number, ch = "a") => ch.repeat(n);
// 49,999 BMP characters and one astral character: 50,001 UTF-16 code units.
const astral50001 = text(49_999) + "😀";

describe("validateSocketMessage: the shared fixtures", () => {
  it.each(allFixtures())("%s (valid: %s)", (ref, message, valid) => {
    const before = structuredClone(message);
    const result = validateSocketMessage(message);
    if (!valid) {
      expect(result).toBeNull();
      return;
    }
    expect(result).toEqual(before);
    if (AGENT_TYPES.has(message.type as string)) {
      // agent messages are delivered as an independent copy
      expect(result).not.toBe(message);
      (result as any).injected = true;
      expect(message).toEqual(before);
    } else {
      expect(result, `${ref} passes as parsed`).toBe(message);
    }
  });
});

describe("validateSocketMessage: the envelope", () => {
  it.each([
    ["an array", [{ type: "agent.sessions", sessions: [] }]],
    ["a number", 3],
    ["a string", "agent.sessions"],
    ["a boolean", true],
    ["null", null],
    ["undefined", undefined],
    ["an object without type", { sessions: [] }],
    ["a numeric type", { type: 1 }],
    ["a null type", { type: null }],
  ])("drops %s", (_what, value) => {
    expect(validateSocketMessage(value)).toBeNull();
  });

  it("passes types without a schema unchanged, whatever they hold", () => {
    for (const message of [
      { type: "model.loaded" },
      { type: "agent.completion", completion: { kind: "response", agent: "claude", cwd: "/home/x" } },
      { type: "download.progress", downloaded: 1, total: 2, cwd: "/tmp", nested: [{ session_id: "raw" }] },
      { type: "agent.response_queue.snapshotx" },
      { type: "" },
    ]) {
      expect(validateSocketMessage(message)).toBe(message);
    }
  });

  it("reads a whole-number member written as 2.0 as the integer 2", () => {
    const frame = JSON.stringify(fixture("agent.compose/final")).replace('"generation":4', '"generation":2.0');
    expect(frame).toContain('"generation":2.0');
    expect(validateSocketMessage(JSON.parse(frame))).toMatchObject({ generation: 2 });
    expect(accepts(JSON.parse(frame.replace('"generation":2.0', '"generation":2.5')))).toBe(false);
    expect(accepts(JSON.parse(frame.replace('"generation":2.0', '"generation":9007199254740992')))).toBe(false);
  });
});

// One row per rule: [what, fixture, changes, accepted]. Each row changes a
// valid fixture in one place, so a refusal can only come from that rule.
type Row = [string, string, Record<string, unknown>, boolean];

const Q = "agent.response_queue.snapshot/speaking";
const QI = "agent.response_queue.snapshot/idle-empty";
const QG = "agent.response_queue.snapshot/grace-codex-draft";
const QQ = "agent.response_queue.snapshot/quiet-delay";
const speakingActive = () => fixture<any>(Q).active;

const queueRows: Row[] = [
  ["an unknown member", Q, { extra: 1 }, false],
  ["an unknown member in the active record", Q, { "active.extra": 1 }, false],
  ["an unknown member in a response entry", Q, { "completions.0.extra": 1 }, false],
  ["an unknown member in a retained draft", Q, { "retained_drafts.0.extra": 1 }, false],
  ["an agent on an overflow entry", Q, { "completions.2.agent": "claude" }, false],
  ["a private key", Q, { "completions.0.session_id": "raw" }, false],
  ["version 2", Q, { version: 2 }, false],
  ["no version", Q, { version: REMOVE }, false],
  ["a fractional revision", Q, { revision: 2.5 }, false],
  ["an unknown phase", Q, { phase: "speaking" }, false],
  ["an id listed twice", Q, { ordered_completion_ids: ["cmp_01HZX8A", "cmp_01HZX8B", "cmp_overflow-1", "cmp_01HZX8B"] }, false],
  ["a completion whose id is not listed", Q, { "completions.1.completion_id": "cmp_unlisted" }, false],
  ["a listed id without an entry", Q, { ordered_completion_ids: ["cmp_01HZX8A", "cmp_01HZX8B", "cmp_overflow-1", "cmp_spare"] }, true],
  ["phase idle with an active record", QI, { active: speakingActive(), ordered_completion_ids: ["cmp_01HZX8A"] }, false],
  ["phase active_speaking without an active record", Q, { active: null }, false],
  ["phase active_grace without an active record", QG, { active: null }, false],
  ["phase quiet_delay without an active record", QQ, {}, true],
  ["an active record in another phase than the queue", Q, { "active.phase": "active_grace" }, false],
  ["an active record that is not the head", Q, { ordered_completion_ids: ["cmp_01HZX8B", "cmp_01HZX8A", "cmp_overflow-1"] }, false],
  ["no active agent against a claude response", Q, { "active.agent": REMOVE }, true],
  ["no active agent against a codex response", Q, { "active.agent": REMOVE, "completions.0.agent": "codex" }, false],
  ["active agent codex against a codex response", Q, { "active.agent": "codex", "completions.0.agent": "codex" }, true],
  ["an active agent that differs from its response", QG, { "active.agent": "claude" }, false],
  ["quiet delay of 10 s", QQ, { quiet_delay_remaining_seconds: 10 }, true],
  ["quiet delay of 10.5 s", QQ, { quiet_delay_remaining_seconds: 10.5 }, false],
  ["negative quiet delay", QQ, { quiet_delay_remaining_seconds: -1 }, false],
  ["passive total of 30 s", Q, { "active.passive_total_seconds": 30 }, true],
  ["passive total of 30.01 s", Q, { "active.passive_total_seconds": 30.01 }, false],
  ["passive and hard remaining of 120 s", Q, { "active.passive_remaining_seconds": 120, "active.hard_remaining_seconds": 120 }, true],
  ["passive remaining of 120.5 s", Q, { "active.passive_remaining_seconds": 120.5 }, false],
  ["hard remaining of 121 s", Q, { "active.hard_remaining_seconds": 121 }, false],
  ["no request_id (required, may be null)", Q, { "active.request_id": REMOVE }, false],
  ["generation 0", Q, { "active.generation": 0 }, false],
  ["reply_phase null (optional, not null)", Q, { "active.reply_phase": null }, false],
  ["no compose_generation", Q, { "active.compose_generation": REMOVE }, true],
  ["an unknown capture mode", Q, { "active.capture_mode": "hold" }, false],
  ["an active draft of 50,000 units", Q, { "active.draft_text": text(50_000) }, true],
  ["an active draft of 50,001 units", Q, { "active.draft_text": text(50_001) }, false],
  ["an active draft of 50,001 units with an astral character", Q, { "active.draft_text": astral50001 }, false],
  ["an unknown completion kind", Q, { "completions.1.kind": "summary" }, false],
  ["overflow_count 0", Q, { "completions.2.overflow_count": 0 }, false],
  ["a response text of a million characters", Q, { "completions.0.text": text(1_000_000) }, true],
  ["a source label of 121 characters", Q, { "completions.0.source_label": text(121) }, false],
  ["an empty source label", Q, { "completions.0.source_label": "" }, false],
  ["a spoken summary of 50,001 units", Q, { "completions.0.spoken_summary": text(50_001) }, false],
  ["source_name_is_custom null", Q, { "completions.0.source_name_is_custom": null }, false],
  ["a retained draft that is not read-only", Q, { "retained_drafts.0.read_only": false }, false],
  ["a retained draft without session", Q, { "retained_drafts.0.session_handle": null }, false],
  ["a retained draft of 50,001 units", Q, { "retained_drafts.0.text": text(50_001) }, false],
  ["retained_drafts null", Q, { retained_drafts: null }, false],
  ["show_summary_text as text", Q, { show_summary_text: "yes" }, false],
];

const handleRows: Row[] = [
  ["a handle of 512 characters", Q, { "active.session_handle": text(512, "Z") }, true],
  ["a handle of 513 characters", Q, { "active.session_handle": text(513, "Z") }, false],
  ["a handle with a full stop", Q, { "active.session_handle": "sess.1" }, false],
  ["a handle with a blank", Q, { "active.session_handle": "sess 1" }, false],
  ["a handle ending in a line break", Q, { "active.session_handle": "sess_1\n" }, false],
  ["an empty handle", Q, { "active.session_handle": "" }, false],
  ["a handle with a non-ASCII letter", Q, { "active.session_handle": "séss" }, false],
];

const I = "agent.interaction.state/permission-pending";
const interactionRows: Row[] = [
  ["an unknown member", I, { extra: true }, false],
  ["an unknown member in the interaction", I, { "interaction.extra": true }, false],
  ["a private key", I, { "interaction.hwnd": 4242 }, false],
  ["version 2", I, { version: 2 }, false],
  ["passive_seconds 0", I, { "interaction.passive_seconds": 0 }, false],
  ["passive_seconds 30", I, { "interaction.passive_seconds": 30 }, true],
  ["passive_seconds 30.01", I, { "interaction.passive_seconds": 30.01 }, false],
  ["negative remaining seconds", I, { "interaction.remaining_seconds": -1 }, false],
  ["an unknown kind", I, { "interaction.kind": "prompt" }, false],
  ["an unknown status", I, { "interaction.status": "done" }, false],
  ["source_name null", I, { "interaction.source_name": null }, true],
  ["a source name with a tab", I, { "interaction.source_name": "a\tb" }, false],
  ["agent null", I, { "interaction.agent": null }, false],
  ["a fractional sequence", I, { "interaction.sequence": 1.5 }, false],
  ["request_id null", I, { "interaction.request_id": null }, false],
  ["no interaction", I, { interaction: REMOVE }, false],
];

const CS = "agent.compose/state-recording";
const CP = "agent.compose/preview";
const CF = "agent.compose/final";
const composeRows: Row[] = [
  ["an unknown member", CS, { extra: 1 }, false],
  ["a private key", CP, { " Turn-ID ": "t1" }, false],
  ["a reason of one lower-case letter", CS, { reason: "a" }, true],
  ["a reason of 32 characters", CS, { reason: "a" + text(31, "_") }, true],
  ["a reason of 33 characters", CS, { reason: "a" + text(32, "b") }, false],
  ["a reason with a capital", CS, { reason: "No_speech" }, false],
  ["a reason starting with a digit", CS, { reason: "1st" }, false],
  ["a reason starting with an underscore", CS, { reason: "_x" }, false],
  ["reason null", CS, { reason: null }, false],
  ["an unknown state", CS, { state: "paused" }, false],
  ["recording_id 0", CS, { recording_id: 0 }, false],
  ["no recording_id on a state", CS, { recording_id: REMOVE }, true],
  ["a state without generation", CS, { generation: REMOVE }, false],
  ["a preview revision 0", CP, { revision: 0 }, false],
  ["a preview presentation_version 2", CP, { presentation_version: 2 }, false],
  ["a negative stable count", CP, { stable_char_count: -1 }, false],
  ["counts larger than the text", CP, { stable_char_count: 9999, mutable_start_char_count: 9999 }, true],
  ["a preview without freeze", CP, { freeze: REMOVE }, false],
  ["a preview text of 500,000 units", CP, { text: text(500_000) }, true],
  ["a preview text of 500,001 units", CP, { text: text(500_001) }, false],
  ["a final without text", CF, { text: REMOVE }, false],
  ["a final with a state member", CF, { state: "idle" }, false],
  ["another agent.compose type", CF, { type: "agent.compose.partial" }, false],
];

const QS = "agent.question.snapshot/surfaced";
const QA = "agent.question.snapshot/answered";
const option = (i: number) => ({ label: `Option ${i}` });
const questionRows: Row[] = [
  ["an unknown member", QS, { extra: 1 }, false],
  ["an unknown member in a question", QS, { "active.questions.0.extra": 1 }, false],
  ["an unknown member in an option", QS, { "active.questions.0.options.1.extra": 1 }, false],
  ["9 options", QS, { "active.questions.0.options": Array.from({ length: 9 }, (_, i) => option(i)) }, true],
  ["10 options", QS, { "active.questions.0.options": Array.from({ length: 10 }, (_, i) => option(i)) }, false],
  ["0 options", QS, { "active.questions.0.options": [] }, false],
  ["current_index on the last question", QS, { "active.current_index": 1 }, true],
  ["current_index equal to the number of questions", QS, { "active.current_index": 2 }, false],
  ["no questions", QS, { "active.questions": [], "active.current_index": 0 }, false],
  ["a blank question", QS, { "active.questions.0.question": " \n\t" }, false],
  ["a question of only a line separator", QS, { "active.questions.0.question": "\u2028" }, false],
  ["an empty header", QS, { "active.questions.0.header": "" }, true],
  ["a blank option label", QS, { "active.questions.0.options.1.label": "\u3000" }, false],
  ["an option description of 500,001 units", QS, { "active.questions.0.options.0.description": text(500_001) }, false],
  ["multiSelect as text", QS, { "active.questions.0.multiSelect": "no" }, false],
  ["multiSelect spelled in snake case", QS, { "active.questions.0.multiSelect": REMOVE, "active.questions.0.multi_select": false }, false],
  ["no capture_mode (required, may be null)", QS, { "active.capture_mode": REMOVE }, false],
  ["no answers", QS, { "active.answers": REMOVE }, false],
  ["an answers map with an empty name", QA, { "active.answers": { "": "SQLite" } }, false],
  ["an empty answer value", QA, { "active.answers": { "Which database?": "" } }, true],
  ["an answer value of 500,001 units", QA, { "active.answers": { q: text(500_001) } }, false],
  ["an answer named like a private key", QA, { "active.answers": { cwd: "/home/x" } }, false],
  ["a draft of 500,000 units", QA, { "active.draft_text": text(500_000) }, true],
  ["a draft of 500,001 units", QA, { "active.draft_text": text(500_001) }, false],
  ["no source name", QS, { "active.source_name": REMOVE }, true],
  ["a source name of 120 characters", QS, { "active.source_name": text(120) }, true],
  ["a source name of 121 characters", QS, { "active.source_name": text(121) }, false],
  ["a terminal phase", QS, { "active.phase": "held_failed" }, true],
  ["an unknown phase", QS, { "active.phase": "waiting" }, false],
];

const S = "agent.sessions/two-sessions";
const sessionRows: Row[] = [
  ["a version member", S, { version: 1 }, false],
  ["an unknown member in an entry", S, { "sessions.1.extra": 1 }, false],
  ["a private key in an entry", S, { "sessions.0.Working-Directory": "/home/x" }, false],
  ["an entry without draft_text", S, { "sessions.0.draft_text": REMOVE }, false],
  ["a source name of 120 characters", S, { "sessions.0.source_name": text(120) }, true],
  ["a source name of 121 characters", S, { "sessions.0.source_name": text(121) }, false],
  ["an empty source name", S, { "sessions.0.source_name": "" }, false],
  ["a source name with a slash", S, { "sessions.0.source_name": "src/app" }, false],
  ["a source name with a backslash", S, { "sessions.0.source_name": "src\\app" }, false],
  ["a source name with a tab", S, { "sessions.0.source_name": "a\tb" }, false],
  ["an unknown agent", S, { "sessions.0.agent": "gpt" }, false],
  ["an unknown reply phase", S, { "sessions.0.reply_phase": "idle" }, false],
  ["a latest response of 500,001 units", S, { "sessions.0.latest_response": text(500_001) }, false],
  ["compose_generation 0", S, { "sessions.1.compose_generation": 0 }, false],
  ["a bad second entry drops the whole message", S, { "sessions.1.unread": "yes" }, false],
];

const BS = "enhancement.bakeoff/started";
const BP = "enhancement.bakeoff/progress";
const BR = "enhancement.bakeoff/result";
const bakeoffRows: Row[] = [
  ["total_count 1", BS, { total_count: 1 }, false],
  ["total_count 2", BS, { total_count: 2 }, true],
  ["total_count 8", BS, { total_count: 8 }, true],
  ["total_count 9", BS, { total_count: 9 }, false],
  ["an unknown member", BS, { extra: 1 }, false],
  ["a run id of 257 characters", BS, { run_id: text(257) }, false],
  ["a run id with a blank", BS, { run_id: "run 1" }, false],
  ["generation 0", BS, { generation: 0 }, false],
  ["an unknown revoke reason", "enhancement.bakeoff/revoked", { reason: "other" }, false],
  ["an unknown bake-off type", BS, { type: "enhancement.bakeoff.done" }, false],
  ["an error code", BP, { error_code: "model_load_failed" }, true],
  ["an error code with a capital", BP, { error_code: "E1" }, false],
  ["an error code of 65 characters", BP, { error_code: text(65) }, false],
  ["pair_index equal to total_count", BP, { pair_index: 4 }, false],
  ["finished_count above total_count", BP, { finished_count: 5 }, false],
  ["an unknown progress state", BP, { state: "complete" }, false],
  ["metadata without a member", BP, { "metadata.chunk_count": REMOVE }, false],
  ["metadata with an extra member", BP, { "metadata.gpu": "x" }, false],
  ["chunk_count 0", BP, { "metadata.chunk_count": 0 }, false],
  ["an output of 800,000 units", BR, { output: text(800_000) }, true],
  ["an output of 800,001 units", BR, { output: text(800_001) }, false],
  ["an empty output", BR, { output: "" }, true],
  ["a result state of a progress", BR, { state: "running" }, false],
  ["a result with error_code", BR, { error_code: null }, false],
];

describe.each([
  ["agent.response_queue.snapshot", queueRows],
  ["handles", handleRows],
  ["agent.interaction.state", interactionRows],
  ["agent.compose.*", composeRows],
  ["agent.question.snapshot", questionRows],
  ["agent.sessions", sessionRows],
  ["enhancement.bakeoff.*", bakeoffRows],
])("validateSocketMessage: %s rules", (_family, rows) => {
  it.each(rows)("%s", (_what, ref, changes, accepted) => {
    expect(accepts(changed(ref, changes))).toBe(accepted);
  });
});

describe("privacy guard", () => {
  it.each([
    ["cwd", true],
    ["CWD", true],
    [" cwd\t", true],
    ["\u00a0cwd\u2003", true],
    ["Session-ID", true],
    ["session-id", true],
    ["Working-Directory", true],
    ["TOOL_INPUT", true],
    ["raw-session-id", true],
    ["c wd", false],
    ["cwd_path", false],
    ["session", false],
    ["session_handle", false],
  ])("member name %j is private: %s", (name, isPrivate) => {
    expect(containsPrivateKey({ a: [{ b: { [name]: 1 } }] })).toBe(isPrivate);
  });

  it("never reads values as text", () => {
    expect(containsPrivateKey({ note: "cwd", list: ["session_id", { text: "working_directory" }] })).toBe(false);
  });

  it("refuses an agent message with a private key at any depth, even where free names are allowed", () => {
    expect(validateSocketMessage(fixture("agent.question.snapshot/session-id-as-answer-name"))).toBeNull();
    for (const name of ["session_id", "SESSION_ID", "session-id", "  Session_Id  "]) {
      expect(accepts(changed(QA, { "active.answers": { [name]: "x" } }))).toBe(false);
    }
    expect(accepts(changed(QA, { "active.answers": { "Which database should the tests use?": "SQLite" } }))).toBe(true);
  });

  it("has a member named __proto__ kept as a plain member of the copy", () => {
    const frame = JSON.stringify(fixture(QA)).replace('"answers":{', '"answers":{"__proto__":"x",');
    const parsed = JSON.parse(frame);
    const result = validateSocketMessage(parsed) as any;
    expect(result).not.toBeNull();
    expect(Object.getPrototypeOf(result.active.answers)).toBe(Object.prototype);
    expect(Object.keys(result.active.answers)).toContain("__proto__");
    expect(({} as any).x).toBeUndefined();
  });
});

describe("answers map: a member named __proto__ is checked like any other", () => {
  // Built from frame text: an object literal would set the prototype instead
  // of adding a member, and the socket only ever hands over parsed frames.
  const withProtoAnswer = (valueJson: string) =>
    JSON.parse(
      JSON.stringify(fixture(QA)).replace('"answers":{', `"answers":{"__proto__":${valueJson},`),
    ) as Record<string, unknown>;

  it.each([
    ["an object", false, '{"a":1}'],
    ["a number", false, "5"],
    ["null", false, "null"],
    ["an array", false, '["x"]'],
    ["a text of 500,001 units", false, JSON.stringify(text(500_001))],
    ["a text of 500,000 units", true, JSON.stringify(text(500_000))],
    ["an empty text", true, '""'],
  ])("value %s: accepted %s", (_what, valid, valueJson) => {
    const message = withProtoAnswer(valueJson);
    const answers = (message.active as any).answers;
    expect(isAnswersMap(answers)).toBe(valid);
    const result = validateSocketMessage(message) as any;
    if (!valid) {
      expect(result).toBeNull();
      return;
    }
    const delivered = Object.getOwnPropertyDescriptor(result.active.answers, "__proto__");
    expect(delivered?.value).toBe(JSON.parse(valueJson));
    expect(Object.getPrototypeOf(result.active.answers)).toBe(Object.prototype);
  });

  it("checks every other value the same way", () => {
    for (const bad of [5, null, { a: 1 }, ["x"], true]) {
      expect(isAnswersMap({ "Which database?": bad })).toBe(false);
    }
    expect(isAnswersMap({})).toBe(true);
    expect(isAnswersMap([])).toBe(false);
    expect(isAnswersMap(null)).toBe(false);
  });

  it("holds for the answers a window sends too", () => {
    expect(isAnswerPayload(JSON.parse('{"__proto__":{"a":1}}'))).toBe(false);
    expect(isAnswerPayload(JSON.parse('{"__proto__":5}'))).toBe(false);
    expect(isAnswerPayload(JSON.parse('{"__proto__":"SQLite"}'))).toBe(true);
  });
});
