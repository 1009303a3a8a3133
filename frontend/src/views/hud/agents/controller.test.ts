import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { INITIAL_DICTATION_STATE, derivePresentation, type DictationState } from "../dictation/model";
import {
  buildQuestionAnswers,
  currentClaudeAttention,
  reduceAgentSessions,
  reduceResponseQueue,
  INITIAL_QUEUE,
  type AgentSessionsState,
} from "./model";
import { harness, item, noQuestion, permission, question, queue, response, session, sessions } from "./test-support";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("reducers", () => {
  it("rebuilds the queue from a snapshot of an equal or higher revision and ignores a lower one", () => {
    const a = response("cmp_a");
    const s1 = reduceResponseQueue(INITIAL_QUEUE, queue({ revision: 5, completions: [a], ids: ["cmp_a", "cmp_missing"], active: {} }));
    expect(s1.queue.map((c) => c.completion_id)).toEqual(["cmp_a"]);
    expect(s1.orderedCompletionIds).toEqual(["cmp_a", "cmp_missing"]);
    // absent reply members read as passive and none; absent summary switch as off
    expect(s1.active).toMatchObject({ reply_phase: "passive", compose_generation: null, capture_mode: null, draft_text: null });
    expect(s1.showSummaryText).toBe(false);
    expect(reduceResponseQueue(s1, queue({ revision: 4 }))).toBe(s1);
    expect(reduceResponseQueue(s1, queue({ revision: 5 })).active).toBeNull();
  });

  const three = [session("s1"), session("s2"), session("s3")];
  it.each<[string, AgentSessionsState, string[], string | null]>([
    ["a chosen session still listed stays", { sessions: three, activeHandle: "s2" }, ["s3", "s2"], "s2"],
    ["no choice stays none", { sessions: three, activeHandle: null }, ["s1"], null],
    ["a vanished choice moves to its old place", { sessions: three, activeHandle: "s2" }, ["s1", "s3"], "s3"],
    ["clamped to the last session", { sessions: three, activeHandle: "s3" }, ["s1"], "s1"],
    ["the second of three shrinking to one other", { sessions: three, activeHandle: "s2" }, ["s9"], "s9"],
    ["an empty list clears it", { sessions: three, activeHandle: "s2" }, [], null],
  ])("sessions: %s", (_what, state, next, expected) => {
    expect(reduceAgentSessions(state, next.map((h) => session(h))).activeHandle).toBe(expected);
  });

  it("shows the permission request with the highest sequence, the first stored on a tie", () => {
    const h = harness();
    h.feed(permission("req_a", 3), permission("req_b", 5), permission("req_c", 5, "pending", { agent: "codex", source_name: "api" }));
    expect(h.d().permissionAttention).toEqual({ state: "permission", agent: "claude", remainingSeconds: 21, detail: null, requestId: "req_b", sourceName: null });
    // an update keeps its place
    h.feed(permission("req_b", 5, "pending", { remaining_seconds: 3 }));
    expect(h.d().permissionAttention?.requestId).toBe("req_b");
    h.feed(permission("req_b", 5, "resolved"));
    expect(h.d().permissionAttention).toMatchObject({ requestId: "req_c", agent: "codex", sourceName: "api" });
    h.feed(permission("req_c", 5, "expired"), permission("req_a", 3, "resolved"));
    expect(currentClaudeAttention(h.s().interactions)).toBeNull();
  });

  it("builds answers from typed text first, else the chosen labels; any empty one leaves them incomplete", () => {
    const qs = [item("A?", ["x", "y"], true), item("B?", ["z"])];
    const chosen = new Map([["A?", ["y", "x"]]]);
    expect(buildQuestionAnswers(qs, chosen, new Map([["B?", "  typed \n"]]))).toEqual({ answers: [["A?", "y, x"], ["B?", "typed"]], complete: true });
    expect(buildQuestionAnswers(qs, chosen, new Map([["B?", " \u2003"]])).complete).toBe(false);
  });
});

