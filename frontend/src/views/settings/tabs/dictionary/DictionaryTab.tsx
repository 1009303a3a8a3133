// Placeholder until the Dictionary tab is built.
import type { EngineConfig } from "../../../../foundation/api";
import type { ConfigChange } from "../../tab-props";
import { TabPlaceholder } from "../../placeholders";

export interface DictionaryTabProps {
  config: EngineConfig;
  onConfigChange: ConfigChange;
}

export function DictionaryTab(_props: DictionaryTabProps) {
  return (
    <TabPlaceholder title="Dictionary">
      The Dictionary tab will stand here: your own words, their replacements and the words to leave out.
    </TabPlaceholder>
  );
}
