// Agent sessions as a window sees them over the event socket: scripted
// scenarios, the engine's answers to what the window sends, and the bridge
// from a reply submitted in the HUD to the relay's pending poll.
import { beforeEach, describe, expect, it } from "vitest";
import { useStandin } from "../test-support.js";
import { writeDataFiles } from "../data-files.js";

const engine = useStandin("standin-agents-");
const call = engine.call;
const openWindow = () => engine.connect();
let capability: string;

beforeEach(() => {
  capability = writeDataFiles(engine.dataDir, engine.port).token;
});

const received = async () => (await call("GET", "/__standin/agents")).json.received as Array<{ message: any; effect: string }>;

describe("a relay's managed session", () => {
  it("shows as an agent session, and a reply submitted for its handle is handed to its pending poll once", async () => {
    const hud = await openWindow();
    await call("PUT", "/api/config", { claude_hud_enabled: true });
    const relay = { "x-talvenquirrel-session-token": capability };
    const reg = await call("POST", "/api/managed-sessions/register", { cwd: "/home/me/shop-api", pid: 9, token: "f".repeat(64) }, relay);
    const handle = reg.json.session_handle as string;
    await hud.until(() => hud.last("agent.sessions")?.sessions.length === 1);
    expect(hud.last("agent.sessions").sessions[0]).toEqual({
      session_handle: handle,
      agent: "claude",
      source_name: "shop-api",
      unread: false,
      needs_input: false,
      can_reply: true,
      latest_response: null,
      reply_phase: "passive",
      compose_generation: null,
      capture_mode: null,
      draft_text: null,
    });

    // The agent's turn arrives (as its hook sends it, by the session token).
    await call("POST", "/__standin/agents/responses", { session_token: "f".repeat(64), text: "Tests pass." });
    await hud.until(() => hud.last("agent.response_queue.snapshot")?.active?.session_handle === handle);
    expect(hud.last("agent.sessions").sessions[0]).toMatchObject({ latest_response: "Tests pass.", unread: true });

    // The HUD opens a draft in the console view, types and submits it.
    const poll = call("GET", `/api/managed-sessions/${handle}/pending`, undefined, relay);
    hud.send({ type: "agent.sessions.draft.begin", session_handle: handle });
    await hud.until(() => hud.last("agent.sessions").sessions[0].reply_phase === "editing");
    const generation = hud.last("agent.sessions").sessions[0].compose_generation;
    hud.send({ type: "agent.response.draft.update", version: 1, session_handle: handle, generation, text: "ship" });
    await hud.until(() => hud.last("agent.sessions").sessions[0].draft_text === "ship");
    hud.send({ type: "agent.response.draft.submit", version: 1, session_handle: handle, generation, text: "ship it" });
    expect((await poll).json).toEqual({ reply: "ship it", shutdown_requested: false });
    await hud.until(() => hud.last("agent.sessions").sessions[0].reply_phase === "passive");

    // A second submit of the same draft (now closed) goes nowhere.
    hud.send({ type: "agent.response.draft.submit", version: 1, session_handle: handle, generation, text: "ship it" });
    let effects: string[] = [];
    for (const end = Date.now() + 3000; effects.length < 4 && Date.now() < end; await new Promise((r) => setTimeout(r, 10))) {
      effects = (await received()).map((r) => `${r.message.type} ${r.effect}`);
    }
    expect(effects).toEqual([
      "agent.sessions.draft.begin draft opened",
      "agent.response.draft.update updated",
      "agent.response.draft.submit delivered",
      "agent.response.draft.submit ignored: stale draft",
    ]);
    const sessions = (await call("GET", "/__standin/managed-sessions")).json.sessions;
    expect(sessions[0].queued).toEqual([]);
    expect(sessions[0].in_flight).toEqual(["ship it"]);

    // Deregistered: gone from the windows' list.
    await call("POST", "/api/managed-sessions/deregister", { token: "f".repeat(64) }, relay);
    await hud.until(() => hud.last("agent.sessions").sessions.length === 0);
    hud.close();
  });
});

