// The settings window's speech-model switching: turns a language pick, a
// change of the selection mode or a model picked by name into the five
// routing settings and carries the change out. A model that is not on disk is
// downloaded first, after the user confirms in the download dialog; a model on
// disk that is not loaded is activated through the same download request; a
// loaded model only needs its settings saved. When a language does not suit
// the current model the user is asked first. A failed switch writes the
// previous settings back. One operation at a time: choices made while one
// runs are ignored (and logged).

import { useCallback, useMemo, useRef, useState } from "react";
import {
  cancelModelDownload,
  downloadCancelStatus,
  getSttStatus,
  startModelDownload,
  type EngineConfig,
  type SpeechModelInventory,
} from "../../../foundation/api";
import { errorTypeName } from "../../../foundation/errors";
import { readDownloadMessage } from "../../../foundation/messages";
import type { SocketMessage } from "../../../foundation/socket";
import {
  SPEECH_ARTIFACTS,
  artifactDisplayName,
  artifactForBackend,
  artifactKeyOfModelId,
  backendOfArtifact,
  type ArtifactKey,
  type SpeechBackend,
} from "./catalogue";
import {
  ROUTING_KEYS,
  activationFailureMessage,
  activationStep,
  artifactSupportsLanguage,
  couldNotSwitchMessage,
  downloadFailureText,
  keepCurrentPlan,
  languageLabel,
  planLanguageChange,
  recommendedPlan,
  routingPatch,
  selectionModeTarget,
  switchFailureMessage,
  type DownloadFailure,
  type ModelSwitchQuestion,
  type ModelSwitchVariant,
  type RoutingPatch,
} from "./routing";

export interface RoutingApi {
  getSttStatus: () => Promise<SpeechModelInventory>;
  startModelDownload: () => Promise<void>;
  cancelModelDownload: () => Promise<unknown>;
}

const DEFAULT_API: RoutingApi = { getSttStatus, startModelDownload, cancelModelDownload };

export interface SpeechModelRoutingOptions {
  /** The newest copy of the settings, or null before it was loaded. */
  getConfig: () => EngineConfig | null;
  /** Saves at once (with whatever else waits to be saved); failures reach the caller. */
  saveConfigNow: (patch: EngineConfig) => Promise<unknown>;
  /** Reads the whole settings again. */
  reloadConfig: () => unknown;
  /** The window's status message. */
  showStatus: (message: string, isError: boolean) => void;
  /** Engine calls (tests replace them). */
  api?: Partial<RoutingApi>;
}

export interface RoutingState {
  /** A model on disk is being activated. */
  switchInProgress: { artifact: ArtifactKey; modelName: string } | null;
  /** The download dialog is open for this artifact; `patch` is saved once the user confirms. */
  pendingDownload: { backend: SpeechBackend; artifact: ArtifactKey; patch: RoutingPatch } | null;
  /** From the dialog's confirmation until the download ends. */
  downloading: boolean;
  question: ModelSwitchQuestion | null;
  /** A switch has saved its settings and started a download that has not ended yet. */
  rollbackPending: boolean;
  /** Raised to make the Home tab read the model inventory again. */
  inventoryRevision: number;
}

export const INITIAL_ROUTING_STATE: RoutingState = Object.freeze({
  switchInProgress: null,
  pendingDownload: null,
  downloading: false,
  question: null,
  rollbackPending: false,
  inventoryRevision: 0,
});

export interface ModelSwitchDialogModel {
  variant: ModelSwitchVariant;
  currentModelName: string;
  recommendedModelName: string;
  targetLanguageName: string;
  onKeepCurrentModel: () => void;
  onSwitchToRecommended: () => void;
  onDismiss: () => void;
}

export interface ModelDownloadDialogModel {
  targetBackend: SpeechBackend;
  onConfirm: () => Promise<void>;
  onComplete: () => void;
  onCancel: () => void;
  onCancelDownload: () => Promise<void>;
  mapFailure: (failure: DownloadFailure) => { title: string; message: string };
}