describe("what the HUD shows", () => {
  const idle = INITIAL_DICTATION_STATE;
  const recording = (composeGeneration: number | null): DictationState => ({
    ...idle,
    authoritative: true,
    recordingId: 4,
    origin: "push_to_talk",
    phase: "recording",
    composeGeneration,
  });
  const show = (h: ReturnType<typeof harness>, dictation: DictationState = idle) =>
    derivePresentation({
      dictation,
      outcomeNotice: null,
      pinNotice: null,
      agent: h.snap().inputs,
      screenReaderNotFalse: false,
      startPending: false,
      finishHold: false,
      recordingControlVisible: false,
      legacyArmingShown: false,
    }).mode;

  it("ranks a question over a permission request over a response, and gives the HUD to an unrelated dictation only", () => {
    const h = harness();
    h.feed(queue({ completions: [response("cmp_a")], active: { compose_generation: 7 } }));
    expect(show(h)).toBe("panel");
    h.feed(permission("req_1", 1));
    expect(show(h, { ...recording(null), phase: "idle" })).toBe("pill");
    h.feed(question({ compose_generation: 9 }));
    expect(show(h)).toBe("question_pill");
    // the reply being dictated keeps its card; another dictation takes the HUD
    expect(show(h, recording(9))).toBe("question_pill");
    expect(show(h, recording(7))).toBe("question_pill");
    expect(show(h, recording(8))).toBe("pill");
    h.feed(noQuestion());
    expect(show(h)).toBe("pill");
    h.feed(permission("req_1", 1, "resolved"));
    expect(show(h)).toBe("panel");
    // the selected session's compose generation counts too
    h.feed(sessions(session("s1", { compose_generation: 8, reply_phase: "recording" })));
    expect(show(h, recording(8))).toBe("panel");
  });
});

