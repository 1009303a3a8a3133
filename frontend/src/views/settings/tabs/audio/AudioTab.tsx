// Placeholder until the Audio tab is built.
import type { EngineConfig } from "../../../../foundation/api";
import type { ConfigChange } from "../../tab-props";
import { TabPlaceholder } from "../../placeholders";

export interface AudioTabProps {
  config: EngineConfig;
  onConfigChange: ConfigChange;
}

export function AudioTab(_props: AudioTabProps) {
  return (
    <TabPlaceholder title="Audio">
      The Audio tab will stand here: the microphone to dictate with and how recording sounds.
    </TabPlaceholder>
  );
}
