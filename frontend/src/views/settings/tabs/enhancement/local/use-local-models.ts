// The on-device models for one visit of the tab: the engine's list (read
// again after downloads, deletions and a good speed-check verdict), the
// computer's memory, the download flow with its disk and memory checks, the
// deletion and activation of models, and the model server's status in the
// tab's pill while cleanup runs on the device.
import { useCallback, useEffect, useRef, useState } from "react";
import { open as openDialog } from "@appshell/dialog";
import {
  activateLocalModel,
  deleteLocalModel,
  getEnhancementDiskFree,
  getEnhancementModels,
  getLlamaStatus,
  getSystemInfo,
  updateConfig,
  type EngineConfig,
  type LlamaStatus,
} from "../../../../../foundation/api";
import { errorTypeName } from "../../../../../foundation/errors";
import { DOWNLOAD_MESSAGE_TYPES, readDownloadMessage, subscribeDownloads } from "../../../../../foundation/messages";
import type { SubscribeMessages } from "../../../../../foundation/socket";
import type { ConfigChange } from "../../../tab-props";
import { IDLE_STATUS, type EnhancementStatus } from "../status";
import {
  downloadable,
  localModelListFrom,
  localStatusFromLlama,
  lowDiskQuestion,
  lowMemoryGb,
  type LocalModelEntry,
  type LocalModelList,
} from "./local-models";

export const STORAGE_PICKER_TITLE = "Choose where to store models";

export interface LocalModelsInput {
  config: EngineConfig;
  onConfigChange: ConfigChange;
  subscribe: SubscribeMessages;
  setStatus: (status: EnhancementStatus) => void;
  /** The configured provider ("local" when none is set). */
  configuredProvider: string;
}

export interface LocalModels {
  /** Null until the first read answered (or failed with nothing before it). */
  list: LocalModelList | null;
  /** The first read is over, whatever its outcome. */
  loaded: boolean;
  totalRamMb: number | null;
  reload: () => void;
  /** The entry being downloaded: the download dialog is open exactly then. */
  downloading: LocalModelEntry | null;
  lowDisk: { entry: LocalModelEntry; freeGb: number; requiredGb: number } | null;
  lowMemory: { entry: LocalModelEntry; systemRamGb: number } | null;
  startDownloadFlow: (id: string) => void;
  /** "Download anyway": the download starts without the memory check. */
  downloadAnyway: () => void;
  closeLowMemory: () => void;
  closeLowDisk: () => void;
  chooseFolder: () => void;
  downloadFinished: () => void;
  downloadCancelled: () => void;
  deleteModel: (id: string) => void;
  activating: boolean;
  activate: (id: string) => void;
  /** The window's download messages of the on-device model only. */
  localDownloads: SubscribeMessages;
}