describe("scenarios", () => {
  it("a window that connects later learns the sessions, the active response, the question and the pending requests", async () => {
    const first = await openWindow();
    const { json: s1 } = await call("POST", "/__standin/agents/sessions", { agent: "codex", source_name: "api/server" });
    await call("POST", "/__standin/agents/responses", { session_handle: s1.session_handle, text: "Done.", spoken_summary: "Done." });
    await call("POST", "/__standin/agents/questions", { questions: [{ question: "Which?", options: ["A", "B"] }] });
    const { json: p } = await call("POST", "/__standin/agents/permissions", {});
    await first.until(() => first.last("agent.interaction.state") !== undefined);

    const late = await openWindow();
    await late.until(() => late.frames.length >= 4);
    expect(late.frames.map((m) => m.type)).toEqual([
      "agent.sessions",
      "agent.response_queue.snapshot",
      "agent.question.snapshot",
      "agent.interaction.state",
    ]);
    expect(late.frames[0]!.sessions[0]).toMatchObject({ agent: "codex", source_name: "api server", needs_input: true });
    expect(late.frames[1]).toMatchObject({ phase: "active_grace", active: { agent: "codex", session_handle: s1.session_handle, reply_phase: "passive" } });
    expect(late.frames[1]!.ordered_completion_ids[0]).toBe(late.frames[1]!.active.completion_id);
    expect(late.frames[2]!.active).toMatchObject({ phase: "surfaced", questions: [{ question: "Which?", header: "", options: [{ label: "A" }, { label: "B" }], multiSelect: false }] });
    expect(late.frames[3]!.interaction).toMatchObject({ request_id: p.request_id, kind: "permission", status: "pending", agent: "codex" });
    first.close();
    late.close();
  });

  it("permission requests are settled once by allow, deny or defer; a second decision changes nothing", async () => {
    const hud = await openWindow();
    const a = (await call("POST", "/__standin/agents/permissions", { sequence: 3 })).json.request_id;
    const b = (await call("POST", "/__standin/agents/permissions", { sequence: 5 })).json.request_id;
    hud.send({ type: "agent.permission.allow", version: 1, request_id: b });
    hud.send({ type: "agent.permission.deny", version: 1, request_id: a });
    hud.send({ type: "agent.permission.deny", version: 1, request_id: b });
    await hud.until(() => hud.frames.filter((m) => m.interaction?.status === "resolved").length === 2);
    await new Promise((r) => setTimeout(r, 30));
    expect((await received()).map((r) => r.effect)).toEqual(["allowed", "denied", "ignored: no pending request"]);
    expect(hud.frames.filter((m) => m.type === "agent.interaction.state").map((m) => [m.interaction.request_id, m.interaction.status])).toEqual([
      [a, "pending"],
      [b, "pending"],
      [b, "resolved"],
      [a, "resolved"],
    ]);
    hud.close();
  });

  it("a question goes answered on an answer and away on the acknowledgement; a deferral too", async () => {
    const hud = await openWindow();
    const { json: s } = await call("POST", "/__standin/agents/sessions", { agent: "claude", source_name: "docs-site" });
    await call("POST", "/__standin/agents/questions", { questions: [{ question: "Which DB?", options: [{ label: "SQLite", description: "in memory" }, "Postgres"] }] });
    await hud.until(() => hud.last("agent.question.snapshot")?.active?.phase === "surfaced");
    const q = hud.last("agent.question.snapshot").active;
    expect(q).toMatchObject({ session_handle: s.session_handle, source_name: "docs-site" });
    hud.send({ type: "agent.question.answer", version: 1, session_handle: q.session_handle, generation: q.generation, answers: { "Which DB?": "SQLite" } });
    await hud.until(() => hud.last("agent.question.snapshot").active?.phase === "answered");
    expect(hud.last("agent.question.snapshot").active.answers).toEqual({ "Which DB?": "SQLite" });
    hud.send({ type: "agent.question.ack", version: 1, session_handle: q.session_handle, generation: q.generation });
    await hud.until(() => hud.last("agent.question.snapshot").active === null);
    expect(hud.last("agent.sessions").sessions[0].needs_input).toBe(false);

    await call("POST", "/__standin/agents/questions", { questions: [{ question: "Again?", options: ["Yes"] }] });
    await hud.until(() => hud.last("agent.question.snapshot").active?.question !== null && hud.last("agent.question.snapshot").active?.generation > q.generation);
    const next = hud.last("agent.question.snapshot").active;
    hud.send({ type: "agent.interaction.defer", version: 1, session_handle: next.session_handle, generation: next.generation });
    await hud.until(() => hud.last("agent.question.snapshot").active?.phase === "deferred");
    const revisions = hud.frames.filter((m) => m.type === "agent.question.snapshot").map((m) => m.revision);
    expect([...revisions].sort((x, y) => x - y)).toEqual(revisions);
    hud.close();
  });

  it("a dictated reply to the active response runs as a dictation tied to it and ends as a draft, which the window edits and submits", async () => {
    const hud = await openWindow();
    const { json: s } = await call("POST", "/__standin/agents/sessions", { agent: "claude", source_name: "shop" });
    const { json: r } = await call("POST", "/__standin/agents/responses", { session_handle: s.session_handle, text: "Shall I deploy?" });
    const { json: d } = await call("POST", "/__standin/agents/dictate", { to: "response", text: "yes deploy now", word_ms: 5, processing_ms: 5 });
    await hud.until(() => hud.last("agent.response_queue.snapshot")?.active?.reply_phase === "draft_ready");
    const types = hud.frames.map((m) => m.type);
    expect(types.filter((t) => t.startsWith("agent.compose."))).toEqual([
      "agent.compose.state",
      "agent.compose.preview",
      "agent.compose.preview",
      "agent.compose.preview",
      "agent.compose.state",
      "agent.compose.final",
    ]);
    expect(hud.frames.filter((m) => m.type === "dictation.state").map((m) => [m.recording_id, m.phase])).toEqual([
      [d.recording_id, "recording"],
      [d.recording_id, "processing"],
      [d.recording_id, "idle"],
    ]);
    expect(hud.last("agent.compose.preview")).toMatchObject({ generation: d.generation, text: "yes deploy now", stable_char_count: 11, revision: 3 });
    const active = hud.last("agent.response_queue.snapshot").active;
    expect(active).toMatchObject({ completion_id: r.completion_id, compose_generation: d.generation, draft_text: "yes deploy now" });

    hud.send({ type: "agent.response.draft.edit", version: 1, completion_id: r.completion_id, generation: active.generation });
    await hud.until(() => hud.last("agent.response_queue.snapshot").active.reply_phase === "editing");
    hud.send({ type: "agent.response.draft.submit", version: 1, completion_id: r.completion_id, generation: active.generation, text: "yes, deploy now" });
    await hud.until(() => hud.last("agent.response_queue.snapshot").active.reply_phase === "passive");
    const state = (await call("GET", "/__standin/agents")).json;
    expect(state.delivered).toEqual([expect.objectContaining({ session_handle: s.session_handle, completion_id: r.completion_id, text: "yes, deploy now", relayed: false })]);
    hud.close();
  });

  it("speech plays, stops on request and the response waits out its grace", async () => {
    const hud = await openWindow();
    await call("POST", "/__standin/agents/responses", { text: "Read me.", speak: true, speak_ms: 60000, grace_ms: 20 });
    await hud.until(() => hud.last("speech.state")?.state === "speaking");
    expect(hud.last("agent.response_queue.snapshot")).toMatchObject({ phase: "active_speaking", active: { phase: "active_speaking" } });
    expect((await call("POST", "/api/speech/stop")).json).toEqual({ ok: true });
    await hud.until(() => hud.last("speech.state").state === "idle");
    await hud.until(() => hud.last("agent.response_queue.snapshot").phase === "idle");
    expect(hud.last("agent.response_queue.snapshot")).toMatchObject({ active: null, ordered_completion_ids: [] });
    hud.close();
  });
});
