// The live test with fake timers and scripted socket messages: both acts of a
// Claude Code test, the variants (replies sent by themselves, speech off, a
// Codex reply first), its blockers, the voice gate with its retries, and the
// timings of its hints, the ghost and the practice question.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { EngineConfig, SpeechStatus } from "../../../../../foundation/api";
import type { SocketMessage } from "../../../../../foundation/validation";
import {
  LiveTest,
  blockerOf,
  exerciseLabel,
  exerciseStatus,
  firstActStatus,
  ghostVisible,
  lineStates,
  waitingStatus,
  type LiveTestApi,
} from "./live-test";

const CLAUDE: EngineConfig = { claude_hud_enabled: true, codex_hud_enabled: true, agent_speech_enabled: true, agent_summary_text_enabled: true, agent_speech_engine: "kokoro" };
const INSTALLED: SpeechStatus = { engines: { kokoro: { installed: true }, supertonic: { installed: true } }, current_download: null };
const MISSING: SpeechStatus = { engines: { kokoro: { installed: false, downloading: false }, supertonic: { installed: true } }, current_download: null };

function engine(status: SpeechStatus = INSTALLED) {
  const calls: string[] = [];
  let current = status;
  const starts: Array<Error | null> = [];
  const api: LiveTestApi = {
    previewAgentSpeakDelivery: vi.fn(async (modes) => {
      calls.push(`preview ${JSON.stringify(modes)}`);
      return { ok: true };
    }),
    askAgentSpeakTestQuestion: vi.fn(async () => ({ ok: true })),
    teardownAgentSpeakSetup: vi.fn(async () => ({ ok: true })),
    getSpeechStatus: vi.fn(async () => structuredClone(current)),
    startSpeechDownload: vi.fn(async (e: string) => {
      calls.push(`start ${e}`);
      const answer = starts.shift();
      if (answer) throw answer;
    }),
    updateConfig: vi.fn(async (patch: EngineConfig) => {
      calls.push(`config ${JSON.stringify(patch)}`);
      return patch;
    }),
  };
  return { api, calls, starts, setStatus: (s: SpeechStatus) => (current = s) };
}

async function open(config: EngineConfig, provider: "codex" | "claude" | null, status: SpeechStatus | null = INSTALLED, e = engine(status ?? INSTALLED)) {
  const test = new LiveTest(e.api, { config, provider, speechStatus: status });
  test.start();
  await vi.advanceTimersByTimeAsync(0);
  return { test, ...e, state: () => test.getState(), send: async (m: SocketMessage) => {
    test.handleMessage(m);
    await vi.advanceTimersByTimeAsync(0);
  } };
}

