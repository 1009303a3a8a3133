// The tab's shared state with fake timers and a scripted engine: the speech
// status's refresh schedule and its ordering, the voice-download queue
// (including a follow-up download that cannot start), and the agents'
// connect, update, disconnect and Codex trust watch.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SpeechStatus } from "../../../../foundation/api";
import { SpeechController } from "./speech-controller";
import { ProviderConnections, TRUST_POLL_MS, type ProviderApi } from "./providers-controller";
import type { ProviderResult } from "./model";

const refusal = (status: number) => new Error(`${status}: {"error_code":"operation_busy"}`);

function status(extra: Partial<SpeechStatus> = {}): SpeechStatus {
  return {
    active_engine: null,
    current_download: null,
    downloading: false,
    engines: { kokoro: { installed: false, downloading: false }, supertonic: { installed: false, downloading: false } },
    recommended_downloads: ["kokoro", "supertonic"],
    resolved_engine: "supertonic",
    ...extra,
  };
}

/** A scripted engine whose status and download answers a test decides. */
function speechEngine() {
  const statusCalls: Array<{ resolve: (s: SpeechStatus) => void; reject: (e: unknown) => void }> = [];
  const starts: string[] = [];
  const startAnswers: Array<Error | null> = [];
  const api = {
    getSpeechStatus: vi.fn(() => new Promise<SpeechStatus>((resolve, reject) => statusCalls.push({ resolve, reject }))),
    startSpeechDownload: vi.fn(async (engine: string) => {
      starts.push(engine);
      const answer = startAnswers.shift();
      if (answer) throw answer;
    }),
    cancelModelDownload: vi.fn(async () => ({ status: "cancelling" })),
  };
  const controller = new SpeechController(api);
  /** Answers every status request still open with the status. */
  const answerAll = async (s: SpeechStatus = status()) => {
    for (const c of statusCalls.splice(0)) c.resolve(structuredClone(s));
    await vi.advanceTimersByTimeAsync(0);
  };
  return { api, controller, statusCalls, starts, startAnswers, answerAll };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("speech status refresh", () => {
  it("refreshes at mount, 650 ms later, 650 ms after the last engine change, on engine health and after downloads end", async () => {
    const { api, controller, answerAll } = speechEngine();
    controller.start();
    expect(api.getSpeechStatus).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(649);
    expect(api.getSpeechStatus).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(api.getSpeechStatus).toHaveBeenCalledTimes(2);
    await answerAll();

    controller.engineChanged();
    await vi.advanceTimersByTimeAsync(400);
    controller.engineChanged(); // a later change restarts the wait
    await vi.advanceTimersByTimeAsync(649);
    expect(api.getSpeechStatus).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(api.getSpeechStatus).toHaveBeenCalledTimes(3);

    controller.handleMessage({ type: "speech.engine_health" });
    controller.handleMessage({ type: "download.error", kind: "tts", engine: "kokoro" });
    controller.handleMessage({ type: "download.cancelled", kind: "tts", engine: "kokoro" });
    controller.handleMessage({ type: "download.complete", engine: "kokoro" }); // no kind: the speech model's, not a voice
    expect(api.getSpeechStatus).toHaveBeenCalledTimes(6);
  });

  it("keeps only the newest answer of overlapping refreshes; a failure changes nothing", async () => {
    const { controller, statusCalls } = speechEngine();
    const older = controller.refresh();
    const newer = controller.refresh();
    statusCalls[1]!.resolve(status({ resolved_engine: "kokoro" }));
    statusCalls[0]!.resolve(status({ resolved_engine: "supertonic" }));
    expect(await older).toBeNull();
    expect((await newer)?.resolved_engine).toBe("kokoro");
    expect(controller.getSnapshot().speechStatus?.resolved_engine).toBe("kokoro");

    const failed = controller.refresh();
    statusCalls[2]!.reject(new Error("500: boom"));
    expect(await failed).toBeNull();
    expect(controller.getSnapshot().speechStatus?.resolved_engine).toBe("kokoro");
  });

  it("follows speech.state: a known engine speaking is taken into the status and refreshes; an unknown one does neither", async () => {
    const { api, controller, answerAll } = speechEngine();
    void controller.refresh();
    await answerAll();
    const calls = () => api.getSpeechStatus.mock.calls.length;

    controller.handleMessage({ type: "speech.state", state: "speaking", engine: "kokoro" });
    expect(controller.getSnapshot()).toMatchObject({ speechPlaying: true, activeSpeechEngine: "kokoro", speechStatus: { active_engine: "kokoro" } });
    expect(calls()).toBe(2);
    await answerAll(status({ active_engine: "kokoro" }));

    controller.handleMessage({ type: "speech.state", state: "speaking", engine: "piper" });
    expect(controller.getSnapshot()).toMatchObject({ speechPlaying: true, activeSpeechEngine: null, speechStatus: { active_engine: "kokoro" } });
    expect(calls()).toBe(2);

    controller.handleMessage({ type: "speech.state", state: "idle" });
    expect(controller.getSnapshot()).toMatchObject({ speechPlaying: false, activeSpeechEngine: null, speechStatus: { active_engine: null } });
    expect(calls()).toBe(3);
  });

  it("drops every answer and timer once disposed", async () => {
    const { api, controller, statusCalls } = speechEngine();
    controller.start();
    controller.dispose();
    statusCalls[0]!.resolve(status());
    await vi.advanceTimersByTimeAsync(2000);
    expect(api.getSpeechStatus).toHaveBeenCalledTimes(1);
    expect(controller.getSnapshot().speechStatus).toBeNull();
  });
});

describe("voice download queue", () => {
  async function ready() {
    const e = speechEngine();
    void e.controller.refresh();
    await e.answerAll();
    return e;
  }

  it("starts Supertonic first; its completion starts Kokoro 300 ms later", async () => {
    const { controller, starts } = await ready();
    await controller.download(["kokoro", "supertonic", "kokoro"]);
    expect(starts).toEqual(["supertonic"]);
    expect(controller.getSnapshot().downloadQueue).toEqual(["supertonic", "kokoro"]);
    expect(controller.getSnapshot().speechStatus).toMatchObject({ current_download: "supertonic", downloading: true, engines: { supertonic: { downloading: true } } });

    await controller.download(["kokoro"]); // already waiting: nothing more starts
    expect(starts).toEqual(["supertonic"]);

    controller.handleMessage({ type: "download.complete", kind: "tts", engine: "supertonic" });
    expect(controller.getSnapshot().speechStatus).toMatchObject({
      current_download: null,
      recommended_downloads: ["kokoro"],
      engines: { supertonic: { installed: true, downloading: false } },
    });
    expect(controller.getSnapshot().downloadQueue).toEqual(["kokoro"]);
    await vi.advanceTimersByTimeAsync(299);
    expect(starts).toEqual(["supertonic"]);
    await vi.advanceTimersByTimeAsync(1);
    expect(starts).toEqual(["supertonic", "kokoro"]);
  });

  it("a download error with two engines queued drops both", async () => {
    const { controller, starts } = await ready();
    await controller.download(["kokoro", "supertonic"]);
    controller.handleMessage({ type: "download.progress", kind: "tts", engine: "supertonic", downloaded: 5, total: 10 });
    controller.handleMessage({ type: "download.error", kind: "tts", engine: "supertonic", message: "disk full" });
    expect(controller.getSnapshot().downloadQueue).toEqual([]);
    expect(controller.getSnapshot().speechStatus).toMatchObject({ current_download: null, downloading: false, engines: { supertonic: { downloading: false } } });
    await vi.advanceTimersByTimeAsync(1000);
    expect(starts).toEqual(["supertonic"]);
    await controller.download(["kokoro"]);
    expect(starts).toEqual(["supertonic", "kokoro"]);
  });

  it("retries a 409 once after 300 ms while the engine is still the head; a second 409 fails and clears the queue", async () => {
    const { controller, starts, startAnswers } = await ready();
    startAnswers.push(refusal(409), null);
    const first = controller.download(["kokoro"]);
    await vi.advanceTimersByTimeAsync(300);
    await first;
    expect(starts).toEqual(["kokoro", "kokoro"]);
    expect(controller.getSnapshot().downloadQueue).toEqual(["kokoro"]);

    controller.handleMessage({ type: "download.cancelled", kind: "tts", engine: "kokoro" });
    startAnswers.push(refusal(409), refusal(409));
    const second = controller.download(["supertonic"]);
    const outcome = second.then(() => "resolved", (e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(300);
    expect(await outcome).toMatch(/^409/);
    expect(controller.getSnapshot().downloadQueue).toEqual([]);
    expect(controller.getSnapshot().speechStatus).toMatchObject({ current_download: null, downloading: false });

    // another refusal fails at once, with no retry
    startAnswers.push(refusal(500));
    await expect(controller.download(["kokoro"])).rejects.toThrow(/^500/);
    expect(starts.filter((e) => e === "kokoro")).toHaveLength(3);
  });

  it("gives up the retry when the queue's head changed during the wait", async () => {
    const { controller, starts, startAnswers } = await ready();
    startAnswers.push(refusal(409));
    const pending = controller.download(["kokoro"]);
    controller.handleMessage({ type: "download.error", kind: "tts", engine: "kokoro" });
    await vi.advanceTimersByTimeAsync(300);
    await expect(pending).resolves.toBeUndefined();
    expect(starts).toEqual(["kokoro"]);
  });

  it("a queued download that cannot start after the one before it completed leaves no stuck queue", async () => {
    const { api, controller, starts, startAnswers, answerAll } = await ready();
    await controller.download(["supertonic", "kokoro"]);
    startAnswers.push(refusal(409), refusal(409));
    controller.handleMessage({ type: "download.complete", kind: "tts", engine: "supertonic" });
    await answerAll();
    const before = api.getSpeechStatus.mock.calls.length;
    await vi.advanceTimersByTimeAsync(300 + 300);
    expect(starts).toEqual(["supertonic", "kokoro", "kokoro"]);
    expect(controller.getSnapshot().downloadQueue).toEqual([]);
    expect(controller.getSnapshot().speechStatus).toMatchObject({ current_download: null, downloading: false, engines: { kokoro: { downloading: false } } });
    expect(api.getSpeechStatus.mock.calls.length).toBe(before + 1);

    // a later request starts at once instead of waiting behind an engine that never started
    await controller.download(["kokoro"]);
    expect(starts).toEqual(["supertonic", "kokoro", "kokoro", "kokoro"]);
  });
});

describe("agent connections", () => {
  function agents(codex: Partial<Record<"status" | "enable" | "disable", () => Promise<ProviderResult>>> = {}, claude: typeof codex = {}) {
    const call = (fn?: () => Promise<ProviderResult>) => vi.fn(fn ?? (async () => ({ ok: true, status: "current" })));
    const api: ProviderApi = {
      codex: { status: call(codex.status), enable: call(codex.enable), disable: call(codex.disable) },
      claude: { status: call(claude.status), enable: call(claude.enable), disable: call(claude.disable) },
    };
    const patches: Array<Record<string, unknown>> = [];
    const errors: string[] = [];
    const c = new ProviderConnections(api, { patch: (p) => patches.push(p), showError: (m) => errors.push(m) });
    return { api, c, patches, errors };
  }

  it("connecting Codex that asks for trust enables it and asks again every 5 s until trusted", async () => {
    const answers: ProviderResult[] = [
      { ok: true, status: "installed", trust_required: true },
      { ok: true, status: "unknown" },
      { ok: true, status: "current", trust_required: false },
    ];
    const { api, c, patches } = agents({
      enable: async () => ({ ok: true, status: "installed", trust_required: true }),
      status: async () => answers.shift() ?? { ok: true, status: "current" },
    });
    await c.toggle("codex", true);
    expect(patches).toEqual([{ codex_hud_enabled: true }]);
    expect(c.getSnapshot().providerResults.codex).toMatchObject({ trust_required: true });
    c.setCodexEnabled(true);
    await vi.advanceTimersByTimeAsync(TRUST_POLL_MS - 1);
    expect(api.codex.status).toHaveBeenCalledTimes(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(api.codex.status).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(TRUST_POLL_MS * 2);
    expect(api.codex.status).toHaveBeenCalledTimes(3);
    expect(c.getSnapshot().providerResults.codex).toMatchObject({ status: "current", trust_required: false });
    await vi.advanceTimersByTimeAsync(TRUST_POLL_MS * 3);
    expect(api.codex.status).toHaveBeenCalledTimes(3);
  });

  it("stops the watch while a Codex action is pending and once Codex is turned off", async () => {
    let release!: (r: ProviderResult) => void;
    const { api, c } = agents({
      status: async () => ({ ok: true, status: "installed", trust_required: true }),
      enable: () => new Promise((r) => (release = r)),
    });
    c.start();
    c.setCodexEnabled(true);
    await vi.advanceTimersByTimeAsync(0);
    const update = c.update("codex");
    await vi.advanceTimersByTimeAsync(TRUST_POLL_MS * 2);
    expect(api.codex.status).toHaveBeenCalledTimes(1); // the mount-time status only
    release({ ok: true, status: "current", trust_required: true });
    await update;
    await vi.advanceTimersByTimeAsync(TRUST_POLL_MS);
    expect(api.codex.status).toHaveBeenCalledTimes(2);
    c.setCodexEnabled(false);
    await vi.advanceTimersByTimeAsync(TRUST_POLL_MS * 2);
    expect(api.codex.status).toHaveBeenCalledTimes(2);
  });

  it("a failed connect turns the agent off; a failed update keeps it; a failed request is stored as failed", async () => {
    const { c, patches } = agents(
      { enable: async () => ({ ok: false, status: "failed", codex_cli_available: false }) },
      { enable: async () => Promise.reject(new Error("500: down")) },
    );
    await c.toggle("codex", true);
    await c.update("codex");
    await c.update("claude");
    await c.toggle("claude", true);
    expect(patches).toEqual([{ codex_hud_enabled: false }, { claude_hud_enabled: false }]);
    expect(c.getSnapshot().providerResults.claude).toEqual({ ok: false, status: "failed", error: "request_failed", reload_required: false });
    expect(c.getSnapshot().providerActionPending).toEqual({ codex: false, claude: false });
  });

  it("a disconnect that fails keeps the agent connected and says so; pending marks only its own agent", async () => {
    let release!: (r: ProviderResult) => void;
    const { c, patches, errors } = agents({ disable: () => new Promise((r) => (release = r)) }, { disable: async () => Promise.reject(new Error("network")) });
    const codexOff = c.toggle("codex", false);
    expect(c.getSnapshot().providerActionPending).toEqual({ codex: true, claude: false });
    await c.toggle("claude", false);
    expect(errors).toEqual(["Couldn't disconnect Claude Code. Check its plugin settings, then try again."]);
    release({ ok: true, status: "removed" });
    await codexOff;
    expect(patches).toEqual([{ codex_hud_enabled: false }]);
    expect(c.getSnapshot().providerActionPending).toEqual({ codex: false, claude: false });
  });
});
