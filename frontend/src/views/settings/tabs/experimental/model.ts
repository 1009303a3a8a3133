// What the Experimental tab and the Vadov Ivivu views decide without a DOM:
// which coding agents count as connected, the status badge, the texts of the
// connection rows and of the command-line row, shortcut conflicts, and the
// speech engine in use.
import type { ClaudeHudResult, CodexHudResult, EngineConfig, ManagedCliStatus, SpeechStatus } from "../../../../foundation/api";
import { normalizeShortcut, reservedShortcutWarning } from "../../../../ui";

export type Provider = "codex" | "claude";
/** Always listed in this order. */
export const PROVIDERS: readonly Provider[] = ["codex", "claude"];
export const PROVIDER_NAMES: Readonly<Record<Provider, string>> = { codex: "Codex", claude: "Claude Code" };

export type SpeechEngine = "kokoro" | "supertonic";
export const SPEECH_ENGINES: readonly SpeechEngine[] = ["kokoro", "supertonic"];
export const ENGINE_LABELS: Readonly<Record<SpeechEngine, string>> = { kokoro: "Higher quality", supertonic: "Lower memory" };
export const isSpeechEngine = (value: unknown): value is SpeechEngine => value === "kokoro" || value === "supertonic";
/** The voice model controls' choices, in order. */
export const ENGINE_OPTIONS: ReadonlyArray<{ value: SpeechEngine; label: string }> = SPEECH_ENGINES.map((value) => ({ value, label: ENGINE_LABELS[value] }));

export type ProviderResult = ClaudeHudResult | CodexHudResult;
export type ProviderResults = Record<Provider, ProviderResult | null>;
export type ProviderFlags = Record<Provider, boolean>;

export type StatusTone = "error" | "attention" | "normal";
export interface StatusText {
  text: string;
  tone: StatusTone;
}

export type BadgeState = "ready" | "attention" | "off";

export const DEFAULT_VIEW_SHORTCUT = "ctrl+alt+`";
export const DEFAULT_TRUST_TEXT = "Open Codex and run /hooks to trust Talvenquirrel.";

// ---- Settings as the views read them ----

export const flag = (config: EngineConfig, key: string) => config[key] === true;
export const enabledProviders = (config: EngineConfig): ProviderFlags => ({ codex: flag(config, "codex_hud_enabled"), claude: flag(config, "claude_hud_enabled") });
export const verifiedProviders = (config: EngineConfig): ProviderFlags => ({ codex: flag(config, "codex_verified"), claude: flag(config, "claude_verified") });

/** Speech on: `agent_speech_enabled`, else on unless the older `agent_speech_mode` is "off". */
export function speechOn(config: EngineConfig): boolean {
  const v = config.agent_speech_enabled;
  if (typeof v === "boolean") return v;
  return config.agent_speech_mode !== "off";
}

export const viewShortcutOf = (config: EngineConfig): string =>
  typeof config.claude_view_shortcut === "string" ? config.claude_view_shortcut : DEFAULT_VIEW_SHORTCUT;

export const shortcutText = (config: EngineConfig, key: string): string => (typeof config[key] === "string" ? (config[key] as string) : "");

/** The configured speech engine: "kokoro", "supertonic" or "auto". */
export function configuredEngine(config: EngineConfig): SpeechEngine | "auto" {
  const e = config.agent_speech_engine;
  return isSpeechEngine(e) ? e : "auto";
}

/** The engine "auto" stands for: the status's resolved engine, else its preferred one, else Supertonic. */
export function resolveSpeechEngine(status: SpeechStatus | null | undefined): SpeechEngine {
  if (isSpeechEngine(status?.resolved_engine)) return status.resolved_engine;
  if (isSpeechEngine(status?.preferred_engine)) return status.preferred_engine;
  return "supertonic";
}

// ---- Coding agents ----

export const trustRequired = (result: ProviderResult | null | undefined) => (result as CodexHudResult | null | undefined)?.trust_required === true;
export const resultFailed = (result: ProviderResult | null | undefined) => result?.status === "failed";

/** A result counts as installed when the plug-in went in, was updated or is current. */
export function isInstalledResult(result: ProviderResult | null | undefined): boolean {
  return result?.status === "installed" || result?.status === "updated" || result?.status === "current";
}

/** Codex: enabled and its last result neither asks for trust nor failed. Claude Code: enabled. */
export function providerConnected(provider: Provider, enabled: ProviderFlags, results: ProviderResults): boolean {
  if (!enabled[provider]) return false;
  if (provider === "claude") return true;
  return !trustRequired(results.codex) && !resultFailed(results.codex);
}