export interface SpeechModelRouting {
  /** Display name of the model being switched to, for the Home tab. */
  switchingToModel: string | null;
  /** A speech-model download or switch runs. */
  downloadInFlight: boolean;
  sttInventoryRevision: number;
  onLanguagePicked: (code: string) => void;
  onSelectionModeChange: (manual: boolean) => void;
  onSttBackendChange: (backend: string) => void;
  /**
   * The end of a speech-model download ("download.complete", "download.error"
   * or "download.cancelled" without `kind`), from the root's socket handler.
   */
  onDownloadEnd: (message: SocketMessage) => void;
  /** The model switch question, while one is open. */
  modelSwitch: ModelSwitchDialogModel | null;
  /** The download dialog, while a download waits for confirmation or runs. */
  modelDownload: ModelDownloadDialogModel | null;
  state: RoutingState;
}

const str = (value: unknown, fallback = ""): string => (typeof value === "string" ? value : fallback);
const messageOf = (err: unknown): string | undefined => (err instanceof Error ? err.message : typeof err === "string" ? err : undefined);

/** The five routing settings of a copy of the settings (those it holds). */
function routingSnapshot(config: EngineConfig | null): EngineConfig | null {
  if (!config) return null;
  const out: EngineConfig = {};
  for (const key of ROUTING_KEYS) if (config[key] !== undefined) out[key] = config[key];
  return out;
}

