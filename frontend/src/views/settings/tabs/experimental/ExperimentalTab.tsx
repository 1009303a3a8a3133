// The Experimental tab. Its code (and the Vadov Ivivu dialogs behind it) loads
// when the tab is first shown, so the settings window starts without it.
import { Suspense, lazy } from "react";
import type { SettingsTabProps } from "../../tab-props";

const ExperimentalTabView = lazy(() => import("./ExperimentalTabView").then((m) => ({ default: m.ExperimentalTabView })));

export function ExperimentalTab(props: SettingsTabProps) {
  return (
    <Suspense fallback={null}>
      <ExperimentalTabView {...props} />
    </Suspense>
  );
}
