// The Vadov Ivivu settings dialog and set-up wizard as the Experimental tab
// keeps them: always mounted, shown while open. Loaded as a chunk of its own.
import type { EngineConfig } from "../../../../../foundation/api";
import type { SendMessage, SubscribeMessages } from "../../../../../foundation/socket";
import type { VadovShared } from "../use-vadov-state";
import { AgentSpeakSettingsDialog } from "./AgentSpeakSettingsDialog";
import { AgentSpeakSetupWizard } from "./AgentSpeakSetupWizard";

export interface VadovDialogsProps {
  settingsOpen: boolean;
  setupOpen: boolean;
  onSettingsClose: () => void;
  onSetupClose: () => void;
  onSetupFinish: (saved: EngineConfig) => void;
  config: EngineConfig;
  onConfigChange: (patch: EngineConfig) => void;
  send: SendMessage;
  subscribe: SubscribeMessages;
  connected: boolean;
  shared: VadovShared;
}

export function VadovDialogs(p: VadovDialogsProps) {
  const common = { config: p.config, onConfigChange: p.onConfigChange, send: p.send, subscribe: p.subscribe, connected: p.connected, shared: p.shared };
  return (
    <>
      <AgentSpeakSettingsDialog open={p.settingsOpen} onClose={p.onSettingsClose} {...common} />
      <AgentSpeakSetupWizard open={p.setupOpen} onClose={p.onSetupClose} onFinish={p.onSetupFinish} {...common} />
    </>
  );
}
