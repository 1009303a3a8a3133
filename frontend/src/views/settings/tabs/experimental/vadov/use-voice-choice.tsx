// Choosing the speech engine (the voice model) on a surface: an installed
// engine is saved at once, one that is missing is offered for download
// first, and Kokoro on a computer with little memory to spare is warned
// about. Also the voice list of the engine the surface lists, reloaded when
// that engine changes.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { getSpeechVoices, type EngineConfig, type SpeechEngineInfo, type SpeechStatus } from "../../../../../foundation/api";
import type { SubscribeMessages } from "../../../../../foundation/socket";
import { ModelDownloadDialog } from "../../../dialogs/ModelDownloadDialog";
import type { SpeechEngine } from "../model";
import { KokoroMemoryDialog } from "./voice-controls";
import { mapVoices, type Voice } from "./voice";
import { useAlive } from "./hooks";

export interface PendingDownload {
  engine: SpeechEngine;
  model: SpeechEngineInfo;
  /** Turn speech on once the download completes. */
  enableSpeech: boolean;
}

export interface VoiceChoiceOptions {
  speechStatus: SpeechStatus | null;
  onConfigChange: (patch: EngineConfig) => void;
  onRefreshSpeechStatus: () => Promise<SpeechStatus | null>;
  onDownload: (engines: readonly string[]) => Promise<void>;
  onCancelDownload: () => Promise<unknown>;
  /** Turns speech on (the dialog); the wizard never changes the speech switch. */
  onSpeechEnabledChange?: (on: boolean) => void;
  subscribe: SubscribeMessages;
}

export interface VoiceChoice {
  pendingDownload: PendingDownload | null;
  memoryWarning: SpeechStatus | null;
  /** True while the status is read again before choosing Kokoro. */
  checking: boolean;
  selectEngine: (engine: SpeechEngine, status: SpeechStatus, enableSpeech: boolean) => void;
  chooseVoiceModel: (engine: SpeechEngine) => Promise<void>;
  /** Drops an offered download and the memory warning (speech turned off). */
  reset: () => void;
  /** The download dialog and the memory warning, for the surface to render. */
  overlays: ReactNode;
}

export function useVoiceChoice(o: VoiceChoiceOptions): VoiceChoice {
  const [pendingDownload, setPendingDownload] = useState<PendingDownload | null>(null);
  const [memoryWarning, setMemoryWarning] = useState<SpeechStatus | null>(null);
  const [checking, setChecking] = useState(false);
  const latest = useRef(o);
  latest.current = o;
  const alive = useAlive();

  const selectEngine = useCallback((engine: SpeechEngine, status: SpeechStatus, enableSpeech: boolean) => {
    setMemoryWarning(null);
    const info = status.engines?.[engine];
    if (info?.installed === true) {
      setPendingDownload(null);
      latest.current.onConfigChange({ agent_speech_engine: engine });
      if (enableSpeech) latest.current.onSpeechEnabledChange?.(true);
      return;
    }
    setPendingDownload({ engine, model: info ?? {}, enableSpeech });
  }, []);

  const chooseVoiceModel = useCallback(
    async (engine: SpeechEngine) => {
      if (engine === "supertonic") {
        const status = latest.current.speechStatus;
        if (status) selectEngine("supertonic", status, false);
        return;
      }
      setChecking(true);
      const fresh = (await latest.current.onRefreshSpeechStatus()) ?? latest.current.speechStatus;
      if (!alive.current) return;
      setChecking(false);
      if (!fresh) return;
      if (fresh.kokoro_memory_tier !== "recommended") setMemoryWarning(fresh);
      else selectEngine("kokoro", fresh, false);
    },
    [selectEngine, alive],
  );

  const reset = useCallback(() => {
    setPendingDownload(null);
    setMemoryWarning(null);
  }, []);

  const pending = pendingDownload;
  const overlays = (
    <>
      <ModelDownloadDialog
        open={pending !== null}
        targetModel={
          pending && {
            name: pending.model.label || (pending.engine === "kokoro" ? "Kokoro" : "Supertonic"),
            downloadBytes: pending.model.download_bytes ?? 0,
            installedBytes: pending.model.installed_bytes ?? 0,
          }
        }
        eventKind="tts"
        targetEngine={pending?.engine ?? null}
        subscribe={o.subscribe}
        onConfirm={() => (pending ? latest.current.onDownload([pending.engine]) : undefined)}
        onComplete={() => {
          if (!pending) return;
          latest.current.onConfigChange({ agent_speech_engine: pending.engine });
          if (pending.enableSpeech) latest.current.onSpeechEnabledChange?.(true);
          setPendingDownload(null);
        }}
        onCancel={() => setPendingDownload(null)}
        onCancelDownload={async () => {
          await latest.current.onCancelDownload();
          if (alive.current) setPendingDownload(null);
        }}
      />
      <KokoroMemoryDialog
        status={memoryWarning}
        onDismiss={() => setMemoryWarning(null)}
        onContinue={() => memoryWarning && selectEngine("kokoro", memoryWarning, false)}
        onUseLowerMemory={() => memoryWarning && selectEngine("supertonic", memoryWarning, false)}
      />
    </>
  );

  return { pendingDownload, memoryWarning, checking, selectEngine, chooseVoiceModel, reset, overlays };
}

export interface VoiceList {
  voices: Voice[];
  loading: boolean;
  error: boolean;
}

/**
 * The voices of the listed engine, loaded again whenever the engine (or the
 * reload key) changes; an answer for an engine no longer listed is dropped.
 * Every load first stops any sample.
 */
export function useVoiceList(engine: SpeechEngine, reloadKey: unknown, stopSamples: () => void, enabled = true): VoiceList {
  const [list, setList] = useState<VoiceList>({ voices: [], loading: false, error: false });
  const stopRef = useRef(stopSamples);
  stopRef.current = stopSamples;
  useEffect(() => {
    if (!enabled) return;
    let current = true;
    setList({ voices: [], loading: true, error: false });
    stopRef.current();
    getSpeechVoices(engine).then(
      (reply) => current && setList({ voices: mapVoices(reply), loading: false, error: false }),
      () => current && setList({ voices: [], loading: false, error: true }),
    );
    return () => {
      current = false;
    };
  }, [engine, reloadKey, enabled]);
  return list;
}
