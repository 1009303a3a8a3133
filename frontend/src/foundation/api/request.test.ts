import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { RequestTimeoutError, apiRequest, templatedApiPath } from "./request";
import { eulaState, getConfig, getEulaStatus, getLockdownStatus, updateConfig } from "./shared";
import { getTranscript, importAudioFiles, listTranscripts, postBakeoffRequest, reenhanceTranscript } from "./transcripts";
import { TranscriptBakeoffApiError, TranscriptReenhancementError, type HttpFailure } from "./errors";
import { UnexpectedReplyError } from "./replies";
import { deleteUnusedSttModels, getSttStatus, getSystemInfo } from "./models";
import { disableLockdown, enableLockdown, viewRecoveryCode } from "./lockdown";
import { getDevices, getVersion } from "./system";
import { getSpeechStatus, getSpeechVoices } from "./speech";
import { enableCodexHud, getAgentSpeakPluginDetail, getClaudeHudStatus, getManagedCliStatus } from "./agent-setup";
import { getInstalledApps, getRunningApps, getSiteIcons, resolveAppPath, resolveApps } from "./apps";
import {
  activateLocalModel,
  checkEnhancementConnection,
  getBuiltinPrompt,
  getEnhancementDiskFree,
  getLlamaStatus,
  previewEnhancement,
} from "./enhancement";
import { errorTypeName } from "../errors";

let lines: Array<[string, string]>;
let fetchMock: ReturnType<typeof vi.fn>;

function reply(status: number, body: string): Response {
  return new Response(status === 204 ? null : body, { status });
}

