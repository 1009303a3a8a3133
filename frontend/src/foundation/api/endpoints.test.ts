import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const capture = vi.hoisted(() => ({
  calls: [] as string[],
  refreshLockdown: vi.fn(async () => void capture.calls.push("refresh")),
  broadcastLockdown: vi.fn((enabled: boolean) => void capture.calls.push(`broadcast ${enabled}`)),
  resumeLogCapture: vi.fn(() => void capture.calls.push("resume")),
}));
vi.mock("../log-capture", () => ({
  refreshLockdown: capture.refreshLockdown,
  broadcastLockdown: capture.broadcastLockdown,
  resumeLogCapture: capture.resumeLogCapture,
  getCapturedLogs: () => [],
}));

import * as api from ".";

let fetchMock: ReturnType<typeof vi.fn>;
let lines: string[];

beforeEach(() => {
  lines = [];
  capture.calls.length = 0;
  vi.clearAllMocks();
  vi.spyOn(console, "log").mockImplementation((t: string) => void lines.push(t));
  vi.spyOn(console, "error").mockImplementation((t: string) => void lines.push(t));
  fetchMock = vi.fn(async () => {
    capture.calls.push("fetch");
    return new Response("{}", { status: 200 });
  });
  vi.stubGlobal("fetch", fetchMock);
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

interface Sent {
  method: string;
  url: string;
  headers: unknown;
  body: unknown;
}

function sent(): Sent {
  const [url, init] = fetchMock.mock.calls.at(-1)! as [string, RequestInit];
  return {
    method: init.method ?? "GET",
    url: url.replace("http://localhost:38420", ""),
    headers: init.headers,
    body: init.body === undefined ? undefined : JSON.parse(String(init.body)),
  };
}

const JSON_HEADER = { "Content-Type": "application/json" };

describe("request shapes", () => {
  it.each<[string, () => Promise<unknown>, string, string, unknown]>([
    ["listTranscripts with nothing", () => api.listTranscripts(), "GET", "/api/transcripts", undefined],
    ["listTranscripts with limit only", () => api.listTranscripts({ limit: 20 }), "GET", "/api/transcripts?limit=20", undefined],
    ["listTranscripts with an empty q", () => api.listTranscripts({ limit: 20, q: "" }), "GET", "/api/transcripts?limit=20", undefined],
    ["listTranscripts in order, form-encoded", () => api.listTranscripts({ q: "a b&c", limit: 20, before: "c 1" }), "GET", "/api/transcripts?before=c+1&limit=20&q=a+b%26c", undefined],
    ["getTranscript encodes the id", () => api.getTranscript("../lockdown/x"), "GET", "/api/transcripts/..%2Flockdown%2Fx", undefined],
    ["deleteTranscript", () => api.deleteTranscript("r 1"), "DELETE", "/api/transcripts/r%201", undefined],
    ["clearTranscripts", () => api.clearTranscripts(), "POST", "/api/transcripts/clear", undefined],
    ["purgeTranscripts", () => api.purgeTranscripts(30), "POST", "/api/transcripts/purge", { retention_days: 30 }],
    ["importAudioFiles", () => api.importAudioFiles(["/a.wav"]), "POST", "/api/import", { paths: ["/a.wav"] }],
    ["startTranscriptBakeoff", () => api.startTranscriptBakeoff("r/1", [{ model_id: "m", profile_id: "p" }]), "POST", "/api/experimental/transcripts/r%2F1/bakeoff", { selections: [{ model_id: "m", profile_id: "p" }] }],
    ["cancelTranscriptBakeoff", () => api.cancelTranscriptBakeoff("run 1"), "POST", "/api/experimental/bakeoffs/run%201/cancel", undefined],
    ["retryTranscriptBakeoffPair", () => api.retryTranscriptBakeoffPair("run", 2), "POST", "/api/experimental/bakeoffs/run/retry", { pair_index: 2 }],
    ["runDevTranscriptEnhancement", () => api.runDevTranscriptEnhancement("r", "m", "chat"), "POST", "/api/dev/transcripts/r/enhance", { model_id: "m", mode: "chat" }],
    ["getSttStatus", () => api.getSttStatus(), "GET", "/api/stt/status", undefined],
    ["startModelDownload", () => api.startModelDownload(), "POST", "/api/download/start", undefined],
    ["cancelModelDownload", () => api.cancelModelDownload(), "POST", "/api/download/cancel", undefined],
    ["deleteSttModel", () => api.deleteSttModel("m"), "POST", "/api/stt/delete", { model_id: "m" }],
    ["deleteUnusedSttModels", () => api.deleteUnusedSttModels(), "POST", "/api/stt/delete-unused", undefined],
    ["getModelsDiskFree without a folder", () => api.getModelsDiskFree(), "GET", "/api/models/disk-free", undefined],
    ["getModelsDiskFree with a folder", () => api.getModelsDiskFree("D:\\My Models"), "GET", "/api/models/disk-free?path=D%3A%5CMy+Models", undefined],
    ["checkModelRelocation", () => api.checkModelRelocation("/x"), "POST", "/api/models/relocate/check", { destination: "/x" }],
    ["relocateModels", () => api.relocateModels("/x"), "POST", "/api/models/relocate", { destination: "/x" }],
    ["getHealth", () => api.getHealth(), "GET", "/api/health", undefined],
    ["getSpeechStatus", () => api.getSpeechStatus(), "GET", "/api/speech/status", undefined],
    ["getSpeechVoices for no engine", () => api.getSpeechVoices(), "GET", "/api/speech/voices?engine=supertonic", undefined],
    ["getSpeechVoices encodes the engine", () => api.getSpeechVoices("a&b=c"), "GET", "/api/speech/voices?engine=a%26b%3Dc", undefined],
    ["startSpeechDownload", () => api.startSpeechDownload("kokoro"), "POST", "/api/speech/download/start", { engine: "kokoro" }],
    ["enableCodexHud", () => api.enableCodexHud(), "POST", "/api/codex-hud/enable", undefined],
    ["disableClaudeHud", () => api.disableClaudeHud(), "POST", "/api/claude-hud/disable", undefined],
    ["installManagedCli", () => api.installManagedCli(), "POST", "/api/managed-cli/install", undefined],
    ["previewAgentSpeakDelivery", () => api.previewAgentSpeakDelivery({ show_summary_text: false, agent_speech_enabled: true }), "POST", "/api/setup/agent-speak/delivery-preview", { show_summary_text: false, agent_speech_enabled: true }],
    ["askAgentSpeakTestQuestion", () => api.askAgentSpeakTestQuestion(), "POST", "/api/setup/agent-speak/question", undefined],
    ["getCodexPluginDetail", () => api.getCodexPluginDetail(), "GET", "/api/setup/agent-speak/codex-plugin-detail", undefined],
    ["getSystemInfo", () => api.getSystemInfo(), "GET", "/api/system/info", undefined],
    ["getConfig", () => api.getConfig(), "GET", "/api/config", undefined],
    ["updateConfig", () => api.updateConfig({ theme: "dark" }), "PUT", "/api/config", { theme: "dark" }],
    ["getEulaStatus", () => api.getEulaStatus(), "GET", "/api/eula/status", undefined],
    ["acceptEula", () => api.acceptEula({ eula_version: "2.0", eula_sha256: "ab12" }), "POST", "/api/eula/accept", { eula_version: "2.0", eula_sha256: "ab12" }],
    ["getLockdownStatus", () => api.getLockdownStatus(), "GET", "/api/lockdown/status", undefined],
    ["getByokConsent", () => api.getByokConsent(), "GET", "/api/byok-consent", undefined],
    ["getByokConsentContext with the provider only", () => api.getByokConsentContext({ provider: "openai" }), "POST", "/api/byok-consent/context", { provider: "openai" }],
    ["getByokConsentContext with all", () => api.getByokConsentContext({ provider: "custom", endpoint: "https://e", model: "m" }), "POST", "/api/byok-consent/context", { provider: "custom", endpoint: "https://e", model: "m" }],
    ["recordByokConsent sends exactly five members", () => api.recordByokConsent({ provider: "p", endpoint: null, model: "m", context_token: "t", dialog_body_text: "b", lines: ["x"] } as never), "POST", "/api/byok-consent", { provider: "p", endpoint: null, model: "m", context_token: "t", dialog_body_text: "b" }],
    ["removeEnhancementKey", () => api.removeEnhancementKey(), "POST", "/api/enhancement/remove-key", undefined],
    ["getEnhancementModels", () => api.getEnhancementModels("local"), "GET", "/api/enhancement/models?provider=local", undefined],
    ["activateLocalModel", () => api.activateLocalModel("quirrel-1"), "POST", "/api/enhancement/local-activate", { model_id: "quirrel-1" }],
    ["startLocalModelDownload", () => api.startLocalModelDownload("q"), "POST", "/api/enhancement/local-download/start", { model_id: "q" }],
    ["cancelLocalModelDownload", () => api.cancelLocalModelDownload(), "POST", "/api/enhancement/local-download/cancel", undefined],
    ["deleteLocalModel", () => api.deleteLocalModel("q"), "POST", "/api/enhancement/local-download/delete", { model_id: "q" }],
    ["startEnhancementBenchmark without options", () => api.startEnhancementBenchmark(), "POST", "/api/enhancement/benchmark/start", undefined],
    ["startEnhancementBenchmark with empty options", () => api.startEnhancementBenchmark({ mode: "", modelId: "" }), "POST", "/api/enhancement/benchmark/start", undefined],
    ["startEnhancementBenchmark with a model", () => api.startEnhancementBenchmark({ modelId: "q" }), "POST", "/api/enhancement/benchmark/start", { model_id: "q" }],
    ["getBenchmarkVerdict", () => api.getBenchmarkVerdict(), "GET", "/api/enhancement/benchmark/verdict", undefined],
    ["getBuiltinPrompt by default", () => api.getBuiltinPrompt(), "GET", "/api/enhancement/builtin-prompt?mode=chat", undefined],
    ["getLlamaStatus", () => api.getLlamaStatus(), "GET", "/api/llama/status", undefined],
    ["getEnhancementDiskFree without a model", () => api.getEnhancementDiskFree(), "GET", "/api/enhancement/disk-free", undefined],
    ["getEnhancementDiskFree with a model", () => api.getEnhancementDiskFree("a b"), "GET", "/api/enhancement/disk-free?model_id=a%20b", undefined],
    ["getRunningApps", () => api.getRunningApps(), "GET", "/api/apps/running", undefined],
    ["getInstalledApps", () => api.getInstalledApps(), "GET", "/api/apps/installed", undefined],
    ["resolveApps", () => api.resolveApps(["code.exe"]), "POST", "/api/apps/resolve", { names: ["code.exe"] }],
    ["resolveAppPath", () => api.resolveAppPath("/bin/x"), "POST", "/api/apps/resolve-path", { path: "/bin/x" }],
    ["getSiteIcons", () => api.getSiteIcons(["a.example"]), "POST", "/api/sites/icons", { domains: ["a.example"] }],
    ["acknowledgeLockdown", () => api.acknowledgeLockdown("3"), "POST", "/api/lockdown/acknowledge", { ack_version: "3" }],
    ["unlockTranscripts with a recovery code", () => api.unlockTranscripts({ recovery_code: "ABCD" }), "POST", "/api/lockdown/unlock", { recovery_code: "ABCD" }],
    ["changeLockdownPassword", () => api.changeLockdownPassword("a", " b "), "POST", "/api/lockdown/change-password", { current_password: "a", new_password: " b " }],
    ["viewRecoveryCode", () => api.viewRecoveryCode("pw"), "POST", "/api/lockdown/view-recovery", { password: "pw" }],
    ["disableLockdown without a password", () => api.disableLockdown(), "POST", "/api/lockdown/disable", {}],
    ["disableLockdown with a password, untrimmed", () => api.disableLockdown(" pw "), "POST", "/api/lockdown/disable", { password: " pw " }],
    ["resetLockdown", () => api.resetLockdown("DELETE"), "POST", "/api/lockdown/reset", { confirm: "DELETE" }],
    ["enableLockdown with options", () => api.enableLockdown({ password: "pw", historyEnabled: true, idleLockSeconds: 0, saveAudio: false, transcriptRetentionDays: 7 }), "POST", "/api/lockdown/enable", { password: "pw", idle_lock_seconds: 0, history_enabled: true, save_audio: false, transcript_retention_days: 7 }],
    ["enableLockdown with an empty password", () => api.enableLockdown({ password: "" }), "POST", "/api/lockdown/enable", {}],
    ["getDevices", () => api.getDevices(), "GET", "/api/devices", undefined],
    ["getStartupEnabled", () => api.getStartupEnabled(), "GET", "/api/startup", undefined],
    ["setStartupEnabled", () => api.setStartupEnabled(true), "PUT", "/api/startup", { enabled: true }],
    ["getVersion", () => api.getVersion(), "GET", "/api/version", undefined],
    ["submitReview", () => api.submitReview({ rating: 4, customer_email: "a@b.c" }), "POST", "/api/review", { rating: 4, customer_email: "a@b.c" }],
    ["submitFeedback", () => api.submitFeedback({ feedback: "More.", customer_email: "a@b.c" }), "POST", "/api/feedback", { feedback: "More.", customer_email: "a@b.c" }],
    ["dismissReview", () => api.dismissReview("never"), "POST", "/api/review/dismiss", { reason: "never" }],
  ])("%s", async (_what, call, method, url, body) => {
    // (the stub answers {} to everything: a reply check may refuse it)
    await call().catch((e: unknown) => {
      if (!(e instanceof api.UnexpectedReplyError)) throw e;
    });
    const s = sent();
    expect(s.method).toBe(method);
    expect(s.url).toBe(url);
    expect(s.body).toEqual(body);
    expect(s.headers ?? undefined).toEqual(body === undefined ? undefined : JSON_HEADER);
  });

  it("builds the audio address without a request", () => {
    expect(api.transcriptAudioUrl("r/1")).toBe("http://localhost:38420/api/transcripts/r%2F1/audio");
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it("counts a reply that is not a list as no applications", async () => {
    fetchMock.mockResolvedValueOnce(new Response('{"apps":[]}'));
    await expect(api.getRunningApps()).resolves.toEqual([]);
  });
});

describe("identifiers in paths", () => {
  // Every function that puts an identifier into a path: the path before and
  // after the identifier's segment.
  const ID_TAKERS: Array<[string, (id: string) => Promise<unknown>, string, string]> = [
    ["getTranscript", (id) => api.getTranscript(id), "/api/transcripts/", ""],
    ["deleteTranscript", (id) => api.deleteTranscript(id), "/api/transcripts/", ""],
    ["transcriptAudioUrl", async (id) => fetch(api.transcriptAudioUrl(id)), "/api/transcripts/", "/audio"],
    ["reenhanceTranscript", (id) => api.reenhanceTranscript(id), "/api/experimental/transcripts/", "/reenhance"],
    ["startTranscriptBakeoff", (id) => api.startTranscriptBakeoff(id, []), "/api/experimental/transcripts/", "/bakeoff"],
    ["cancelTranscriptBakeoff", (id) => api.cancelTranscriptBakeoff(id), "/api/experimental/bakeoffs/", "/cancel"],
    ["retryTranscriptBakeoffPair", (id) => api.retryTranscriptBakeoffPair(id, 0), "/api/experimental/bakeoffs/", "/retry"],
    ["runDevTranscriptEnhancement", (id) => api.runDevTranscriptEnhancement(id, "m", "chat"), "/api/dev/transcripts/", "/enhance"],
  ];

  const cases = ID_TAKERS.flatMap(([name, call, before, after]) =>
    ["", ".", ".."].map((id) => [name, JSON.stringify(id), call, id, before, after] as const),
  );

  it.each(cases)("%s refuses the identifier %s before any request", async (_name, _shown, call, id) => {
    const failure = await call(id).then(
      () => null,
      (e: unknown) => e,
    );
    expect(failure).toBeInstanceOf(api.InvalidIdentifierError);
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it.each(ID_TAKERS)("%s keeps every other identifier as one literal segment of its path", async (_name, call, before, after) => {
    for (const id of ["...", ".a", "a.", "../x", "%2E%2E", ".%2E", "%2e.", "a/../b", "..\\", " .. ", "r 1", "?q#f"]) {
      fetchMock.mockClear();
      await call(id);
      const [url] = fetchMock.mock.calls.at(-1)! as [string];
      const path = new URL(url).pathname;
      expect(path.startsWith(before) && path.endsWith(after), `${JSON.stringify(id)} -> ${path}`).toBe(true);
      const segment = path.slice(before.length, path.length - after.length);
      expect(segment).not.toContain("/");
      expect(decodeURIComponent(segment)).toBe(id);
    }
  });
});

describe("direct requests", () => {
  it("dismisses a review request without ever failing, the failure only logged", async () => {
    fetchMock.mockResolvedValueOnce(new Response("{}", { status: 500 }));
    await expect(api.dismissReview("later")).resolves.toBeUndefined();
    fetchMock.mockRejectedValueOnce(new TypeError("Failed to fetch"));
    await expect(api.dismissReview("later")).resolves.toBeUndefined();
    expect(lines.filter((l) => l.startsWith("[API] error"))).toEqual([
      "[API] error method=POST path=/api/review/dismiss status=500 error_type=HttpError",
      "[API] error method=POST path=/api/review/dismiss status=network error_type=TypeError",
    ]);
  });

  it("returns the body of a 403 connection check and fails a 500 without a code, writing no line", async () => {
    fetchMock.mockResolvedValueOnce(
      new Response('{"connected":false,"error_code":"consent_required","message":"m"}', { status: 403 }),
    );
    await expect(api.checkEnhancementConnection()).resolves.toEqual({
      connected: false,
      error_code: "consent_required",
      message: "m",
    });
    fetchMock.mockResolvedValueOnce(new Response('{"error_code":"x"}', { status: 500 }));
    const err = await api.checkEnhancementConnection().catch((e) => e);
    expect(err.message).toBe('500: {"error_code":"x"}');
    expect("errorCode" in err).toBe(false);
    expect(lines).toEqual([]);
  });

  it("previews with the output as result and fails with the status alone", async () => {
    fetchMock.mockResolvedValueOnce(new Response('{"output":"Hello."}'));
    await expect(api.previewEnhancement("hello", "Fix it.")).resolves.toBe("Hello.");
    expect(sent().body).toEqual({ text: "hello", system_prompt: "Fix it." });

    fetchMock.mockResolvedValueOnce(new Response('{"error_code":"consent_required"}', { status: 409 }));
    const err = await api.previewEnhancement("t", "p", "prof").catch((e) => e);
    expect(sent().body).toEqual({ text: "t", system_prompt: "p", profile_id: "prof" });
    expect(err.message).toBe("409");
    expect(err.errorCode).toBe("consent_required");

    fetchMock.mockResolvedValueOnce(new Response('{"result":"x"}'));
    await expect(api.previewEnhancement("t", "p")).rejects.toBeInstanceOf(TypeError);

    fetchMock.mockResolvedValueOnce(new Response("down", { status: 503 }));
    const plain = await api.previewEnhancement("t", "p").catch((e) => e);
    expect(plain.message).toBe("503");
    expect("errorCode" in plain).toBe(false);
    expect(lines).toEqual([]);
  });
});

describe("Lockdown side effects", () => {
  it("resumes capture before enabling and broadcasts after success", async () => {
    fetchMock.mockImplementationOnce(async () => {
      capture.calls.push("fetch");
      return new Response('{"config":{},"recovery_code":"AAAA-BBBB-CCCC-DDDD-EEEE"}');
    });
    await expect(api.enableLockdown({ password: "pw" })).resolves.toMatchObject({ recovery_code: "AAAA-BBBB-CCCC-DDDD-EEEE" });
    expect(capture.calls).toEqual(["resume", "fetch", "broadcast true"]);
  });

  it("refreshes and broadcasts the engine's state after a failed enable, then fails with the request's error", async () => {
    fetchMock.mockImplementationOnce(async () => {
      capture.calls.push("fetch");
      return new Response('{"error_code":"password_required"}', { status: 400 });
    });
    const err = await api.enableLockdown({}).catch((e) => e);
    expect(err.message).toBe('400: {"error_code":"password_required"}');
    expect(capture.calls).toEqual(["resume", "fetch", "refresh"]);
    expect(capture.broadcastLockdown).not.toHaveBeenCalled();
  });

  it.each([
    ["disable", () => api.disableLockdown("pw")],
    ["reset", () => api.resetLockdown("DELETE")],
  ])("%s broadcasts only when the reply says ok", async (_what, call) => {
    for (const body of ['{"ok":false,"config":{}}', '{"config":{}}', '{"ok":"true"}']) {
      fetchMock.mockResolvedValueOnce(new Response(body));
      await call().catch(() => undefined);
    }
    expect(capture.broadcastLockdown).not.toHaveBeenCalled();
    fetchMock.mockResolvedValueOnce(new Response('{"ok":true,"config":{}}'));
    await call();
    expect(capture.broadcastLockdown).toHaveBeenCalledExactlyOnceWith(false);
  });

  it.each([
    [new Error('403: {"error_code":"managed_by_organization"}'), true],
    ["managed_by_organization", true],
    [new Error("409: busy"), false],
    [undefined, false],
  ])("isManagedByOrganizationError(%s) is %s", (value, expected) => {
    expect(api.isManagedByOrganizationError(value)).toBe(expected);
  });
});
