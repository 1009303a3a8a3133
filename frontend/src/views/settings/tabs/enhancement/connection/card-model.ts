// What the connection card shows, decided without a DOM: its state, the
// summary in its closed header and the models the cloud chooser offers.
import type { EnhancementModel } from "../../../../../foundation/api";
import type { EnhancementStatusKind } from "../status";

export type CardState = "connected" | "failed" | "unconfigured";

/**
 * "connected" for the on-device model; for Ollama, or a provider whose key
 * field holds anything (blanks too), "failed" while the status is an error;
 * otherwise "unconfigured".
 */
export function cardState(effective: string, configuredKey: string, statusKind: EnhancementStatusKind): CardState {
  if (effective === "local") return "connected";
  if (effective === "ollama" || configuredKey !== "") return statusKind === "error" ? "failed" : "connected";
  return "unconfigured";
}

/** The summary is cut before its first " (" ("Gemini 2.5 Flash (fast)" reads "Gemini 2.5 Flash"). */
export function cutSummary(summary: string): string {
  const at = summary.indexOf(" (");
  return at >= 0 ? summary.slice(0, at) : summary;
}

export interface SummaryInput {
  lockdown: boolean;
  configured: string;
  effective: string;
  customModel: string;
  ollamaModel: string;
  /** The configured model of a cloud provider. */
  cloudModel: string;
  models: readonly EnhancementModel[];
}

/** The card's summary, or "" for none. */
export function cardSummary(input: SummaryInput): string {
  if (input.lockdown && input.configured !== "local") return "(Lockdown Mode)";
  switch (input.effective) {
    case "local":
      return "";
    case "custom":
      return cutSummary(input.customModel);
    case "ollama":
      return cutSummary(input.ollamaModel);
    default: {
      const listed = input.models.find((m) => m.id === input.cloudModel);
      return cutSummary(listed?.label ?? (input.cloudModel || (input.models[0]?.label ?? "")));
    }
  }
}

/** The chooser's sentinel value for "Custom model name…". */
export const CUSTOM_MODEL_CHOICE = "\u0000custom-model-name";

/** A configured model the list does not hold opens the chooser in free-text mode. */
export function startsInFreeText(configuredModel: string, models: readonly EnhancementModel[]): boolean {
  return configuredModel !== "" && !models.some((m) => m.id === configuredModel);
}

/** The chooser's selected value: the configured model when listed, else the first model, else none. */
export function chooserValue(configuredModel: string, models: readonly EnhancementModel[]): string | null {
  if (models.some((m) => m.id === configuredModel)) return configuredModel;
  return models[0]?.id ?? null;
}