export function useLocalModels({ config, onConfigChange, subscribe, setStatus, configuredProvider }: LocalModelsInput): LocalModels {
  const [list, setList] = useState<LocalModelList | null>(null);
  const [loaded, setLoaded] = useState(false);
  const [totalRamMb, setTotalRamMb] = useState<number | null>(null);
  const [downloading, setDownloading] = useState<LocalModelEntry | null>(null);
  const [lowDisk, setLowDisk] = useState<LocalModels["lowDisk"]>(null);
  const [lowMemory, setLowMemory] = useState<LocalModels["lowMemory"]>(null);
  const [activating, setActivating] = useState(false);
  const live = useRef(true);
  const readCount = useRef(0);
  const latest = useRef({ onConfigChange, setStatus, list, totalRamMb });
  latest.current = { onConfigChange, setStatus, list, totalRamMb };

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const reload = useCallback(() => {
    const run = ++readCount.current;
    getEnhancementModels("local").then(
      (reply) => {
        if (!live.current || run !== readCount.current) return;
        setList(localModelListFrom(reply));
        setLoaded(true);
      },
      (error: unknown) => {
        console.warn(`[Enhancement] local model fetch failed error_type=${errorTypeName(error)}`);
        if (live.current && run === readCount.current) setLoaded(true);
      },
    );
  }, []);

  // The list at mount, and the memory once per visit.
  useEffect(() => {
    reload();
    getSystemInfo().then(
      (info) => {
        const mb = info?.total_ram_mb;
        if (live.current && typeof mb === "number" && Number.isFinite(mb)) setTotalRamMb(mb);
      },
      (error: unknown) => console.warn(`[Enhancement] system info fetch failed error_type=${errorTypeName(error)} action=fail_open`),
    );
  }, [reload]);

  // The configured model is the engine's active one as far as the tab knows.
  const configuredModel = typeof config.enhancement_local_model === "string" ? config.enhancement_local_model : "";
  useEffect(() => {
    setList((l) => (l ? { ...l, activeId: configuredModel === "" ? null : configuredModel } : l));
  }, [configuredModel]);

  const localDownloads = useCallback<SubscribeMessages>((listener) => subscribeDownloads(subscribe, listener, "local_llm"), [subscribe]);

  // Any finished download of an on-device model changes what is on disk.
  useEffect(
    () =>
      localDownloads((message) => {
        if (readDownloadMessage(message)?.type === "download.complete") reload();
      }, DOWNLOAD_MESSAGE_TYPES),
    [localDownloads, reload],
  );

  // ---- the download flow ----

  const startDownload = useCallback((entry: LocalModelEntry) => {
    setLowMemory(null);
    setLowDisk(null);
    setDownloading(entry);
  }, []);

  const entryOf = (id: string): LocalModelEntry =>
    latest.current.list?.entries.find((e) => e.id === id) ?? { id, label: id, disk_mb: 0, ram_mb: 0 };

  const flow = useCallback(
    async (entry: LocalModelEntry) => {
      if (!downloadable(entry)) return;
      try {
        const question = lowDiskQuestion(await getEnhancementDiskFree(entry.id));
        if (question) {
          if (live.current) setLowDisk({ entry, ...question });
          return;
        }
      } catch (error) {
        console.warn(`[Enhancement] disk check failed error_type=${errorTypeName(error)}`);
      }
      if (!live.current) return;
      const gb = lowMemoryGb(latest.current.totalRamMb, entry);
      if (gb === null) startDownload(entry);
      else setLowMemory({ entry, systemRamGb: gb });
    },
    [startDownload],
  );

  const startDownloadFlow = useCallback((id: string) => void flow(entryOf(id)), [flow]);

  const chooseFolder = useCallback(async () => {
    const question = lowDisk;
    setLowDisk(null);
    if (!question) return;
    let folder: string | string[] | null = null;
    try {
      folder = await openDialog({ directory: true, multiple: false, title: STORAGE_PICKER_TITLE });
    } catch {
      // no picker here, or it failed: as if nothing was chosen
    }
    if (typeof folder !== "string" || folder === "") return;
    try {
      await updateConfig({ model_storage_dir: folder });
    } catch (error) {
      console.warn(`[Enhancement] model storage save failed error_type=${errorTypeName(error)}`);
      return;
    }
    latest.current.onConfigChange({ model_storage_dir: folder });
    await flow(question.entry);
  }, [lowDisk, flow]);

  const downloadFinished = useCallback(() => {
    const entry = downloading;
    setDownloading(null);
    // the download selects the model
    if (entry) latest.current.onConfigChange({ enhancement_local_model: entry.id });
    reload();
  }, [downloading, reload]);

  // ---- deletion and activation ----

  const deleteModel = useCallback(
    (id: string) => {
      const entry = latest.current.list?.entries.find((e) => e.id === id);
      if (!entry || !downloadable(entry)) return;
      deleteLocalModel(id).then(
        () => reload(),
        (error: unknown) => {
          console.warn(`[Enhancement] local model delete failed error_type=${errorTypeName(error)}`);
          if (live.current) latest.current.setStatus({ kind: "error", message: "Delete failed" });
        },
      );
    },
    [reload],
  );

  const activatingRef = useRef(false);
  const activate = useCallback((id: string) => {
    if (activatingRef.current) return;
    activatingRef.current = true;
    setActivating(true);
    activateLocalModel(id)
      .then(
        (reply) => {
          const active = typeof reply?.model_id === "string" ? reply.model_id : id;
          if (!live.current) return;
          setList((l) => (l ? { ...l, activeId: active } : l));
          latest.current.onConfigChange({ enhancement_local_model: active });
        },
        (error: unknown) => {
          console.warn(`[Enhancement] candidate activation failed error_type=${errorTypeName(error)}`);
          if (live.current) latest.current.setStatus({ kind: "error", message: "Activation failed" });
        },
      )
      .finally(() => {
        activatingRef.current = false;
        if (live.current) setActivating(false);
      });
  }, []);

  // ---- the model server ----

  const local = configuredProvider === "local";
  const enabled = config.enhancement_enabled === true;
  useEffect(() => {
    if (!local) return;
    if (!enabled) {
      latest.current.setStatus(IDLE_STATUS);
      return;
    }
    let current = true;
    getLlamaStatus().then(
      (reply) => {
        if (current) latest.current.setStatus(localStatusFromLlama(reply));
      },
      () => undefined,
    );
    const off = subscribe((message) => {
      if (message.type !== "llama.status") return;
      const m = message as Partial<LlamaStatus> & { port?: unknown };
      latest.current.setStatus(localStatusFromLlama({ state: m.state, model: m.model, port: m.port === null ? undefined : (m.port as number), message: m.message }));
    }, ["llama.status"]);
    return () => {
      current = false;
      off();
    };
  }, [local, enabled, subscribe]);

  return {
    list,
    loaded,
    totalRamMb,
    reload,
    downloading,
    lowDisk,
    lowMemory,
    startDownloadFlow,
    downloadAnyway: () => {
      if (lowMemory) startDownload(lowMemory.entry);
    },
    closeLowMemory: () => setLowMemory(null),
    closeLowDisk: () => setLowDisk(null),
    chooseFolder: () => void chooseFolder(),
    downloadFinished,
    downloadCancelled: () => setDownloading(null),
    deleteModel,
    activating,
    activate,
    localDownloads,
  };
}
