// The tab's one status value and what the pill in its title row shows for it.
import { PROVIDER_DISPLAY_NAMES } from "./providers";

export interface LocalServerFields {
  model: string | null;
  port: number | null;
  message: string | null;
}

export type EnhancementStatus =
  | { kind: "idle" }
  | { kind: "connected" }
  | { kind: "error"; message: string }
  | { kind: "ollama-loading" }
  | ({ kind: "local-standby" } & LocalServerFields)
  | ({ kind: "local-loading" } & LocalServerFields)
  | ({ kind: "local-ready" } & LocalServerFields);

export type EnhancementStatusKind = EnhancementStatus["kind"];

export const IDLE_STATUS: EnhancementStatus = Object.freeze({ kind: "idle" });

export type PillTone = "mint" | "rose" | "gold";

export interface StatusPillModel {
  text: string;
  ariaLabel: string;
  tooltip: string;
  tone: PillTone;
  pulsing: boolean;
}

/** The pill for a status; none for "idle". `provider` is the configured provider. */
export function statusPill(status: EnhancementStatus, provider: string): StatusPillModel | null {
  switch (status.kind) {
    case "idle":
      return null;
    case "connected": {
      const name = PROVIDER_DISPLAY_NAMES[provider];
      return {
        text: "Connected",
        ariaLabel: "Cloud provider connected",
        tooltip: name ? `Connected to ${name}.` : "Connected.",
        tone: "mint",
        pulsing: false,
      };
    }
    case "error":
      return { text: status.message, ariaLabel: `Error: ${status.message}`, tooltip: status.message, tone: "rose", pulsing: false };
    case "ollama-loading":
      return {
        text: "Loading model...",
        ariaLabel: "Ollama model loading",
        tooltip: "Enhancement is unavailable while the model loads.",
        tone: "gold",
        pulsing: true,
      };
    case "local-standby":
      return {
        text: "Standby",
        ariaLabel: "Local model standby",
        tooltip: "Resting to save memory. Loads again when you start recording.",
        tone: "gold",
        pulsing: false,
      };
    case "local-loading":
      return {
        text: "Loading",
        ariaLabel: "Local model loading",
        tooltip: "Getting ready. This only takes a moment.",
        tone: "gold",
        pulsing: true,
      };
    case "local-ready":
      return {
        text: "Ready",
        ariaLabel: "Local model ready",
        tooltip: "Ready to clean up your next dictation.",
        tone: "mint",
        pulsing: false,
      };
  }
}