export function connectedProviders(enabled: ProviderFlags, results: ProviderResults): ProviderFlags {
  return { codex: providerConnected("codex", enabled, results), claude: providerConnected("claude", enabled, results) };
}

/** "ready" with any agent connected; "attention" while one is pending, failed or installed; else "off". */
export function agentConnectionState(input: { connected: ProviderFlags; pending: ProviderFlags; results: ProviderResults }): BadgeState {
  if (PROVIDERS.some((p) => input.connected[p])) return "ready";
  const needsLook = PROVIDERS.some((p) => input.pending[p] || resultFailed(input.results[p]) || isInstalledResult(input.results[p]));
  return needsLook ? "attention" : "off";
}

/** The Vadov Ivivu row: off without an agent enabled; attention while the socket is down or a voice downloads. */
export function agentSpeakRowState(config: EngineConfig, socketConnected: boolean, status: SpeechStatus | null): BadgeState {
  const enabled = enabledProviders(config);
  if (!enabled.codex && !enabled.claude) return "off";
  if (!socketConnected || status?.current_download) return "attention";
  return "ready";
}

export const trustText = (result: ProviderResult | null | undefined) =>
  (result as CodexHudResult | null | undefined)?.trust_message || DEFAULT_TRUST_TEXT;

export interface ProviderRowInput {
  result: ProviderResult | null;
  pending: boolean;
  connected: boolean;
  verified: boolean;
  enabled: boolean;
}

const CLAUDE_ERRORS: Readonly<Record<string, string>> = {
  claude_cli_unavailable: "Install Claude Code, then try again.",
  plugin_list_failed: "Open Claude Code once, then try again.",
  plugin_list_invalid_json: "Open Claude Code once, then try again.",
  plugin_install_failed: "Check Claude Code's plugin settings, then try again.",
  plugin_update_failed: "Check Claude Code's plugin settings, then try again.",
};

/** The status line of an agent's row (first rule that applies). */
export function providerRowStatus(provider: Provider, row: ProviderRowInput): StatusText {
  const { result, pending, connected, verified, enabled } = row;
  if (pending) return { text: `Connecting to ${PROVIDER_NAMES[provider]}...`, tone: "attention" };
  const failed = result !== null && (result.status === "failed" || result.ok === false);
  if (provider === "codex") {
    const codex = result as CodexHudResult | null;
    if (trustRequired(codex)) {
      const trust = trustText(codex);
      return enabled
        ? { text: `Vadov Ivivu is on. ${trust} Connection updates automatically.`, tone: "attention" }
        : { text: `Installed. ${trust} Then click Connect.`, tone: "attention" };
    }
    if (failed) {
      if (codex?.codex_cli_available === false) return { text: "Could not connect. Install Codex, then try again.", tone: "error" };
      if (codex?.codex_cli_supported === false) return { text: "Could not connect. Update Codex, then try again.", tone: "error" };
      return { text: "Could not connect. Check Codex's plugin settings, then try again.", tone: "error" };
    }
    if (connected) return { text: "", tone: "normal" };
    return { text: "Connect Codex so it can talk to you.", tone: "normal" };
  }
  const claude = result as ClaudeHudResult | null;
  if (verified) return { text: "", tone: "normal" };
  if (claude?.status === "installed") return { text: "Installed. Run /reload-plugins in Claude Code to finish.", tone: "attention" };
  if (claude?.status === "updated") {
    return { text: `Updated to v${claude.version || "unknown"}. Run /reload-plugins to finish.`, tone: "attention" };
  }
  if (failed) {
    const code = claude?.error ?? "";
    const next = Object.hasOwn(CLAUDE_ERRORS, code) ? CLAUDE_ERRORS[code] : "Make sure Claude Code is available, then try again.";
    return { text: `Could not connect. ${next}`, tone: "error" };
  }
  if (connected || claude?.status === "current") return { text: "", tone: "normal" };
  return { text: "Connect Claude Code so it can talk to you.", tone: "normal" };
}

/** The mark after an agent's name: connected, Codex's trust pending, or none. */
export function providerMark(provider: Provider, row: ProviderRowInput): "connected" | "trust" | null {
  if (row.connected) return "connected";
  if (provider === "codex" && row.enabled && trustRequired(row.result)) return "trust";
  return null;
}