export function useSpeechModelRouting(options: SpeechModelRoutingOptions): SpeechModelRouting {
  const opts = useRef(options);
  opts.current = options;
  const api = (): RoutingApi => ({ ...DEFAULT_API, ...opts.current.api });

  const stateRef = useRef<RoutingState>(INITIAL_ROUTING_STATE);
  const [state, setState] = useState<RoutingState>(INITIAL_ROUTING_STATE);
  const update = useCallback((change: Partial<RoutingState> | ((s: RoutingState) => Partial<RoutingState>)) => {
    const s = stateRef.current;
    stateRef.current = { ...s, ...(typeof change === "function" ? change(s) : change) };
    setState(stateRef.current);
  }, []);
  // An inventory probe of a routing step is running (a second choice would race it).
  const probing = useRef(false);

  const inFlight = () => {
    const s = stateRef.current;
    return probing.current || s.switchInProgress !== null || s.pendingDownload !== null;
  };

  const restoreSttRouting = useCallback(async (snapshot: EngineConfig | null) => {
    const { getConfig, saveConfigNow, reloadConfig } = opts.current;
    if (!snapshot || !getConfig()) {
      await reloadConfig();
      return;
    }
    try {
      await saveConfigNow(snapshot);
    } catch (err) {
      console.error(`[Stt] routing restore failed error_type=${errorTypeName(err)}`);
      await reloadConfig();
    }
  }, []);

  /** Reads which model is loaded; a failure is logged with `what` and counts as none loaded. */
  const probeLoaded = async (what: string): Promise<{ ok: true; loaded: ArtifactKey | null } | { ok: false; error: unknown }> => {
    try {
      const inventory = await api().getSttStatus();
      return { ok: true, loaded: artifactKeyOfModelId(inventory?.loaded_artifact_id) };
    } catch (err) {
      console.warn(`[Stt] ${what} status probe failed error_type=${errorTypeName(err)}`);
      return { ok: false, error: err };
    }
  };

  const applySttRouting = useCallback(async (artifact: ArtifactKey, patch: RoutingPatch, reason: string) => {
    const { getConfig, saveConfigNow, reloadConfig, showStatus } = opts.current;
    const name = artifactDisplayName(artifact);
    let loadedId: unknown = null;
    let downloaded: unknown;
    try {
      const inventory = await api().getSttStatus();
      loadedId = inventory?.loaded_artifact_id;
      const modelId = SPEECH_ARTIFACTS[artifact].modelId;
      downloaded = Array.isArray(inventory?.artifacts) ? inventory.artifacts.find((a) => a?.id === modelId)?.downloaded : false;
    } catch (err) {
      console.warn(`[Stt] status probe failed error_type=${errorTypeName(err)}`);
    }
    const step = activationStep(artifact, loadedId, downloaded);
    if (step === "download") {
      console.log(`[Stt] ${reason} artifact=${artifact} action=confirm_download`);
      update({ pendingDownload: { backend: backendOfArtifact(artifact), artifact, patch } });
      return;
    }
    if (step === "commit") {
      console.log(`[Stt] ${reason} artifact=${artifact} action=commit_routing`);
      try {
        await saveConfigNow(patch);
      } catch (err) {
        console.error(`[Stt] routing save failed error_type=${errorTypeName(err)}`);
        showStatus(couldNotSwitchMessage(name), true);
        await reloadConfig();
      }
      return;
    }
    console.log(`[Stt] ${reason} artifact=${artifact} action=activate_present`);
    update({ switchInProgress: { artifact, modelName: name } });
    const snapshot = routingSnapshot(getConfig());
    try {
      await saveConfigNow(patch);
      update({ rollbackPending: true });
      await api().startModelDownload();
    } catch (err) {
      console.error(`[Stt] activation start failed error_type=${errorTypeName(err)}`);
      update({ switchInProgress: null, rollbackPending: false });
      await restoreSttRouting(snapshot);
      showStatus(activationFailureMessage(messageOf(err), name), true);
    }
  }, [restoreSttRouting, update]);

  /** Runs one routing operation with the in-flight guard held while it probes. */
  const guarded = useCallback(async (ignoredLine: string, run: () => Promise<void>) => {
    if (!opts.current.getConfig()) return;
    if (inFlight()) {
      console.log(ignoredLine);
      return;
    }
    probing.current = true;
    try {
      await run();
    } finally {
      probing.current = false;
    }
  }, []);

  const onLanguagePicked = useCallback((code: string) => {
    void guarded("[Stt] language pick ignored reason=operation_in_flight", async () => {
      const probe = await probeLoaded("language");
      const config = opts.current.getConfig();
      if (!config) return;
      const plan = planLanguageChange(config, code, probe.ok ? probe.loaded : null);
      if (plan.kind === "none") return;
      if (plan.kind === "ask") {
        update({ question: plan.question });
        return;
      }
      await applySttRouting(plan.artifact, plan.patch, `language picked code=${code}`);
    });
  }, [applySttRouting, guarded, update]);

  const onSelectionModeChange = useCallback((manual: boolean) => {
    void guarded("[Stt] selection mode change ignored reason=operation_in_flight", async () => {
      let loaded: ArtifactKey | null | undefined;
      if (manual) {
        const probe = await probeLoaded("selection mode");
        if (!probe.ok) {
          console.error(`[Stt] routing save failed error_type=${errorTypeName(probe.error)}`);
          opts.current.showStatus(couldNotSwitchMessage("your current model"), true);
          await opts.current.reloadConfig();
          return;
        }
        loaded = probe.loaded;
      }
      const config = opts.current.getConfig();
      if (!config) return;
      const target = selectionModeTarget(manual, config.language, config.stt_backend, config.parakeet_model, loaded);
      const patch = routingPatch(target.artifact, str(config.language), target.mode, config.qwen_force_language ?? false, config.parakeet_model);
      await applySttRouting(target.artifact, patch, `selection mode manual=${manual} mode=${target.mode}`);
    });
  }, [applySttRouting, guarded]);

  const onSttBackendChange = useCallback((backend: string) => {
    void guarded("[Stt] model pick ignored reason=operation_in_flight", async () => {
      const config = opts.current.getConfig();
      if (!config) return;
      const artifact = artifactForBackend(backend, config.language);
      const patch = routingPatch(artifact, str(config.language), "manual", config.qwen_force_language ?? false, config.parakeet_model);
      await applySttRouting(artifact, patch, `model picked backend=${backendOfArtifact(artifact)}`);
    });
  }, [applySttRouting, guarded]);

  // ---- The model switch question ----

  const answerQuestion = useCallback((answer: "keep" | "switch" | "dismiss") => {
    const question = stateRef.current.question;
    if (!question) return;
    update({ question: null });
    if (answer === "dismiss") return;
    void guarded("[Stt] language pick ignored reason=operation_in_flight", async () => {
      const target = question.targetLanguage;
      if (answer === "switch") {
        const config = opts.current.getConfig();
        if (!config) return;
        const plan = recommendedPlan(config, question.recommendedArtifact, target);
        await applySttRouting(plan.artifact, plan.patch, `language ${question.kind} code=${target}`);
        return;
      }
      const probe = await probeLoaded("keep-current");
      const config = opts.current.getConfig();
      if (!config) return;
      // Nothing loaded (an idle engine unloads its model): the model the question was about.
      const current = (probe.ok ? probe.loaded : null) ?? question.currentArtifact;
      const plan = artifactSupportsLanguage(current, target)
        ? keepCurrentPlan(config, current, target)
        : recommendedPlan(config, question.recommendedArtifact, target);
      await applySttRouting(plan.artifact, plan.patch, `language keep_current code=${target} mode=manual`);
    });
  }, [applySttRouting, guarded, update]);

  // ---- The download dialog ----

  const release = useCallback(() => update({ pendingDownload: null, downloading: false }), [update]);

  const onConfirm = useCallback(async () => {
    const pending = stateRef.current.pendingDownload;
    if (!pending) return;
    update({ downloading: true });
    const snapshot = routingSnapshot(opts.current.getConfig());
    try {
      await opts.current.saveConfigNow(pending.patch);
      update({ rollbackPending: true });
      await api().startModelDownload();
    } catch (err) {
      console.error(`[Stt] save/start failed error_type=${errorTypeName(err)}`);
      update({ downloading: false, rollbackPending: false });
      await restoreSttRouting(snapshot);
      throw err;
    }
  }, [restoreSttRouting, update]);

  const onCancelDownload = useCallback(async () => {
    let status: string;
    try {
      status = downloadCancelStatus(await api().cancelModelDownload());
    } catch (err) {
      console.error(`[Download] cancel error error_type=${errorTypeName(err)}`);
      status = "failed";
    }
    if (status === "cancelling") {
      console.log("[Download] cancel pending reason=worker_running");
      return;
    }
    const rollback = stateRef.current.rollbackPending;
    release();
    if (status === "not_running" && rollback) {
      update((s) => ({ rollbackPending: false, inventoryRevision: s.inventoryRevision + 1 }));
      await opts.current.reloadConfig();
    }
  }, [release, update]);

  // ---- The end of a speech-model download, whoever started it ----

  const onDownloadEnd = useCallback(
    (raw: SocketMessage) => {
      const message = readDownloadMessage(raw);
      if (!message || message.type === "download.progress" || message.kind !== undefined) return;
      const s = stateRef.current;
      if (s.rollbackPending) {
        update({ rollbackPending: false, inventoryRevision: s.inventoryRevision + 1 });
        if (message.type !== "download.complete") void opts.current.reloadConfig();
      }
      if (message.type === "download.error" && s.switchInProgress) {
        opts.current.showStatus(switchFailureMessage(s.switchInProgress.modelName, message.reason, message.restored), true);
      }
      if (s.switchInProgress) update({ switchInProgress: null });
    },
    [update],
  );

  const { question, pendingDownload, switchInProgress, downloading, inventoryRevision } = state;

  const modelSwitch = useMemo<ModelSwitchDialogModel | null>(() => {
    if (!question) return null;
    return {
      variant: question.kind === "manual-incompatible" ? "incompatible" : "keep-or-switch",
      currentModelName: artifactDisplayName(question.currentArtifact),
      recommendedModelName: artifactDisplayName(question.recommendedArtifact),
      targetLanguageName: languageLabel(question.targetLanguage),
      onKeepCurrentModel: () => answerQuestion("keep"),
      onSwitchToRecommended: () => answerQuestion("switch"),
      onDismiss: () => answerQuestion("dismiss"),
    };
  }, [question, answerQuestion]);

  const modelDownload = useMemo<ModelDownloadDialogModel | null>(() => {
    if (!pendingDownload) return null;
    const name = artifactDisplayName(pendingDownload.artifact);
    return {
      targetBackend: pendingDownload.backend,
      onConfirm,
      onComplete: release,
      onCancel: release,
      onCancelDownload,
      mapFailure: (failure) => downloadFailureText(name, failure),
    };
  }, [pendingDownload, onConfirm, release, onCancelDownload]);

  let switchingToModel: string | null = null;
  if (switchInProgress) switchingToModel = switchInProgress.modelName;
  else if (downloading && pendingDownload) switchingToModel = artifactDisplayName(pendingDownload.artifact);

  return {
    switchingToModel,
    downloadInFlight: downloading || switchInProgress !== null,
    sttInventoryRevision: inventoryRevision,
    onLanguagePicked,
    onSelectionModeChange,
    onSttBackendChange,
    onDownloadEnd,
    modelSwitch,
    modelDownload,
    state,
  };
}
