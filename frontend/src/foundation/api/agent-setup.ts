// Connecting coding agents (Vadov Ivivu): the agents' plug-ins and hooks, the
// managed command-line program on the user's PATH, and the set-up wizard's
// test preview and practice question. The engine installs and removes
// everything; these calls only ask it to.

import { objectReply } from "./replies";
import { apiRequest, engineUrl, jsonBody } from "./request";

/** Claude Code: enable, status and disable answer alike. */
export interface ClaudeHudResult {
  ok?: boolean;
  /** "installed", "updated", "current", "failed", "unknown" or another. */
  status?: string;
  /** The plug-in's version after an update. */
  version?: string | null;
  /** A failure code such as "claude_cli_unavailable". */
  error?: string | null;
  reload_required?: boolean;
}

/** Codex: enable, status and disable answer alike. */
export interface CodexHudResult {
  ok?: boolean;
  status?: string;
  /** Codex must be told to trust the installed hooks. */
  trust_required?: boolean;
  trust_message?: string | null;
  codex_cli_available?: boolean;
  codex_cli_supported?: boolean;
}

export interface ManagedCliStatus {
  ok?: boolean;
  /** "failed", "unavailable" or another. */
  status?: string;
  available?: boolean;
  installed?: boolean;
  restart_required?: boolean;
}

/** Where an agent's plug-in (or hooks) went and the hooks it defines. */
export interface AgentPluginDetail {
  plugin_dir: string | null;
  /** JSON text whose "hooks" object lists the installed hooks. */
  hook_definition: string | null;
}

// The readers of these results take each member by its value (a status they
// do not know, a flag that is not true); a result must be an object.
const get = <T extends object>(path: string) => apiRequest(engineUrl(path), { reply: objectReply<T>() });
const post = <T extends object>(path: string) => apiRequest(engineUrl(path), { method: "POST", reply: objectReply<T>() });

export const getClaudeHudStatus = () => get<ClaudeHudResult>("/api/claude-hud/status");
export const enableClaudeHud = () => post<ClaudeHudResult>("/api/claude-hud/enable");
export const disableClaudeHud = () => post<ClaudeHudResult>("/api/claude-hud/disable");

export const getCodexHudStatus = () => get<CodexHudResult>("/api/codex-hud/status");
export const enableCodexHud = () => post<CodexHudResult>("/api/codex-hud/enable");
export const disableCodexHud = () => post<CodexHudResult>("/api/codex-hud/disable");

export const getManagedCliStatus = () => get<ManagedCliStatus>("/api/managed-cli/status");
/** Puts the console relay's command on the user's PATH. */
export const installManagedCli = () => post<ManagedCliStatus>("/api/managed-cli/install");
export const uninstallManagedCli = () => post<ManagedCliStatus>("/api/managed-cli/uninstall");

/** The engine offers a practice question in the HUD. */
export const askAgentSpeakTestQuestion = () => apiRequest<{ ok?: boolean }>(engineUrl("/api/setup/agent-speak/question"), { method: "POST" });

/** The engine delivers agent replies with these modes until the set-up is torn down. */
export function previewAgentSpeakDelivery(modes: { show_summary_text: boolean; agent_speech_enabled: boolean }): Promise<{ ok?: boolean }> {
  return apiRequest(engineUrl("/api/setup/agent-speak/delivery-preview"), { method: "POST", ...jsonBody(modes) });
}

/** Ends the test preview and the practice question. */
export const teardownAgentSpeakSetup = () => apiRequest<unknown>(engineUrl("/api/setup/agent-speak/teardown"), { method: "POST" });

export const getAgentSpeakPluginDetail = () => get<AgentPluginDetail>("/api/setup/agent-speak/plugin-detail");
export const getCodexPluginDetail = () => get<AgentPluginDetail>("/api/setup/agent-speak/codex-plugin-detail");
