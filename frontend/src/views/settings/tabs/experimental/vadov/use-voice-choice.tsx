// Choosing the speech engine (the voice model) on a surface: an installed
// engine is saved at once, one that is missing is offered for download
// first, and Kokoro on a computer with little memory to spare is warned
// about. Also the voice list of the engine the surface lists, reloaded when
// that engine changes, and the whole voice part that the settings dialog and
// the wizard's reply-mode step share.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { getSpeechVoices, type EngineConfig, type SpeechEngineInfo, type SpeechStatus } from "../../../../../foundation/api";
import type { SubscribeMessages } from "../../../../../foundation/socket";
import { ModelDownloadDialog } from "../../../dialogs/ModelDownloadDialog";
import type { SpeechEngine } from "../model";
import type { VadovShared } from "../use-vadov-state";
import { KokoroMemoryDialog, type VoicePickerProps } from "./voice-controls";
import { listEngine, mapVoices, selectedVoiceId, shownModel, voicePatch, type Voice } from "./voice";
import { useAlive, useReport } from "./hooks";
import { usePrefetchSamples, useVoiceSamplePlayer, type VoiceSamplePlayer } from "./sample-player";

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
 * The voices of the listed engine, loaded again whenever the engine
 * changes; an answer for an engine no longer listed is dropped.
 * Every load first stops any sample.
 */
export function useVoiceList(engine: SpeechEngine, stopSamples: () => void, enabled = true): VoiceList {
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
  }, [engine, enabled]);
  return list;
}

export interface VoiceSurfaceOptions {
  /** The settings as the surface has them. */
  config: EngineConfig;
  shared: VadovShared;
  onConfigChange: (patch: EngineConfig) => void;
  subscribe: SubscribeMessages;
  /** The voices are listed (speech is on). */
  listing: boolean;
  /** The dialog's speech switch; the wizard never changes it. */
  onSpeechEnabledChange?: (on: boolean) => void;
  /** Told whether the download offer or the memory warning is open. */
  onChildOpenChange: (open: boolean) => void;
}

export interface VoiceSurface {
  player: VoiceSamplePlayer;
  choice: VoiceChoice;
  /** The engine whose voices are listed. */
  engine: SpeechEngine;
  /** The voice model control's value. */
  model: SpeechEngine;
  /** Everything the voice picker needs but its sizes. */
  picker: VoicePickerProps;
}

/** The sample player, the voice model choice and the voice list of a surface, wired together. */
export function useVoiceSurface(o: VoiceSurfaceOptions): VoiceSurface {
  const { config, shared, onConfigChange } = o;
  const status = shared.speechStatus;
  const player = useVoiceSamplePlayer(config.agent_speech_speed, config.agent_speech_volume);
  const choice = useVoiceChoice({
    speechStatus: status,
    onConfigChange,
    onRefreshSpeechStatus: shared.onRefreshSpeechStatus,
    onDownload: shared.onDownload,
    onCancelDownload: shared.onCancelDownload,
    onSpeechEnabledChange: o.onSpeechEnabledChange,
    subscribe: o.subscribe,
  });
  useReport(choice.pendingDownload !== null || choice.memoryWarning !== null, o.onChildOpenChange);

  const engine = listEngine(config, status, shared.speechPlaying, shared.activeSpeechEngine);
  const list = useVoiceList(engine, player.stopAll, o.listing);
  usePrefetchSamples(player, engine, list.voices);

  const picker: VoicePickerProps = {
    engine,
    voices: list.voices,
    loading: list.loading,
    error: list.error,
    selectedId: selectedVoiceId(config, engine),
    onSelect: (id) => {
      const patch = voicePatch(engine, id);
      if (patch) onConfigChange(patch);
    },
    playingKey: player.playingKey,
    onTogglePlay: player.toggle,
  };
  return { player, choice, engine, model: shownModel(config, status, choice.pendingDownload?.engine ?? null), picker };
}