/** Codex is in place when enabled; Claude Code when connected or its result counts as installed. */
export function providerInPlace(provider: Provider, row: ProviderRowInput): boolean {
  return provider === "codex" ? row.enabled : row.connected || isInstalledResult(row.result);
}

// ---- The managed command-line program ----

export function managedCliNextStep(connected: ProviderFlags): string {
  if (connected.codex && connected.claude) return "run talvenquirrel codex or talvenquirrel claude to start a managed session.";
  if (connected.codex) return "run talvenquirrel codex to start a managed session.";
  if (connected.claude) return "run talvenquirrel claude to start a managed session.";
  return "connect a coding agent to start a managed session.";
}

export function managedCliStatusLine(status: ManagedCliStatus | null, busy: boolean, connected: ProviderFlags): StatusText {
  const installed = status?.installed === true;
  if (busy) return { text: installed ? "Uninstalling the Talvenquirrel CLI..." : "Installing the Talvenquirrel CLI...", tone: "attention" };
  if (status?.status === "failed") return { text: "Could not update your PATH. Try again.", tone: "error" };
  if (status?.status === "unavailable") return { text: "The CLI is not available in this build.", tone: "error" };
  if (installed) {
    const next = managedCliNextStep(connected);
    return status?.restart_required
      ? { text: `Installed. Open a new terminal, then ${next}`, tone: "normal" }
      : { text: `Installed. ${next.charAt(0).toUpperCase()}${next.slice(1)}`, tone: "normal" };
  }
  return { text: "Install to reply anytime to sessions started from your terminal.", tone: "normal" };
}

/** What a failed install or uninstall request leaves: the last known facts, marked failed. */
export function failedCliStatus(before: ManagedCliStatus | null): ManagedCliStatus {
  return { ok: false, status: "failed", available: before?.available ?? false, installed: before?.installed ?? false };
}

// ---- Shortcuts ----

export interface ShortcutEntry {
  shortcut: string | null | undefined;
  action: string;
}

/** "This shortcut is already used by <action>." for the first entry that equals the shortcut; none for an empty one. */
export function shortcutConflictMessage(shortcut: string, entries: ReadonlyArray<ShortcutEntry>): string | null {
  if (!shortcut) return null;
  const key = normalizeShortcut(shortcut);
  const hit = entries.find((e) => !!e.shortcut && normalizeShortcut(e.shortcut) === key);
  return hit ? `This shortcut is already used by ${hit.action}.` : null;
}

/** The shortcuts the view shortcut must not equal, with their action names, in order. */
export function viewShortcutConflicts(config: EngineConfig): ShortcutEntry[] {
  const hotkeys = config.profile_hotkeys;
  const profiles =
    typeof hotkeys === "object" && hotkeys !== null && !Array.isArray(hotkeys)
      ? Object.values(hotkeys as Record<string, unknown>).filter((v): v is string => typeof v === "string")
      : [];
  return [
    { shortcut: shortcutText(config, "primary_shortcut"), action: "the primary shortcut" },
    { shortcut: shortcutText(config, "push_to_talk_shortcut"), action: "Push to Talk" },
    { shortcut: shortcutText(config, "toggle_shortcut"), action: "Toggle" },
    { shortcut: shortcutText(config, "paste_last_shortcut"), action: "Paste Last Transcript" },
    { shortcut: shortcutText(config, "paste_last_original_shortcut"), action: "Paste Last Transcript (Original)" },
    { shortcut: shortcutText(config, "pin_toggle_shortcut"), action: "Pin window" },
    ...profiles.map((shortcut) => ({ shortcut, action: "a profile shortcut" })),
    { shortcut: "enter", action: "Enter" },
    { shortcut: "esc", action: "Escape" },
  ];
}

/** Why a view shortcut cannot be used: the reserved warning, else a conflict; none when it can. */
export function viewShortcutProblem(shortcut: string, config: EngineConfig): string | null {
  return reservedShortcutWarning(shortcut) ?? shortcutConflictMessage(shortcut, viewShortcutConflicts(config));
}

/** The shortcuts the Pin shortcut is compared with for the duplicate note. */
export function pinShortcutOthers(config: EngineConfig): string[] {
  return [
    shortcutText(config, "push_to_talk_shortcut"),
    shortcutText(config, "toggle_shortcut"),
    shortcutText(config, "paste_last_shortcut"),
    shortcutText(config, "paste_last_original_shortcut"),
    shortcutText(config, "claude_view_shortcut"),
  ];
}
