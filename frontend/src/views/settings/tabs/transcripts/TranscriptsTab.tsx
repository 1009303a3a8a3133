// Placeholder until the Transcripts tab is built.
import type { EngineConfig } from "../../../../foundation/api";
import type { SubscribeMessages } from "../../../../foundation/socket";
import type { LockdownStatus } from "../../root/use-lockdown-status";
import type { ConfigChange } from "../../tab-props";
import { TabPlaceholder } from "../../placeholders";

export interface TranscriptsTabProps {
  config: EngineConfig;
  onConfigChange: ConfigChange;
  subscribe: SubscribeMessages;
  devEnabled: boolean;
  activeModelId: unknown;
  activeModel?: unknown;
  lockStatus: LockdownStatus;
  onRequestLockdownSetup: () => void;
}

export function TranscriptsTab(_props: TranscriptsTabProps) {
  return (
    <TabPlaceholder title="Transcripts">
      The Transcripts tab will stand here: your dictation history with its search, playback and how long it is kept.
    </TabPlaceholder>
  );
}
