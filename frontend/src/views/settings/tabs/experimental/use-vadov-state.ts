// The state the Experimental tab owns for as long as it is shown and hands to
// the Vadov Ivivu dialog and wizard: the speech status with its downloads,
// and the coding agents' connections. Leaving the tab drops it with every
// subscription and timer.
import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import {
  cancelModelDownload,
  disableClaudeHud,
  disableCodexHud,
  enableClaudeHud,
  enableCodexHud,
  getClaudeHudStatus,
  getCodexHudStatus,
  getSpeechStatus,
  startSpeechDownload,
  type EngineConfig,
  type SpeechStatus,
} from "../../../../foundation/api";
import type { SubscribeMessages } from "../../../../foundation/socket";
import type { ConfigChange, ShowStatus } from "../../tab-props";
import { ProviderConnections, type ProviderSnapshot } from "./providers-controller";
import { SPEECH_MESSAGE_TYPES, SpeechController, type SpeechSnapshot } from "./speech-controller";
import { flag, type Provider, type ProviderFlags, type ProviderResults, type SpeechEngine } from "./model";
import { useLatest } from "./vadov/hooks";

/** What the tab hands to the settings dialog and the set-up wizard. */
export interface VadovShared {
  providerActionPending: ProviderFlags;
  providerResults: ProviderResults;
  onProviderToggle: (provider: Provider, on: boolean) => void;
  onProviderUpdate: (provider: Provider) => void;
  speechStatus: SpeechStatus | null;
  activeSpeechEngine: SpeechEngine | null;
  speechPlaying: boolean;
  /** A fresh status, or null when the answer was dropped or failed. */
  onRefreshSpeechStatus: () => Promise<SpeechStatus | null>;
  /** Queues voice downloads; rejects when the download cannot be started. */
  onDownload: (engines: readonly string[]) => Promise<void>;
  onCancelDownload: () => Promise<unknown>;
  onSpeechEnabledChange: (on: boolean) => void;
}

const SPEECH_API = { getSpeechStatus, startSpeechDownload, cancelModelDownload };
const PROVIDER_API = {
  codex: { status: getCodexHudStatus, enable: enableCodexHud, disable: disableCodexHud },
  claude: { status: getClaudeHudStatus, enable: enableClaudeHud, disable: disableClaudeHud },
};

const IDLE_SPEECH: SpeechSnapshot = { speechStatus: null, speechPlaying: false, activeSpeechEngine: null, downloadQueue: [] };
const IDLE_PROVIDERS: ProviderSnapshot = {
  providerActionPending: { codex: false, claude: false },
  providerResults: { codex: null, claude: null },
};
const noStore = { subscribe: () => () => undefined };

export function useVadovState({
  config,
  onConfigChange,
  subscribe,
  onShowStatus,
}: {
  config: EngineConfig;
  onConfigChange: ConfigChange;
  subscribe: SubscribeMessages;
  onShowStatus: ShowStatus;
}): VadovShared {
  const [speech, setSpeech] = useState<SpeechController | null>(null);
  const [providers, setProviders] = useState<ProviderConnections | null>(null);
  const latest = useMemo(() => ({ onConfigChange, onShowStatus }), [onConfigChange, onShowStatus]);
  const hooksRef = useLatest(latest);

  useEffect(() => {
    const s = new SpeechController(SPEECH_API);
    const p = new ProviderConnections(PROVIDER_API, {
      patch: (patch) => hooksRef.current.onConfigChange(patch),
      showError: (message) => hooksRef.current.onShowStatus(message, true),
    });
    setSpeech(s);
    setProviders(p);
    s.start();
    p.start();
    const off = subscribe(s.handleMessage, SPEECH_MESSAGE_TYPES);
    return () => {
      off();
      s.dispose();
      p.dispose();
    };
  }, [subscribe, hooksRef]);

  const speechSnap = useSyncExternalStore(speech?.subscribe ?? noStore.subscribe, () => speech?.getSnapshot() ?? IDLE_SPEECH);
  const providerSnap = useSyncExternalStore(providers?.subscribe ?? noStore.subscribe, () => providers?.getSnapshot() ?? IDLE_PROVIDERS);

  const codexEnabled = flag(config, "codex_hud_enabled");
  useEffect(() => {
    providers?.setCodexEnabled(codexEnabled);
  }, [providers, codexEnabled]);

  // a later change of the engine restarts the wait before the refresh
  const engine = config.agent_speech_engine;
  const [firstEngine] = useState(engine);
  const engineMoved = useRef(false);
  useEffect(() => {
    if (!engineMoved.current && engine === firstEngine) return;
    engineMoved.current = true;
    speech?.engineChanged();
  }, [speech, engine, firstEngine]);

  return useMemo<VadovShared>(
    () => ({
      providerActionPending: providerSnap.providerActionPending,
      providerResults: providerSnap.providerResults,
      onProviderToggle: (provider, on) => void providers?.toggle(provider, on),
      onProviderUpdate: (provider) => void providers?.update(provider),
      speechStatus: speechSnap.speechStatus,
      activeSpeechEngine: speechSnap.activeSpeechEngine,
      speechPlaying: speechSnap.speechPlaying,
      onRefreshSpeechStatus: () => speech?.refresh() ?? Promise.resolve(null),
      onDownload: (engines) => speech?.download(engines) ?? Promise.resolve(),
      onCancelDownload: () => speech?.cancelDownload() ?? Promise.resolve(null),
      onSpeechEnabledChange: (on) => latest.onConfigChange({ agent_speech_enabled: on }),
    }),
    [providerSnap, speechSnap, providers, speech, latest],
  );
}
