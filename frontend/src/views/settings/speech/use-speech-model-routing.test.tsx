import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { EngineConfig, SpeechModelInventory } from "../../../foundation/api";
import type { SocketMessage } from "../../../foundation/socket";
import { SPEECH_ARTIFACTS, type ArtifactKey } from "./catalogue";
import { useSpeechModelRouting, type RoutingApi } from "./use-speech-model-routing";

const id = (key: ArtifactKey) => SPEECH_ARTIFACTS[key].modelId;

function inventory(loaded: ArtifactKey | null, downloaded: ArtifactKey[]): SpeechModelInventory {
  return {
    artifacts: (Object.keys(SPEECH_ARTIFACTS) as ArtifactKey[]).map((k) => ({ id: id(k), downloaded: downloaded.includes(k), size_bytes: 1 })),
    configured_artifact_id: null,
    loaded_artifact_id: loaded ? id(loaded) : null,
    current_download: null,
    unused_size_bytes: 0,
  };
}

/** The root's side of the routing: a settings copy with direct saves, the socket and the engine calls. */
function setup(config: EngineConfig, inv: SpeechModelInventory) {
  const world = {
    config: { ...config } as EngineConfig,
    inventory: inv,
    saves: [] as EngineConfig[],
    failSave: null as Error | null,
    /** While set, saves wait for it. */
    holdSave: null as Promise<void> | null,
    reloads: 0,
    statuses: [] as Array<[string, boolean]>,
    logs: [] as string[],
  };
  const api: RoutingApi = {
    getSttStatus: vi.fn(async () => world.inventory),
    startModelDownload: vi.fn(async () => undefined),
    cancelModelDownload: vi.fn(async () => ({ status: "cancelling" })),
  };
  const hook = renderHook(() =>
    useSpeechModelRouting({
      getConfig: () => world.config,
      saveConfigNow: async (patch) => {
        if (world.holdSave) await world.holdSave;
        if (world.failSave) throw world.failSave;
        world.saves.push(patch);
        world.config = { ...world.config, ...patch };
        return world.config;
      },
      reloadConfig: () => void (world.reloads += 1),
      showStatus: (message, isError) => void world.statuses.push([message, isError]),
      api,
    }),
  );
  // What the root's socket handler hands on: download ends without a kind.
  const emit = async (message: SocketMessage) => {
    await act(async () => {
      hook.result.current.onDownloadEnd(message);
    });
  };
  const run = async (fn: (r: typeof hook.result.current) => unknown) => {
    await act(async () => {
      await fn(hook.result.current);
    });
  };
  return { world, api, hook, emit, run, get r() { return hook.result.current; } };
}

function deferred<T = void>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

const germanOnV3 = { language: "de", stt_model_selection_mode: "automatic", stt_backend: "parakeet", parakeet_model: id("parakeet-v3"), qwen_force_language: false };

let logs: string[];
beforeEach(() => {
  logs = [];
  for (const level of ["log", "warn", "error"] as const) {
    vi.spyOn(console, level).mockImplementation((line: unknown) => void logs.push(`${level} ${String(line)}`));
  }
});
afterEach(() => vi.restoreAllMocks());

