// The Vadov Ivivu settings dialog and set-up wizard as the Experimental tab
// keeps them: always mounted, shown while open. Loaded as a chunk of its own.
import type { EngineConfig } from "../../../../../foundation/api";
import { AgentSpeakSettingsDialog, type AgentSpeakSettingsDialogProps } from "./AgentSpeakSettingsDialog";
import { AgentSpeakSetupWizard } from "./AgentSpeakSetupWizard";

export interface VadovDialogsProps extends Omit<AgentSpeakSettingsDialogProps, "open" | "onClose"> {
  settingsOpen: boolean;
  setupOpen: boolean;
  onSettingsClose: () => void;
  onSetupClose: () => void;
  onSetupFinish: (saved: EngineConfig) => void;
}

export function VadovDialogs({ settingsOpen, setupOpen, onSettingsClose, onSetupClose, onSetupFinish, ...common }: VadovDialogsProps) {
  return (
    <>
      <AgentSpeakSettingsDialog open={settingsOpen} onClose={onSettingsClose} {...common} />
      <AgentSpeakSetupWizard open={setupOpen} onClose={onSetupClose} onFinish={onSetupFinish} {...common} />
    </>
  );
}
