// The two build-time switches of the development-only parts of the settings
// window: the experiments (the Transcripts tab's re-enhancement and
// bake-off) and the developer tools (the "UI Test" tab and the candidate
// test). A build turns them on with TQ_EXPERIMENTAL_FEATURES=1 and
// TQ_DEV_TOOLS=1; the shipped build leaves both off, and then none of that
// code is in its bundle.
import { createContext, useContext } from "react";

export const EXPERIMENTAL_FEATURES_ENABLED: boolean = __TQ_EXPERIMENTAL_FEATURES__;
export const DEV_TOOLS_ENABLED: boolean = __TQ_DEV_TOOLS__;

export const ExperimentalFeaturesContext = createContext<boolean>(EXPERIMENTAL_FEATURES_ENABLED);

/** Whether the experiments are on: never in a build without them, whatever the root passes. */
export function useExperimentalFeatures(): boolean {
  const passed = useContext(ExperimentalFeaturesContext);
  return EXPERIMENTAL_FEATURES_ENABLED && passed;
}
