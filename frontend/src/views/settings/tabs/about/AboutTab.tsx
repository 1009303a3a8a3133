// Placeholder until the About tab is built.
import { TabPlaceholder } from "../../placeholders";

export interface AboutTabProps {
  onOpenFeedback: () => void;
  onShowUpdatePopup: (payload: { version: string; body: string; source: "automatic" | "manual" }) => void;
  onUpToDate: () => void;
}

export function AboutTab(_props: AboutTabProps) {
  return (
    <TabPlaceholder title="About">
      The About tab will stand here: the version, checking for updates, sending feedback and exporting logs.
    </TabPlaceholder>
  );
}