describe("questions", () => {
  const q1 = (over = {}) => question({ session_handle: "sess_q", generation: 5, ...over });

  it("an answered question shows its answer for 2,200 ms, then is acknowledged once for its generation", () => {
    const h = harness();
    h.feed(q1());
    h.c.toggleAgentView();
    expect(h.d().questionExpanded).toBe(true);
    h.c.chooseOption("Which database?", "SQLite");
    expect(h.take()).toEqual([{ type: "agent.question.answer", version: 1, session_handle: "sess_q", generation: 5, answers: { "Which database?": "SQLite" } }]);
    h.feed(q1({ phase: "answered", answers: { "Which database?": "SQLite" } }));
    expect(h.d().activeQuestion?.generation).toBe(5);
    expect(h.d().questionExpanded).toBe(false);
    expect(h.s().local.answeredHold).toEqual({ sessionHandle: "sess_q", generation: 5, text: "SQLite" });
    // the same snapshot again does not start another hold
    h.feed(q1({ phase: "answered", answers: { "Which database?": "SQLite" } }));
    vi.advanceTimersByTime(2199);
    expect(h.sent).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(h.take()).toEqual([{ type: "agent.question.ack", version: 1, session_handle: "sess_q", generation: 5 }]);
    expect(h.d().activeQuestion).toBeNull();
    vi.advanceTimersByTime(10_000);
    expect(h.sent).toEqual([]);
  });

  it("an answer without text is acknowledged at once and a deferred question once, neither shown", () => {
    const h = harness();
    h.feed(q1({ phase: "answered" }));
    expect(h.take()).toEqual([{ type: "agent.question.ack", version: 1, session_handle: "sess_q", generation: 5 }]);
    expect(h.d().activeQuestion).toBeNull();
    h.feed(q1({ generation: 6, phase: "deferred" }), q1({ generation: 6, phase: "deferred" }));
    expect(h.take().map((m) => [m.type, m.generation])).toEqual([["agent.question.ack", 6]]);
    expect(h.d().activeQuestion).toBeNull();
  });

  it("the sent text of a question answered in the terminal is its own, not an earlier submission's", () => {
    const h = harness();
    h.feed(q1({ questions: [item("Name?", ["a"])] }));
    h.c.toggleAgentView();
    h.c.setFreeform("Name?", "typed answer");
    h.c.submitAnswers();
    expect(h.take()).toEqual([{ type: "agent.question.answer", version: 1, session_handle: "sess_q", generation: 5, answers: { "Name?": "typed answer" } }]);
    h.feed(q1({ questions: [item("Name?", ["a"])], phase: "answered", answers: { "Name?": "other" } }));
    expect(h.s().local.answeredHold?.text).toBe("typed answer");
    h.feed(q1({ generation: 6, questions: [item("Name?", ["a"])], phase: "answered", answers: { "Name?": "from the terminal" } }));
    expect(h.s().local.answeredHold).toEqual({ sessionHandle: "sess_q", generation: 6, text: "from the terminal" });
    vi.advanceTimersByTime(2200);
    // the hold of generation 5 was replaced: only generation 6 is acknowledged
    expect(h.take().map((m) => m.generation)).toEqual([6]);
  });

  it("an expired question dwells 4,000 ms; an answer cancels the dwell, a new generation starts it again", () => {
    const h = harness();
    h.feed(q1({ phase: "expired" }));
    vi.advanceTimersByTime(3000);
    h.feed(q1({ phase: "held_failed" }));
    vi.advanceTimersByTime(999);
    expect(h.sent).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(h.take().map((m) => [m.type, m.generation])).toEqual([["agent.question.ack", 5]]);
    expect(h.d().activeQuestion).toBeNull();

    h.feed(q1({ generation: 6, phase: "expired" }));
    vi.advanceTimersByTime(2000);
    h.feed(q1({ generation: 7, phase: "expired" }));
    vi.advanceTimersByTime(2000);
    expect(h.sent).toEqual([]);
    h.feed(q1({ generation: 7, phase: "answered", answers: { "Which database?": "SQLite" } }));
    vi.advanceTimersByTime(2200);
    // the dwell of generation 7 never fired; its hold's acknowledgement did
    expect(h.take().map((m) => m.generation)).toEqual([7]);
    vi.advanceTimersByTime(10_000);
    expect(h.sent).toEqual([]);
  });

  it("single-select picks move on and send once every question has an answer; multiSelect waits for Enter", () => {
    const h = harness();
    const qs = [item("First?", ["a", "b"]), item("Second?", ["c", "d"]), item("Checks?", ["lint", "types"], true)];
    h.feed(q1({ questions: qs }));
    h.c.toggleAgentView();
    h.c.chooseOption("First?", "b");
    expect(h.s().local.questionIndex).toBe(1);
    h.c.chooseOption("Second?", "c");
    expect(h.s().local.questionIndex).toBe(2);
    h.c.chooseOption("Checks?", "types");
    h.c.chooseOption("Checks?", "lint");
    h.c.chooseOption("Checks?", "types");
    expect(h.sent).toEqual([]);
    // typing clears the question's choices; picking clears the typed answer
    h.c.setFreeform("First?", "my own");
    expect(h.s().local.chosenOptions.get("First?")).toEqual([]);
    h.c.chooseOption("First?", "a");
    expect(h.s().local.freeformAnswers.get("First?")).toBe("");
    h.take();
    h.c.submitAnswers();
    expect(h.take()).toEqual([
      { type: "agent.question.answer", version: 1, session_handle: "sess_q", generation: 5, answers: { "First?": "a", "Second?": "c", "Checks?": "lint" } },
    ]);
    expect(h.s().local.submittedAnswers).toEqual({ generation: 5, text: "a, c, lint" });
  });

  it("Enter on incomplete answers moves on, then asks for the answer field; a new snapshot brings back its question and keeps the choices", () => {
    const h = harness();
    const qs = [item("First?", ["a"]), item("Second?", ["c"], true)];
    h.feed(q1({ questions: qs }));
    h.c.toggleAgentView();
    h.c.submitAnswers();
    expect(h.s().local.questionIndex).toBe(1);
    h.c.submitAnswers();
    expect(h.snap().answerFocusRequests).toBe(1);
    h.c.chooseOption("Second?", "c");
    expect(h.sent).toEqual([]);
    h.feed(q1({ questions: qs, current_index: 0, answers: { "First?": "a" }, draft_text: "spoken" }));
    expect(h.s().local.questionIndex).toBe(0);
    expect(h.s().local.chosenOptions.get("First?")).toEqual(["a"]);
    expect(h.s().local.chosenOptions.get("Second?")).toEqual(["c"]);
    expect(h.s().local.freeformAnswers.get("First?")).toBe("spoken");
    // Escape defers and collapses
    h.c.deferQuestion();
    expect(h.take()).toEqual([{ type: "agent.interaction.defer", version: 1, session_handle: "sess_q", generation: 5 }]);
    expect(h.d().questionExpanded).toBe(false);
  });

  it("a double-click while a question shows only toggles the question", () => {
    const h = harness();
    h.feed(sessions(session("s1")), queue({ completions: [response("cmp_a")], active: { session_handle: "s1" } }), q1());
    h.take();
    h.c.toggleAgentView();
    expect(h.d().questionExpanded).toBe(true);
    expect(h.s().local.expandedViewKey).toBeNull();
    h.c.toggleAgentView();
    expect(h.d().questionExpanded).toBe(false);
    expect(h.sent).toEqual([]);
  });
});

