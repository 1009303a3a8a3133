// Placeholder until the Controls tab is built.
import type { SettingsTabProps } from "../../tab-props";
import { TabPlaceholder } from "../../placeholders";

export function ControlsTab(_props: SettingsTabProps) {
  return (
    <TabPlaceholder title="Controls">
      The Controls tab will stand here: the dictation shortcuts, the recording control and how text reaches other
      applications.
    </TabPlaceholder>
  );
}
