// The switch of the development-only experiments (the Transcripts tab's
// re-enhancement, bake-off and candidate test); off in this build.
import { createContext, useContext } from "react";

export const EXPERIMENTAL_FEATURES_ENABLED = false;

export const ExperimentalFeaturesContext = createContext<boolean>(EXPERIMENTAL_FEATURES_ENABLED);

export function useExperimentalFeatures(): boolean {
  return useContext(ExperimentalFeaturesContext);
}