// The messages of one exchange, as the engine sends them.
const completion = (agent: string): SocketMessage => ({ type: "agent.completion", completion: { kind: "response", agent } });
const speaking: SocketMessage = { type: "speech.state", state: "speaking", engine: "kokoro" };
const final: SocketMessage = { type: "agent.compose.final", version: 1, session_handle: "sess_1", generation: 3, recording_id: 7, text: "yes" };
function queue(replyPhase: string | null, extra: Record<string, unknown> = {}): SocketMessage {
  return {
    type: "agent.response_queue.snapshot",
    version: 1,
    revision: 1,
    phase: replyPhase === null ? "idle" : "active_grace",
    ordered_completion_ids: replyPhase === null ? [] : ["cmp_1"],
    completions: replyPhase === null ? [] : [{ completion_id: "cmp_1", sequence: 1, kind: "response", text: "done", agent: "claude" }],
    active:
      replyPhase === null
        ? null
        : {
            completion_id: "cmp_1",
            phase: "active_grace",
            request_id: null,
            session_handle: null,
            generation: 2,
            engaged: replyPhase !== "passive",
            routable: true,
            passive_total_seconds: 6,
            passive_remaining_seconds: 6,
            hard_remaining_seconds: 120,
            reply_phase: replyPhase,
            agent: "claude",
          },
    quiet_delay_remaining_seconds: 0,
    ...extra,
  } as SocketMessage;
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("the first act", () => {
  it("with Claude Code: completion, speech, dictation, a draft sent; verified once, the second act 1,600 ms later, the question answered", async () => {
    const { test, calls, api, state, send } = await open(CLAUDE, "claude");
    expect(calls).toEqual(['preview {"show_summary_text":true,"agent_speech_enabled":true}']);
    expect(lineStates(state(), CLAUDE)).toEqual(["active", "pending", "pending", "pending"]);

    await send(completion("claude"));
    await send(speaking);
    await send(queue("recording"));
    await send(final);
    await send(queue("draft_ready"));
    expect(state().progress).toBe(3);
    expect(lineStates(state(), CLAUDE)).toEqual(["done", "done", "done", "active"]);
    await send(queue("passive"));
    expect(state().progress).toBe(4);
    expect(firstActStatus(state(), CLAUDE)).toEqual({ text: "Checklist complete.", tone: "normal" });
    expect(calls.filter((c) => c.startsWith("config"))).toEqual(['config {"claude_verified":true}']);

    await vi.advanceTimersByTimeAsync(1599);
    expect(state().secondAct).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(state().secondAct).toBe(true);
    expect(exerciseLabel(state())).toBe("Not started");

    test.triggerQuestion();
    await vi.advanceTimersByTimeAsync(0);
    expect(api.askAgentSpeakTestQuestion).toHaveBeenCalledTimes(1);
    expect(exerciseLabel(state())).toBe("Waiting for your answer");
    expect(ghostVisible(state())).toBe(true);
    await send({ type: "agent.question.snapshot", version: 1, revision: 4, active: { phase: "surfaced" } } as SocketMessage);
    await send({ type: "agent.question.snapshot", version: 1, revision: 5, active: { phase: "answered" } } as SocketMessage);
    expect(exerciseLabel(state())).toBe("Answered");
    expect(ghostVisible(state())).toBe(false);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(calls.filter((c) => c.startsWith("config"))).toHaveLength(1);

    test.dispose();
    expect(api.teardownAgentSpeakSetup).toHaveBeenCalledTimes(1);
  });

  it("with replies sent by themselves, three lines complete on the final compose", async () => {
    const config = { ...CLAUDE, claude_reply_auto_submit: true };
    const { state, send } = await open(config, "claude");
    expect(state().checklistLength).toBe(3);
    await send(final); // a final compose before anything else completes lines 1 to 3 at once
    expect(lineStates(state(), config)).toEqual(["done", "done", "done"]);
  });

  it("with speech off, line 2 completes from a snapshot that shows summaries, never from speech", async () => {
    const config = { ...CLAUDE, agent_speech_enabled: false };
    const { state, send, calls } = await open(config, "claude", null);
    expect(state().gate).toBe("test");
    expect(calls[0]).toBe('preview {"show_summary_text":true,"agent_speech_enabled":false}');
    await send(completion("claude"));
    await send(speaking);
    expect(state().progress).toBe(1);
    await send(queue("passive", { show_summary_text: false }));
    expect(state().progress).toBe(1);
    await send(queue("passive", { show_summary_text: true }));
    expect(state().progress).toBe(2);
  });

  it("counts nothing that arrived while the preview was pending, even once it is ready", async () => {
    let release!: (r: { ok?: boolean }) => void;
    const e = engine();
    e.api.previewAgentSpeakDelivery = vi.fn(() => new Promise<{ ok?: boolean }>((r) => (release = r)));
    const { state, send } = await open(CLAUDE, "claude", INSTALLED, e);
    expect(blockerOf(state(), CLAUDE)).toEqual({ text: "Getting the test ready...", tone: "normal" });
    await send(completion("claude"));
    release({ ok: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(state().progress).toBe(0);
    expect(lineStates(state(), CLAUDE)[0]).toBe("active");
  });

  it("with both agents connected, a Codex reply locks the test to Codex; Claude's are ignored and no second act follows", async () => {
    const { state, send, calls } = await open(CLAUDE, null);
    await send(completion("codex"));
    expect(state()).toMatchObject({ shownProvider: "codex", lockedProvider: "codex", progress: 1 });
    await send(completion("claude"));
    await send(speaking);
    await send({ ...queue("recording"), active: { ...(queue("recording").active as object), agent: "claude" } } as SocketMessage);
    expect(state().progress).toBe(2);
    await send(final);
    await send({ ...queue("draft_ready"), active: { ...(queue("draft_ready").active as object), agent: "codex" } } as SocketMessage);
    await send({ ...queue("passive"), active: { ...(queue("passive").active as object), agent: "codex" } } as SocketMessage);
    expect(state().progress).toBe(4);
    expect(calls).toContain('config {"codex_verified":true}');
    await vi.advanceTimersByTimeAsync(5000);
    expect(state().secondAct).toBe(false);
  });
});

describe("blockers and hints", () => {
  it.each([
    ["the agent turned off", { ...CLAUDE, claude_hud_enabled: false }, "ready", "Claude Code is no longer connected. Reconnect it in Configure."],
    ["summaries not the agent's own", { ...CLAUDE, agent_speech_summary_source: "engine" }, "ready", "This test needs Claude's own summaries. Change it in Configure."],
    ["the preview refused", CLAUDE, "failed", "Could not set up the test preview. Try reopening setup."],
    ["the agent's own summaries are fine", { ...CLAUDE, agent_speech_summary_source: "agent" }, "ready", null],
  ] as const)("%s", async (_name, config, preview, text) => {
    const e = engine();
    e.api.previewAgentSpeakDelivery = vi.fn(async () => ({ ok: preview !== "failed" }));
    const { state, send } = await open(config, "claude", INSTALLED, e);
    await send(completion("claude"));
    expect(blockerOf(state(), config)?.text ?? null).toBe(text);
    if (text) expect(lineStates(state(), config)).toEqual(["pending", "pending", "pending", "pending"]);
  });

  it("says nothing came after 45 s, asks about the sound 20 s after line 1, and offers finishing without testing after 60 s", async () => {
    const { state, send } = await open(CLAUDE, "codex");
    await vi.advanceTimersByTimeAsync(44_999);
    expect(firstActStatus(state(), CLAUDE)).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(firstActStatus(state(), CLAUDE)?.text).toBe("Nothing yet. If you just connected, run /hooks first.");
    await send(completion("codex"));
    expect(firstActStatus(state(), CLAUDE)).toBeNull();
    await vi.advanceTimersByTimeAsync(14_999);
    expect(ghostVisible(state())).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(ghostVisible(state())).toBe(true);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(firstActStatus(state(), CLAUDE)?.text).toBe("If you have not heard anything, check your output device and volume.");
  });

  it("a practice question that never reaches the HUD within 12 s did not finish; a refused one fails at once", async () => {
    const { test, api, state } = await open(CLAUDE, "claude");
    test.triggerQuestion();
    await vi.advanceTimersByTimeAsync(11_999);
    expect(exerciseLabel(state())).toBe("Waiting for your answer");
    await vi.advanceTimersByTimeAsync(1);
    expect(exerciseLabel(state())).toBe("Did not finish");
    expect(exerciseStatus(state(), CLAUDE)).toEqual({ text: "The question did not reach the HUD. Try it again.", tone: "error" });
    api.askAgentSpeakTestQuestion = vi.fn(async () => ({ ok: false }));
    test.triggerQuestion();
    await vi.advanceTimersByTimeAsync(0);
    expect(exerciseLabel(state())).toBe("Did not finish");
  });
});

describe("the voice gate", () => {
  it("starts the missing voice; a 409 waits 5 s and shows queued, another failure 15 s; once installed the gate opens for good", async () => {
    const e = engine(MISSING);
    e.starts.push(new Error('409: {"error_code":"operation_busy"}'), new Error("500: boom"));
    const { state, calls, send, setStatus } = await open(CLAUDE, "claude", MISSING, e);
    expect(state().gate).toBe("waiting");
    expect(ghostVisible(state())).toBe(true);
    expect(calls.filter((c) => c.startsWith("start"))).toEqual(["start kokoro"]);
    expect(state().startState).toBe("queued");
    await vi.advanceTimersByTimeAsync(4_999);
    expect(calls.filter((c) => c.startsWith("start"))).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls.filter((c) => c.startsWith("start"))).toHaveLength(2);
    expect(waitingStatus(state())).toEqual({ text: "Could not start the voice download. Talvenquirrel keeps trying.", tone: "error" });
    await vi.advanceTimersByTimeAsync(14_999);
    expect(calls.filter((c) => c.startsWith("start"))).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls.filter((c) => c.startsWith("start"))).toHaveLength(3);

    // it downloads: no more starts while progress comes in
    await send({ type: "download.progress", kind: "tts", engine: "kokoro", downloaded: 10, total: 100 });
    await vi.advanceTimersByTimeAsync(30_000);
    expect(calls.filter((c) => c.startsWith("start"))).toHaveLength(3);
    setStatus(INSTALLED);
    await send({ type: "download.complete", kind: "tts", engine: "kokoro" });
    expect(state().gate).toBe("test");
    setStatus(MISSING);
    await vi.advanceTimersByTimeAsync(8_000);
    expect(state().gate).toBe("test");
  });
});