beforeEach(() => {
  lines = [];
  vi.spyOn(console, "log").mockImplementation((text: string) => void lines.push(["info", text]));
  vi.spyOn(console, "error").mockImplementation((text: string) => void lines.push(["error", text]));
  fetchMock = vi.fn();
  vi.stubGlobal("fetch", fetchMock);
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const url = (path: string) => `http://localhost:38420${path}`;

describe("apiRequest", () => {
  it("logs the request and the response with a rounded duration and returns the JSON body", async () => {
    const clock = vi.spyOn(performance, "now");
    clock.mockReturnValueOnce(1000).mockReturnValueOnce(1012.6);
    fetchMock.mockResolvedValue(reply(200, '{"theme":"dark"}'));
    await expect(apiRequest(url("/api/config?x=1"), { method: "put", headers: { "Content-Type": "application/json" }, body: "{}" })).resolves.toEqual({
      theme: "dark",
    });
    expect(lines).toEqual([
      ["info", "[API] request method=PUT path=/api/config"],
      ["info", "[API] response method=PUT path=/api/config status=200 duration_ms=13"],
    ]);
    expect(fetchMock).toHaveBeenCalledWith(url("/api/config?x=1"), expect.objectContaining({ method: "PUT", body: "{}" }));
  });

  it("rethrows a network failure unchanged after the error line", async () => {
    const failure = new TypeError("Failed to fetch");
    fetchMock.mockRejectedValue(failure);
    await expect(getConfig()).rejects.toBe(failure);
    expect(lines).toEqual([
      ["info", "[API] request method=GET path=/api/config"],
      ["error", "[API] error method=GET path=/api/config status=network error_type=TypeError"],
    ]);
  });

  it.each([
    ["a JSON body with a code", 409, '{"error_code":"operation_busy","message":"busy"}', "409: " + '{"error_code":"operation_busy","message":"busy"}', true, "operation_busy"],
    ["a JSON body without a code", 400, '{"error":"x"}', '400: {"error":"x"}', true, undefined],
    ["an empty body", 500, "", "500: ", false, undefined],
    ["a text body", 502, "Bad Gateway", "502: Bad Gateway", false, undefined],
  ])("fails a reply with %s with the whole body in the message", async (_what, status, body, message, hasCode, code) => {
    fetchMock.mockResolvedValue(reply(status, body));
    const err = (await apiRequest(url("/api/stt/delete"), { method: "POST" }).catch((e) => e)) as HttpFailure;
    expect(err).toBeInstanceOf(Error);
    expect(err.message).toBe(message);
    expect("errorCode" in err).toBe(hasCode);
    expect(err.errorCode).toBe(code);
    expect(lines.at(-1)).toEqual(["error", `[API] error method=POST path=/api/stt/delete status=${status} error_type=HttpError`]);
    expect(lines.join()).not.toContain("response");
  });

  it.each([
    ["an empty", ""],
    ["a non-JSON", "<html>"],
  ])("fails a 2xx reply with %s body after the response line", async (_what, body) => {
    fetchMock.mockResolvedValue(reply(200, body));
    await expect(apiRequest(url("/api/health"))).rejects.toBeInstanceOf(SyntaxError);
    expect(lines.map(([, l]) => l.split(" ")[1])).toEqual(["request", "response"]);
  });

  it.each([
    ["/api/accessibility/screen-reader", 200],
    ["/api/accessibility/screen-reader", 500],
    ["/api/logs/frontend", 200],
    ["/api/logs/export", 404],
  ])("writes no line for %s (status %s)", async (path, status) => {
    fetchMock.mockResolvedValue(reply(status, "{}"));
    await apiRequest(url(path)).catch(() => {});
    fetchMock.mockRejectedValue(new TypeError("down"));
    await apiRequest(url(path)).catch(() => {});
    expect(lines).toEqual([]);
  });

  it("logs the path without its query string", async () => {
    fetchMock.mockResolvedValue(reply(200, '{"items":[]}'));
    await apiRequest(url("/api/transcripts?q=secret+words&limit=20"));
    expect(lines.map(([, l]) => l).join("\n")).not.toMatch(/secret|limit/);
    expect(lines[0]![1]).toBe("[API] request method=GET path=/api/transcripts");
  });
});

describe("templatedApiPath", () => {
  it.each([
    ["/api/transcripts/rec_1", "/api/transcripts/{record_id}"],
    ["/api/transcripts/a%2Fb", "/api/transcripts/{record_id}"],
    ["/api/transcripts/clear", "/api/transcripts/{record_id}"],
    ["/api/transcripts/purge", "/api/transcripts/{record_id}"],
    ["/api/transcripts/rec_1/audio", "/api/transcripts/{record_id}/audio"],
    ["/api/dev/transcripts/r/enhance", "/api/dev/transcripts/{record_id}/enhance"],
    ["/api/experimental/transcripts/r/reenhance", "/api/experimental/transcripts/{record_id}/reenhance"],
    ["/api/experimental/transcripts/r/bakeoff", "/api/experimental/transcripts/{record_id}/bakeoff"],
    ["/api/experimental/bakeoffs/run-9/cancel", "/api/experimental/bakeoffs/{run_id}/cancel"],
    ["/api/experimental/bakeoffs/run-9/retry", "/api/experimental/bakeoffs/{run_id}/retry"],
    ["/api/transcripts", "/api/transcripts"],
    ["/api/transcripts/", "/api/transcripts/"],
    ["/api/Transcripts/rec_1", "/api/Transcripts/rec_1"],
    ["/api/transcripts/rec_1/other", "/api/transcripts/rec_1/other"],
    ["/api/experimental/bakeoffs/r/stop", "/api/experimental/bakeoffs/r/stop"],
  ])("%s is logged as %s", (path, logged) => {
    expect(templatedApiPath(path)).toBe(logged);
  });

  it("logs an invalid URL as 'invalid'", async () => {
    fetchMock.mockRejectedValue(new TypeError("bad url"));
    await apiRequest("not a url").catch(() => {});
    expect(lines[0]![1]).toBe("[API] request method=GET path=invalid");
  });
});

describe("typed-error requests", () => {
  it("fails a bake-off request with the reply's code and the numeric sizes only", async () => {
    fetchMock.mockResolvedValue(
      reply(507, JSON.stringify({ error: "insufficient_current_memory", required_mb: 4096, available_mb: "2048" })),
    );
    const err = (await postBakeoffRequest(url("/api/experimental/bakeoffs/run-1/retry"), { pair_index: 1 }).catch(
      (e) => e,
    )) as TranscriptBakeoffApiError;
    expect(err).toBeInstanceOf(TranscriptBakeoffApiError);
    expect(err).toMatchObject({
      name: "TranscriptBakeoffApiError",
      message: "insufficient_current_memory",
      status: 507,
      code: "insufficient_current_memory",
      requiredMb: 4096,
      availableMb: null,
    });
    expect(lines.at(-1)![1]).toBe("[API] error method=POST path=/api/experimental/bakeoffs/{run_id}/retry status=507 error_type=HttpError");
    const init = fetchMock.mock.calls[0]![1] as RequestInit;
    expect(init.headers).toEqual({ "Content-Type": "application/json" });
    expect(init.body).toBe('{"pair_index":1}');
  });

  it("sends a bake-off request without a body and without a header", async () => {
    fetchMock.mockResolvedValue(reply(200, "{}"));
    await postBakeoffRequest(url("/api/experimental/bakeoffs/r/cancel"));
    const init = fetchMock.mock.calls[0]![1] as RequestInit;
    expect(init.headers).toBeUndefined();
    expect(init.body).toBeUndefined();
  });

  it("fails without a reply with the default message and a request_failed line", async () => {
    fetchMock.mockRejectedValue(new TypeError("down"));
    const err = (await reenhanceTranscript("rec 1").catch((e) => e)) as TranscriptReenhancementError;
    expect(err).toBeInstanceOf(TranscriptReenhancementError);
    expect(err).toMatchObject({ message: "transcript_reenhancement_failed", status: null, code: null });
    expect(lines.at(-1)![1]).toBe(
      "[API] error method=POST path=/api/experimental/transcripts/{record_id}/reenhance status=network error_type=request_failed",
    );
    expect(fetchMock.mock.calls[0]![0]).toBe(url("/api/experimental/transcripts/rec%201/reenhance"));
  });

  it("takes a non-JSON failure body as an empty object", async () => {
    fetchMock.mockResolvedValue(reply(500, "oops"));
    const err = (await reenhanceTranscript("r").catch((e) => e)) as TranscriptReenhancementError;
    expect(err).toMatchObject({ status: 500, code: null, message: "transcript_reenhancement_failed" });
  });
});

describe("eulaState", () => {
  it.each([
    [{ state: "configuration_error", needs_first_run: true }, "configuration_error"],
    [{ state: "", needs_first_run: true }, "first_run"],
    [{ state: "", needs_first_run: false, needs_amendment: true, needs_reacknowledgement: true }, "substantive_update_required"],
    [{ needs_reacknowledgement: true }, "reacknowledgement_required"],
    [{ state: "", needs_first_run: false, needs_amendment: false, needs_reacknowledgement: false }, "ready"],
    [{}, "ready"],
  ])("%j gives %s", (status, state) => {
    expect(eulaState(status)).toBe(state);
  });
});

describe("time-outs", () => {
  /** A fetch that never answers; it fails only when its signal is aborted. */
  function hang(headersThenBody = false) {
    fetchMock.mockImplementation((_url: string, init: RequestInit) => {
      const aborted = () =>
        new Promise<never>((_resolve, reject) =>
          init.signal!.addEventListener("abort", () => reject(new DOMException("The operation was aborted.", "AbortError"))),
        );
      if (!headersThenBody) return aborted();
      // the status line arrives, the body never does
      return Promise.resolve({ status: 200, json: aborted, text: aborted } as unknown as Response);
    });
  }

  async function outcomeAfter(call: Promise<unknown>, ms: number) {
    let settled: unknown = "pending";
    call.then(
      (v) => (settled = v),
      (e) => (settled = e),
    );
    await vi.advanceTimersByTimeAsync(ms);
    return settled;
  }

  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());

  it("fails a request without a reply after 60 s like one that got none, and one whose body never comes", async () => {
    hang();
    const call = getConfig();
    expect(await outcomeAfter(call, 59_999)).toBe("pending");
    const err = await outcomeAfter(call, 1);
    expect(err).toBeInstanceOf(RequestTimeoutError);
    expect(err).toMatchObject({ name: "TimeoutError", message: "The engine did not answer within 60 s." });
    expect(lines.at(-1)).toEqual(["error", "[API] error method=GET path=/api/config status=network error_type=TimeoutError"]);

    hang(true);
    const body = getConfig();
    expect(await outcomeAfter(body, 60_000)).toBeInstanceOf(RequestTimeoutError);
    expect(lines.at(-1)).toEqual(["info", "[API] response method=GET path=/api/config status=200 duration_ms=0"]);
  });

  it.each<[string, () => Promise<unknown>]>([
    ["turning Lockdown Mode on", () => enableLockdown({ historyEnabled: false })],
    ["an import", () => importAudioFiles(["/a.wav"])],
    ["a connection check", () => checkEnhancementConnection()],
    ["a text run", () => previewEnhancement("t", "p")],
    ["a re-enhancement", () => reenhanceTranscript("r")],
  ])("gives %s ten minutes", async (_what, call) => {
    hang();
    const pending = call();
    expect(await outcomeAfter(pending, 599_999)).toBe("pending");
    // (a failed enable reads the Lockdown state before it fails: that read has its own minute)
    expect(await outcomeAfter(pending, 60_001)).toBeInstanceOf(Error);
  });

  it("leaves no timer behind once the reply is there", async () => {
    fetchMock.mockResolvedValue(reply(200, "{}"));
    await getConfig();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("checked replies", () => {
  const artifact = { id: "nemo-parakeet-tdt-0.6b-v3", downloaded: true, size_bytes: 5 };
  const inventory = { artifacts: [artifact], configured_artifact_id: null, loaded_artifact_id: null, unused_size_bytes: 5 };

  it.each<[string, () => Promise<unknown>, unknown]>([
    ["settings that are null", () => getConfig(), null],
    ["settings that are a list", () => updateConfig({ theme: "dark" }), []],
    ["a saved config that is null", () => updateConfig({ theme: "dark" }), null],
    ["an inventory that is null", () => getSttStatus(), null],
    ["an artifact whose id is an object", () => getSttStatus(), { ...inventory, artifacts: [{ ...artifact, id: { name: "x" } }] }],
    ["an artifact without its size", () => getSttStatus(), { ...inventory, artifacts: [{ id: "x", downloaded: true }] }],
    ["removed ids that are not a list", () => deleteUnusedSttModels(), { removed_model_ids: "all" }],
    ["an agreement status that is null", () => getEulaStatus(), null],
    ["an agreement text that is an object", () => getEulaStatus(), { state: "ready", bundled_text: { html: "<b>" } }],
    ["a Lockdown status without `enabled`", () => getLockdownStatus(), { locked: false }],
    ["a Lockdown change without its settings", () => enableLockdown({ historyEnabled: false }), {}],
    ["a turn-off whose settings are a list", () => disableLockdown("pw"), { ok: true, config: [] }],
    ["a recovery code that is a number", () => viewRecoveryCode("pw"), { ok: true, recovery_code: 1234 }],
    ["a device list that is an object", () => getDevices(), { devices: [] }],
    ["a connection check that is null", () => checkEnhancementConnection(), null],
    ["a transcript page whose snippet is an object", () => listTranscripts(), { items: [{ id: "t1", snippet: { text: "hi" } }], next_cursor: null }],
    ["a transcript page without its items", () => listTranscripts(), { next_cursor: null }],
    ["a transcript cursor that is an object", () => listTranscripts(), { items: [], next_cursor: { at: 3 } }],
    ["a transcript record that is null", () => getTranscript("t1"), null],
    ["an app whose display name is an object", () => getRunningApps(), [{ process_name: "code", display_name: { en: "Code" } }]],
    ["a resolved app without its process name", () => resolveApps(["code"]), [{ display_name: "Code" }]],
    ["an app for a path that is a list", () => resolveAppPath("/usr/bin/code"), []],
    ["site icons that are an object", () => getSiteIcons(["a.org"]), { "a.org": null }],
    ["a model activation that is null", () => activateLocalModel("m"), null],
    ["a model server status that is a text", () => getLlamaStatus(), "ready"],
    ["a built-in prompt that is null", () => getBuiltinPrompt(), null],
    ["free space that is a list", () => getEnhancementDiskFree("m"), []],
    ["system facts that are null", () => getSystemInfo(), null],
    ["a version that is a text", () => getVersion(), "1.2.3"],
    ["a speech status that is null", () => getSpeechStatus(), null],
    ["a speech engine whose label is an object", () => getSpeechStatus(), { engines: { kokoro: { label: { en: "Kokoro" } } } }],
    ["recommended downloads that are a text", () => getSpeechStatus(), { recommended_downloads: "kokoro" }],
    ["a voice list that is a list", () => getSpeechVoices(), []],
    ["an agent's connection result that is null", () => enableCodexHud(), null],
    ["the command-line program's status that is a list", () => getManagedCliStatus(), []],
    ["a plug-in's detail that is a text", () => getAgentSpeakPluginDetail(), "/home/a/.claude"],
  ])("fails the call on %s, after the response line and nothing else", async (_what, call, body) => {
    fetchMock.mockResolvedValue(reply(200, JSON.stringify(body)));
    const err = await call().catch((e: unknown) => e);
    expect(err).toBeInstanceOf(UnexpectedReplyError);
    expect(errorTypeName(err)).toBe("SyntaxError");
    expect(lines.filter(([, l]) => l.startsWith("[API] error"))).toEqual([]);
  });

  it("takes an app list that is not a list as empty", async () => {
    fetchMock.mockResolvedValue(reply(200, JSON.stringify({ apps: [] })));
    await expect(getInstalledApps()).resolves.toEqual([]);
  });

  it.each<[string, () => Promise<unknown>, unknown]>([
    ["an inventory with members nobody reads and no unused size", () => getSttStatus(), { artifacts: [artifact], current_download: 7, extra: {} }],
    ["a Lockdown status whose `managed` is not a boolean", () => getLockdownStatus(), { enabled: true, managed: "yes" }],
    ["a bulk deletion without its list", () => deleteUnusedSttModels(), {}],
    ["an agreement status with flags only", () => getEulaStatus(), { needs_first_run: true }],
    ["a turn-off without settings", () => disableLockdown("pw"), { ok: false }],
    ["a last transcript page without a cursor, its provenance malformed", () => listTranscripts(), { items: [{ id: "t1", created_at: 7, enhancement_provenance: "x" }] }],
    ["an app without a display name, icon or path", () => resolveApps(["code"]), [{ process_name: "code" }]],
    ["no app for a path", () => resolveAppPath("/tmp/x"), null],
    ["a model server status in a state nobody knows", () => getLlamaStatus(), { state: "thinking", port: "x" }],
    ["a speech status without engines, its memory unknown", () => getSpeechStatus(), { active_engine: null, memory: null, current_download: null }],
    ["a Claude Code result in a status nobody knows", () => getClaudeHudStatus(), { status: "pondering", version: 3 }],
  ])("takes %s as sent", async (_what, call, body) => {
    fetchMock.mockResolvedValue(reply(200, JSON.stringify(body)));
    await expect(call()).resolves.toEqual(body);
  });
});
