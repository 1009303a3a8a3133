// Placeholder until the Home tab is built.
import type { EngineConfig } from "../../../../foundation/api";
import type { SubscribeMessages } from "../../../../foundation/socket";
import type { LockdownStatus } from "../../root/use-lockdown-status";
import type { ConfigChange, ShowStatus } from "../../tab-props";
import { TabPlaceholder } from "../../placeholders";

export interface HomeTabProps {
  config: EngineConfig;
  startupEnabled: boolean;
  onStartupChange: (enabled: boolean) => void;
  onConfigChange: ConfigChange;
  subscribe: SubscribeMessages;
  onRequestOpenLanguagePopup: () => void;
  onRequestLanguageChange: (code: string) => void;
  downloadInFlight: boolean;
  switchingToModel: string | null;
  sttInventoryRevision: number;
  onSelectionModeChange: (mode: string) => void;
  onSttBackendChange: (backend: string) => void;
  onShowStatus: ShowStatus;
  lockStatus: LockdownStatus;
  onConfigReload: () => Promise<void>;
  onConfigReplace: (config: EngineConfig) => void;
  openLockdownSetupSignal: number;
}

export function HomeTab(_props: HomeTabProps) {
  return (
    <TabPlaceholder title="Home">
      The Home tab will stand here: the dictation language and speech model, starting with your computer, Lockdown
      Mode and your dictation statistics.
    </TabPlaceholder>
  );
}
