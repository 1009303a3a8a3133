// A profile's cleanup instructions, decided without a DOM: whether the model
// takes a prompt or cleans in a trained mode, what the editor's cleanup
// section shows, the prompt templates, and when the prompt tester may run.
import type { EngineConfig } from "../../../../../foundation/api";
import type { CardState } from "../connection/card-model";
import type { LocalModelEntry } from "../local/local-models";
import type { EnhancementStatusKind } from "../status";
import type { TrainedMode } from "./profiles-model";

export const TRAINED_MODE_OPTIONS: ReadonlyArray<{ value: TrainedMode; label: string }> = Object.freeze([
  { value: "chat", label: "Chat" },
  { value: "code", label: "Code" },
  { value: "email", label: "Email" },
]);

export const PROMPT_TEMPLATES: ReadonlyArray<{ value: "blank" | TrainedMode; label: string }> = Object.freeze([
  { value: "blank", label: "Blank" },
  { value: "chat", label: "Chat" },
  { value: "code", label: "Code" },
  { value: "email", label: "Email" },
]);

export const REPLACE_PROMPT_QUESTION = "Replace the current prompt?";
export const FIXED_PROMPT_HINT = "Fine-tuned models use fixed, trained styles. For another mode or a custom prompt, use a compatible model.";
export const CUSTOM_MODE_TEXT = "Pick the trained mode this profile uses. Custom prompts need a model that supports editable prompts.";

export const modeLabel = (mode: TrainedMode): string => TRAINED_MODE_OPTIONS.find((o) => o.value === mode)!.label;

/** The trained mode a built-in profile cleans in. */
export function builtinMode(profileId: string): TrainedMode {
  return profileId === "code" ? "code" : profileId === "email" ? "email" : "chat";
}

/** The model cleans in trained modes and takes no prompt: "local" with a model whose prompt key says so. */
export function promptFixedByModel(configuredProvider: string, current: LocalModelEntry | undefined): boolean {
  return configuredProvider === "local" && (current?.prompt_key === "quirrel" || current?.prompt_key === "q1");
}

/** The modes the current model was trained for, in the options' order ("chat" and "code" when it names none). */
export function trainedModes(current: LocalModelEntry | undefined): TrainedMode[] {
  const named = current?.trained_modes ?? ["chat", "code"];
  return TRAINED_MODE_OPTIONS.map((o) => o.value).filter((m) => named.includes(m));
}

export type CleanupSection =
  | { kind: "mode-fixed"; mode: TrainedMode; text: string }
  | { kind: "mode-unsupported"; mode: TrainedMode; text: string }
  | { kind: "mode-choice"; modes: TrainedMode[]; value: TrainedMode }
  | { kind: "prompt-builtin"; text: string }
  | { kind: "prompt-custom" };

export function cleanupSection(profile: { id: string; name: string; mode?: unknown }, builtin: boolean, fixed: boolean, modes: TrainedMode[]): CleanupSection {
  if (fixed) {
    if (builtin) {
      const mode = builtinMode(profile.id);
      return modes.includes(mode)
        ? { kind: "mode-fixed", mode, text: `This model always cleans with the ${modeLabel(mode)} style.` }
        : { kind: "mode-unsupported", mode, text: `This model doesn't support ${modeLabel(mode)}. Choose a compatible model for this profile.` };
    }
    const own = modes.find((m) => m === profile.mode);
    return { kind: "mode-choice", modes, value: own ?? modes[0] ?? "chat" };
  }
  if (builtin) return { kind: "prompt-builtin", text: `This profile uses Talvenquirrel's built-in ${profile.name} cleanup style.` };
  return { kind: "prompt-custom" };
}

// ---- the prompt tester ----

export type TesterGate = "disabled" | "consent" | "ready" | "warming" | "disconnected";

export const TESTER_GATE_MESSAGES: Readonly<Record<TesterGate, string | null>> = Object.freeze({
  disabled: "Turn on Enhancement to test prompts or check the connection.",
  consent: "Review the privacy notice to test prompts with this connection.",
  warming: "Warming up the local model…",
  disconnected: "Connect a model to test prompts.",
  ready: null,
});

export function testerGate(input: {
  config: EngineConfig;
  allowed: boolean;
  effective: string;
  statusKind: EnhancementStatusKind;
  cardState: CardState;
}): TesterGate {
  if (input.config.enhancement_enabled !== true) return "disabled";
  if (!input.allowed) return "consent";
  if (input.effective === "local") return input.statusKind === "local-ready" ? "ready" : "warming";
  if (input.effective === "ollama" && input.statusKind === "ollama-loading") return "warming";
  if (input.cardState === "connected") return "ready";
  return "disconnected";
}

/** Test failures that keep "Run" off until the connection changes. */
export const BLOCKING_TEST_ERRORS: readonly string[] = Object.freeze(["consent_required", "consent_changed", "enhancement_disabled"]);
export const NOT_CONFIGURED_TEXT = "Connect a model to test prompts.";
export const TEST_FAILED_TEXT = "Could not run the test. Check your connection.";