describe("speech-model routing", () => {
  it("asks before downloading a missing model, saves and starts only once confirmed, and refreshes the inventory when it completes", async () => {
    const t = setup(germanOnV3, inventory("parakeet-v3", ["parakeet-v3"]));
    await t.run((r) => r.onLanguagePicked("ja"));
    expect(t.r.modelDownload?.targetBackend).toBe("qwen");
    expect(t.world.saves).toEqual([]);
    expect(logs).toContain("log [Stt] language picked code=ja artifact=qwen3-asr action=confirm_download");

    await t.run((r) => r.onLanguagePicked("fr"));
    expect(logs).toContain("log [Stt] language pick ignored reason=operation_in_flight");

    await t.run((r) => r.modelDownload!.onConfirm());
    expect(t.world.saves).toEqual([
      { language: "ja", stt_model_selection_mode: "automatic", stt_backend: "qwen", parakeet_model: id("parakeet-v3"), qwen_force_language: false },
    ]);
    expect(t.api.startModelDownload).toHaveBeenCalledTimes(1);
    expect([t.r.downloadInFlight, t.r.switchingToModel]).toEqual([true, "Qwen3 ASR"]);

    await t.emit({ type: "download.complete", kind: "local_llm" });
    expect(t.r.sttInventoryRevision).toBe(0);
    await t.emit({ type: "download.complete" });
    expect([t.r.sttInventoryRevision, t.world.reloads]).toEqual([1, 0]);

    await t.run((r) => r.modelDownload!.onComplete());
    expect([t.r.modelDownload, t.r.downloadInFlight, t.r.switchingToModel]).toEqual([null, false, null]);
  });

  it("only saves the settings when the chosen model is already loaded, and reloads when that save fails", async () => {
    const t = setup(germanOnV3, inventory("parakeet-v3", ["parakeet-v3"]));
    await t.run((r) => r.onLanguagePicked("fr"));
    expect(t.world.saves).toEqual([expect.objectContaining({ language: "fr", stt_backend: "parakeet" })]);
    expect(t.api.startModelDownload).not.toHaveBeenCalled();

    t.world.failSave = Object.assign(new Error("500: {}"), { name: "Error" });
    await t.run((r) => r.onLanguagePicked("es"));
    expect(t.world.statuses).toEqual([["Could not switch to NVIDIA Parakeet. Try again.", true]]);
    expect(t.world.reloads).toBe(1);
    expect(logs).toContain("error [Stt] routing save failed error_type=Error");
  });

  it.each([
    ['409: {"error_code":"operation_busy"}', "Talvenquirrel is already updating a model. Try again when it finishes."],
    ['409: {"error_code":"dictation_active"}', "Finish your current dictation, then switch models."],
    ["500: internal", "Could not switch to Qwen3 ASR. Try again."],
  ])("activates a model on disk; a start failing with %j restores the previous settings and says %j", async (failure, text) => {
    const t = setup(germanOnV3, inventory("parakeet-v3", ["parakeet-v3", "qwen3-asr"]));
    vi.mocked(t.api.startModelDownload).mockRejectedValueOnce(new Error(failure));
    await t.run((r) => r.onLanguagePicked("ja"));
    expect(t.world.saves).toEqual([
      expect.objectContaining({ language: "ja", stt_backend: "qwen" }),
      { language: "de", stt_model_selection_mode: "automatic", stt_backend: "parakeet", parakeet_model: id("parakeet-v3"), qwen_force_language: false },
    ]);
    expect(t.world.statuses).toEqual([[text, true]]);
    expect([t.r.switchingToModel, t.r.state.rollbackPending]).toEqual([null, false]);
    expect(logs).toContain("error [Stt] activation start failed error_type=Error");
  });

  it.each([
    [{ type: "download.complete" }, 0, null],
    [{ type: "download.cancelled" }, 1, null],
    [{ type: "download.error", reason: "download_failed" }, 1, "Qwen3 ASR did not finish downloading. Check your connection and try again."],
    [{ type: "download.error", restored: false }, 1, "Could not switch to Qwen3 ASR. Try again."],
  ])("ends an activation on %j: reloads %i time(s) and shows %j", async (end, reloads, status) => {
    const t = setup(germanOnV3, inventory("parakeet-v3", ["parakeet-v3", "qwen3-asr"]));
    await t.run((r) => r.onLanguagePicked("ja"));
    expect([t.r.switchingToModel, t.r.downloadInFlight, t.r.state.rollbackPending]).toEqual(["Qwen3 ASR", true, true]);
    await t.emit(end);
    expect([t.r.switchingToModel, t.r.downloadInFlight, t.r.state.rollbackPending]).toEqual([null, false, false]);
    expect([t.r.sttInventoryRevision, t.world.reloads]).toEqual([1, reloads]);
    expect(t.world.statuses).toEqual(status ? [[status, true]] : []);
    // Nothing pending any more: a later end changes nothing.
    await t.emit({ type: "download.error", reason: "download_failed" });
    expect([t.r.sttInventoryRevision, t.world.reloads, t.world.statuses.length]).toEqual([1, reloads, status ? 1 : 0]);
  });

  it.each([
    ["failed", "network", true, 0, 0],
    ["cancelling", { status: " Cancelling " }, false, 0, 0],
    ["not_running", { status: "not_running" }, true, 1, 1],
    ["cancelled", { status: "cancelled" }, true, 0, 0],
    ["an unknown status", { status: "whatever" }, true, 0, 0],
  ])("a cancel answered %s (%j) releases the dialog: %s", async (_name, reply, released, revision, reloads) => {
    const t = setup(germanOnV3, inventory("parakeet-v3", ["parakeet-v3"]));
    if (reply === "network") vi.mocked(t.api.cancelModelDownload).mockRejectedValueOnce(new TypeError("Failed to fetch"));
    else vi.mocked(t.api.cancelModelDownload).mockResolvedValueOnce(reply);
    await t.run((r) => r.onLanguagePicked("ja"));
    await t.run((r) => r.modelDownload!.onConfirm());
    await t.run((r) => r.modelDownload!.onCancelDownload());
    expect(t.r.modelDownload === null).toBe(released);
    expect([t.r.sttInventoryRevision, t.world.reloads]).toEqual([revision, reloads]);
  });

  it("restores the settings and hands the failure to the dialog when a confirmed download cannot start", async () => {
    const t = setup(germanOnV3, inventory("parakeet-v3", ["parakeet-v3"]));
    vi.mocked(t.api.startModelDownload).mockRejectedValueOnce(new Error('409: {"error_code":"operation_busy"}'));
    await t.run((r) => r.onLanguagePicked("ja"));
    const dialog = t.r.modelDownload!;
    let thrown: unknown;
    await t.run(async () => {
      await dialog.onConfirm().catch((err) => void (thrown = err));
    });
    expect((thrown as Error).message).toContain("operation_busy");
    expect(t.world.saves.at(-1)).toMatchObject({ language: "de", stt_backend: "parakeet" });
    expect(dialog.mapFailure({ source: "start", message: (thrown as Error).message })).toEqual({
      title: "Could not switch models",
      message: "Talvenquirrel is already updating a model. Try again when it finishes.",
    });
    expect([t.r.downloadInFlight, t.r.modelDownload !== null]).toEqual([false, true]);
  });

  it("asks before leaving a model that fits; keep current stays in manual mode, switch goes to the recommended one", async () => {
    const t = setup(germanOnV3, inventory("parakeet-v3", ["parakeet-v3", "parakeet-v2"]));
    await t.run((r) => r.onLanguagePicked("en"));
    expect(t.r.modelSwitch).toMatchObject({
      variant: "keep-or-switch",
      currentModelName: "NVIDIA Parakeet",
      recommendedModelName: "NVIDIA Parakeet",
      targetLanguageName: "English",
    });
    await t.run((r) => r.modelSwitch!.onKeepCurrentModel());
    expect(t.r.modelSwitch).toBeNull();
    expect(t.world.saves).toEqual([
      { language: "en", stt_model_selection_mode: "manual", stt_backend: "parakeet", parakeet_model: id("parakeet-v3"), qwen_force_language: false },
    ]);

    t.world.config = { ...germanOnV3 };
    await t.run((r) => r.onLanguagePicked("en"));
    await t.run((r) => r.modelSwitch!.onSwitchToRecommended());
    expect(t.world.saves.at(-1)).toMatchObject({ stt_model_selection_mode: "automatic", parakeet_model: id("parakeet-v2") });
    expect(t.api.startModelDownload).toHaveBeenCalledTimes(1);
    await t.emit({ type: "download.complete" });

    t.world.config = { ...germanOnV3 };
    await t.run((r) => r.onLanguagePicked("en"));
    const saves = t.world.saves.length;
    await t.run((r) => r.modelSwitch!.onDismiss());
    expect([t.r.modelSwitch, t.world.saves.length]).toEqual([null, saves]);
  });

  it("turns manual choice on only with a model that serves the language, and reports a failed probe", async () => {
    const t = setup({ ...germanOnV3, language: "ja", stt_backend: "qwen" }, inventory("qwen3-asr", ["qwen3-asr"]));
    await t.run((r) => r.onSelectionModeChange(true));
    expect(t.world.saves.at(-1)).toMatchObject({ stt_model_selection_mode: "manual", stt_backend: "qwen" });

    vi.mocked(t.api.getSttStatus).mockRejectedValueOnce(new TypeError("Failed to fetch"));
    await t.run((r) => r.onSelectionModeChange(true));
    expect(t.world.statuses).toEqual([["Could not switch to your current model. Try again.", true]]);
    expect(t.world.reloads).toBe(1);
    expect(logs).toContain("warn [Stt] selection mode status probe failed error_type=TypeError");
  });

  it("picks a model by name in manual mode", async () => {
    const t = setup({ ...germanOnV3, language: "en", qwen_force_language: true }, inventory("parakeet-v3", ["parakeet-v3"]));
    await t.run((r) => r.onSttBackendChange("cohere"));
    expect(t.r.modelDownload?.targetBackend).toBe("cohere");
    expect(logs).toContain("log [Stt] model picked backend=cohere artifact=cohere-transcribe action=confirm_download");
    await t.run((r) => r.modelDownload!.onCancel());
    await t.run((r) => r.onSttBackendChange("qwen"));
    await t.run((r) => r.modelDownload!.onConfirm());
    expect(t.world.saves).toEqual([
      { language: "en", stt_model_selection_mode: "manual", stt_backend: "qwen", parakeet_model: id("parakeet-v3"), qwen_force_language: true },
    ]);
  });
  it("puts the previous settings back, and reloads them when even that save fails", async () => {
    const t = setup(germanOnV3, inventory("parakeet-v3", ["parakeet-v3", "qwen3-asr"]));
    vi.mocked(t.api.startModelDownload).mockImplementationOnce(async () => {
      t.world.failSave = new Error("500: internal");
      throw new Error("500: internal");
    });
    await t.run((r) => r.onLanguagePicked("ja"));
    expect(t.world.saves).toEqual([expect.objectContaining({ language: "ja", stt_backend: "qwen" })]);
    expect(t.world.reloads).toBe(1);
    expect(logs).toContain("error [Stt] routing restore failed error_type=Error");
    expect(t.world.statuses).toEqual([["Could not switch to Qwen3 ASR. Try again.", true]]);
  });

  it("ignores a second choice while the first still reads the inventory or saves", async () => {
    const t = setup(germanOnV3, inventory("parakeet-v3", ["parakeet-v3"]));
    const probe = deferred<SpeechModelInventory>();
    vi.mocked(t.api.getSttStatus).mockImplementationOnce(() => probe.promise);
    await t.run((r) => r.onLanguagePicked("ja"));
    await t.run((r) => r.onSttBackendChange("cohere"));
    expect(logs).toContain("log [Stt] model pick ignored reason=operation_in_flight");
    await t.run(() => probe.resolve(inventory("parakeet-v3", ["parakeet-v3"])));
    expect(t.r.modelDownload?.targetBackend).toBe("qwen");
    await t.run((r) => r.modelDownload!.onCancel());

    const save = deferred();
    t.world.holdSave = save.promise;
    await t.run((r) => r.onLanguagePicked("fr"));
    await t.run((r) => r.onLanguagePicked("es"));
    await t.run((r) => r.onSelectionModeChange(true));
    expect(logs.filter((l) => l.includes("ignored reason=operation_in_flight"))).toHaveLength(3);
    await t.run(() => save.resolve());
    expect(t.world.saves).toEqual([expect.objectContaining({ language: "fr", stt_backend: "parakeet" })]);
    expect(t.world.config.language).toBe("fr");
  });

  it("keeps the configured model on keep current when no model is loaded", async () => {
    const t = setup(germanOnV3, inventory(null, ["parakeet-v3", "parakeet-v2"]));
    await t.run((r) => r.onLanguagePicked("en"));
    expect(t.r.modelSwitch?.variant).toBe("keep-or-switch");
    await t.run((r) => r.modelSwitch!.onKeepCurrentModel());
    expect(t.world.saves).toEqual([
      { language: "en", stt_model_selection_mode: "manual", stt_backend: "parakeet", parakeet_model: id("parakeet-v3"), qwen_force_language: false },
    ]);
  });
});
