// Placeholder until the Experimental tab is built.
import type { SettingsTabProps } from "../../tab-props";
import { TabPlaceholder } from "../../placeholders";

export function ExperimentalTab(_props: SettingsTabProps) {
  return (
    <TabPlaceholder title="Experimental">
      The Experimental tab will stand here: Pin Mode and setting up Vadov Ivivu for your coding agents.
    </TabPlaceholder>
  );
}
