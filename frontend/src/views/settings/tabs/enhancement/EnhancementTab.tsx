// Placeholder until the Enhancement tab is built.
import type { EngineConfig } from "../../../../foundation/api";
import type { SendMessage, SubscribeMessages } from "../../../../foundation/socket";
import type { LockdownStatus } from "../../root/use-lockdown-status";
import type { ConfigChange } from "../../tab-props";
import { TabPlaceholder } from "../../placeholders";

export interface EnhancementTabProps {
  config: EngineConfig;
  onConfigChange: ConfigChange;
  configSaveRevision: number;
  onRequestPrivacyModal: (provider: string) => void;
  acknowledgedProviders: string[];
  onConsentChanged: () => void;
  subscribe: SubscribeMessages;
  send: SendMessage;
  connected: boolean;
  autoRecheck: boolean;
  onAutoRecheckHandled: () => void;
  geminiFlashSwitchSignal: number;
  lockStatus: LockdownStatus;
  onNavigateHome: () => void;
}

export function EnhancementTab(_props: EnhancementTabProps) {
  return (
    <TabPlaceholder title="Enhancement">
      The Enhancement tab will stand here: cleaning up dictated text with a model on this computer or with a
      provider you connect, and your profiles for apps and sites.
    </TabPlaceholder>
  );
}
