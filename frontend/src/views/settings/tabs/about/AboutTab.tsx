// Placeholder until the About tab is built.
import type { UpdatePopupPayload } from "../../popups";
import { TabPlaceholder } from "../../placeholders";

export interface AboutTabProps {
  onOpenFeedback: () => void;
  onShowUpdatePopup: (payload: UpdatePopupPayload) => void;
  onUpToDate: () => void;
}

export function AboutTab(_props: AboutTabProps) {
  return (
    <TabPlaceholder title="About">
      The About tab will stand here: the version, checking for updates, sending feedback and exporting logs.
    </TabPlaceholder>
  );
}