describe("sessions and the card's views", () => {
  it("each change of the selected session is told to the engine; a tab that changes it sends its select twice", () => {
    const h = harness();
    h.feed(sessions(session("s1"), session("s2")));
    expect(h.take()).toEqual([{ type: "agent.sessions.select", session_handle: "s1" }]);
    // with no choice the selection follows the active response's session
    h.feed(queue({ completions: [response("cmp_a")], active: { session_handle: "s2" } }));
    expect(h.take()).toEqual([{ type: "agent.sessions.select", session_handle: "s2" }]);
    h.c.selectSession("s1");
    expect(h.take().map((m) => m.session_handle)).toEqual(["s1", "s1"]);
    expect(h.d().consoleView).toBe(true);
    // unknown handle: sent, nothing else changes
    h.c.selectSession("s9");
    expect(h.take().map((m) => m.session_handle)).toEqual(["s9"]);
    expect(h.d().selectedSession?.session_handle).toBe("s1");
  });

  it("an expanded response turns into the console view when it ends with sessions, and collapses without", () => {
    const h = harness();
    const a = queue({ completions: [response("cmp_a")], active: { generation: 2 } });
    h.feed(a);
    h.c.toggleAgentView();
    expect(h.s().local.expandedViewKey).toBe("cmp_a:2");
    h.feed(queue({ active: null }));
    expect(h.s().local.expandedViewKey).toBeNull();

    h.feed(sessions(session("s1")), queue({ completions: [response("cmp_b")], active: { generation: 3, session_handle: "s9" } }));
    h.c.toggleAgentView();
    expect(h.s().local.expandedViewKey).toBe("cmp_b:3");
    h.feed(queue({ active: null }));
    expect(h.d().consoleView).toBe(true);
    expect(h.d().shownCompletion).toMatchObject({ completion_id: "managed:s1", text: "No response from this session yet.", sequence: 0 });
    // Escape leaves the console view
    h.c.leaveConsoleView();
    expect(h.d().responseExpanded).toBe(false);
    expect(h.snap().consoleClosings).toBe(1);
  });
});

describe("reply drafts", () => {
  /** A console view of session s1 opened by the view toggle: a local draft and its begin. */
  function consoleOf(over = {}) {
    const h = harness();
    h.feed(sessions(session("s1", { latest_response: "Done." })));
    h.take();
    h.c.toggleAgentView();
    expect(h.take()).toEqual([{ type: "agent.sessions.draft.begin", session_handle: "s1" }]);
    expect(h.d()).toMatchObject({ consoleView: true, editing: true, replyDraft: { phase: "editing", generation: 0, text: "" }, ...over });
    return h;
  }
  const sessionDraft = (text: string, generation = 4) =>
    sessions(session("s1", { latest_response: "Done.", reply_phase: "editing", compose_generation: generation, draft_text: text }));

  it("typing before the engine's draft arrives sends nothing, then one update with the typed text", () => {
    const h = consoleOf();
    h.c.editorChange("fix");
    h.c.editorChange("fix it");
    expect(h.sent).toEqual([]);
    h.feed(sessionDraft(""));
    expect(h.take()).toEqual([{ type: "agent.response.draft.update", version: 1, session_handle: "s1", generation: 4, text: "fix it" }]);
    expect(h.s().drafts.localDraft).toBe("s1");
    // the echo ends the local draft; the editor keeps its text
    h.feed(sessionDraft("fix it"));
    expect(h.s().drafts).toMatchObject({ localDraft: null, editorText: "fix it" });
    // from now on each keystroke sends the whole text
    h.c.editorChange("fix it now");
    expect(h.take()).toEqual([{ type: "agent.response.draft.update", version: 1, session_handle: "s1", generation: 4, text: "fix it now" }]);
  });

  it("an engine draft with the same text sends nothing and ends the local draft", () => {
    const h = consoleOf();
    h.feed(sessionDraft(""));
    expect(h.sent).toEqual([]);
    expect(h.s().drafts.localDraft).toBeNull();
  });

  it("Enter before the engine's draft arrives submits the typed text as soon as it does; the reply going out closes the console view", () => {
    const h = consoleOf();
    h.c.editorChange("ship it");
    expect(h.c.editorKey({ key: "Enter", shiftKey: false, isComposing: false })).toBe(true);
    expect(h.sent).toEqual([]);
    h.feed(sessionDraft("", 9));
    expect(h.take()).toEqual([
      { type: "agent.response.draft.update", version: 1, session_handle: "s1", generation: 9, text: "ship it" },
      { type: "agent.response.draft.submit", version: 1, session_handle: "s1", generation: 9, text: "ship it" },
    ]);
    h.feed(sessions(session("s1", { latest_response: "Done." })));
    expect(h.d().consoleView).toBe(false);
  });

  it.each<[string, string, boolean, boolean]>([
    ["Enter", "typed", false, true],
    ["Enter with Shift", "typed", true, false],
    ["Enter with only blanks", "  \n ", false, false],
  ])("%s on the engine's draft", (_what, text, shiftKey, submits) => {
    const h = consoleOf();
    h.feed(sessionDraft(""));
    h.c.editorChange(text);
    h.take();
    expect(h.c.editorKey({ key: "Enter", shiftKey, isComposing: false })).toBe(!shiftKey);
    expect(h.take()).toEqual(submits ? [{ type: "agent.response.draft.submit", version: 1, session_handle: "s1", generation: 4, text }] : []);
    expect(h.c.editorKey({ key: "Enter", shiftKey: false, isComposing: true })).toBe(false);
  });

  it.each<[string, "processing" | "editing", { sessionHandle: string; generation: number } | null, boolean]>([
    ["after processing", "processing", null, true],
    ["editing without a submit", "editing", null, true],
    ["editing with this session's submit", "editing", { sessionHandle: "s1", generation: 4 }, true],
    ["editing with another session's submit", "editing", { sessionHandle: "s2", generation: 4 }, false],
  ])("the session going passive %s: the console view closes or stays as the marker says", (_what, phase, marker, closes) => {
    const h = consoleOf();
    h.feed(sessions(session("s1", { reply_phase: phase, compose_generation: 4, draft_text: phase === "editing" ? "x" : null }), session("s2")));
    (h.c as unknown as { state: { drafts: { submittedMarker: unknown } } }).state.drafts.submittedMarker = marker;
    h.feed(sessions(session("s1"), session("s2")));
    expect(h.d().consoleView).toBe(!closes);
  });

  /** A response with a dictated reply under way, as the engine reports it. */
  const replying = (reply: Record<string, unknown>, completions = [response("cmp_a")]) =>
    queue({ completions, active: { generation: 3, session_handle: "s1", ...reply } });

  it("a reply delivered after dictation shows \"Sent\" with the last live text for 2,200 ms", () => {
    const h = harness();
    h.feed(replying({ reply_phase: "recording", compose_generation: 2 }));
    h.c.setDictation({ composeGeneration: 2, phase: "recording", previewText: "deploy it now", stableCharCount: 7 });
    h.feed(replying({ reply_phase: "processing", compose_generation: 2 }));
    h.c.setDictation({ composeGeneration: null, phase: "idle", previewText: null, stableCharCount: 0 });
    h.feed(replying({ reply_phase: "passive" }));
    expect(h.s().drafts.sentHold).toMatchObject({ completionId: "cmp_a", generation: 3, text: "deploy it now" });
    vi.advanceTimersByTime(2199);
    expect(h.s().drafts.sentHold).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(h.s().drafts.sentHold).toBeNull();
  });

  it("the hold also shows when the queue empties at once, and ends at once when another response becomes active", () => {
    const h = harness();
    h.feed(replying({ reply_phase: "draft_ready", compose_generation: 2, draft_text: "yes" }));
    h.feed(queue({ active: null, phase: "idle" }));
    expect(h.d().shownCompletion?.completion_id).toBe("cmp_a");
    expect(h.d().responsePresent).toBe(true);
    h.feed(queue({ completions: [response("cmp_b")], active: { generation: 4 } }));
    expect(h.s().drafts.sentHold).toBeNull();
  });

  it("a ready draft is opened for editing by a click; every change then sends the whole text to the response", () => {
    const h = harness();
    h.feed(replying({ reply_phase: "draft_ready", compose_generation: 2, draft_text: "yes" }));
    h.take();
    h.c.editorChange("ignored while not editing");
    h.c.startEditing();
    expect(h.take()).toEqual([{ type: "agent.response.draft.edit", version: 1, completion_id: "cmp_a", generation: 3 }]);
    h.feed(replying({ reply_phase: "editing", compose_generation: 2, draft_text: "yes" }));
    expect(h.s().drafts.editorText).toBe("yes");
    h.c.editorChange("yes!");
    // the engine's echo replaces the editor's text
    h.feed(replying({ reply_phase: "editing", compose_generation: 2, draft_text: "yes!!" }));
    expect(h.s().drafts.editorText).toBe("yes!!");
    expect(h.c.editorKey({ key: "Enter", shiftKey: false, isComposing: false })).toBe(true);
    expect(h.take()).toEqual([
      { type: "agent.response.draft.update", version: 1, completion_id: "cmp_a", generation: 3, text: "yes!" },
      { type: "agent.response.draft.submit", version: 1, completion_id: "cmp_a", generation: 3, text: "yes!!" },
    ]);
  });

  it("quick typing keeps its newest text when the engine's echoes of earlier keys come back late; another text from the engine replaces it", () => {
    const h = consoleOf();
    h.feed(sessionDraft(""));
    for (const text of ["r", "ru", "run"]) h.c.editorChange(text);
    expect(h.take().map((m) => m.text)).toEqual(["r", "ru", "run"]);
    h.feed(sessionDraft("r"));
    expect(h.s().drafts.editorText).toBe("run");
    h.c.editorChange("run ");
    h.feed(sessionDraft("ru"), sessionDraft("run"));
    expect(h.s().drafts.editorText).toBe("run ");
    h.feed(sessionDraft("run "));
    // the engine's own change (a dictated addition) is taken
    h.feed(sessionDraft("run the tests"));
    expect(h.s().drafts.editorText).toBe("run the tests");
    expect(h.take().map((m) => m.text)).toEqual(["run "]);
  });

  it("acknowledges every retained draft of every snapshot that lists them, stale ones too", () => {
    const h = harness();
    const retained = [
      { completion_id: "cmp_x", generation: 2 },
      { completion_id: "cmp_y", generation: 3 },
    ];
    h.feed(queue({ revision: 900, retained }), queue({ revision: 800, retained }));
    expect(h.take().map((m) => [m.type, m.completion_id, m.generation])).toEqual([
      ["agent.response.draft.ack", "cmp_x", 2],
      ["agent.response.draft.ack", "cmp_y", 3],
      ["agent.response.draft.ack", "cmp_x", 2],
      ["agent.response.draft.ack", "cmp_y", 3],
    ]);
  });

  it("stop speaking asks the engine and ignores its failure", async () => {
    const h = harness();
    h.c.stopSpeech();
    await Promise.resolve();
    expect(h.stops).toEqual([1]);
  });
});
