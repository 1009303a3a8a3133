import { describe, expect, it } from "vitest";
import {
  agentConnectionState,
  agentSpeakRowState,
  managedCliStatusLine,
  providerInPlace,
  providerMark,
  providerRowStatus,
  resolveSpeechEngine,
  shortcutConflictMessage,
  viewShortcutProblem,
  type Provider,
  type ProviderRowInput,
} from "./model";

const none = { codex: false, claude: false };

describe("agentConnectionState", () => {
  it.each([
    ["nothing connected, nothing pending", none, none, { codex: null, claude: null }, "off"],
    ["Claude Code connected", { codex: false, claude: true }, none, { codex: null, claude: null }, "ready"],
    ["a connected agent wins over a failure of the other", { codex: true, claude: false }, none, { codex: null, claude: { status: "failed" } }, "ready"],
    ["an action under way", none, { codex: true, claude: false }, { codex: null, claude: null }, "attention"],
    ["a failed connect", none, none, { codex: { ok: false, status: "failed" }, claude: null }, "attention"],
    ["a plug-in installed but not connected", none, none, { codex: null, claude: { ok: true, status: "current" } }, "attention"],
    ["an ok answer that installed nothing", none, none, { codex: { ok: true, status: "not_installed" }, claude: null }, "off"],
  ] as const)("%s: %s", (_name, connected, pending, results, state) => {
    expect(agentConnectionState({ connected, pending, results })).toBe(state);
  });
});

describe("agentSpeakRowState", () => {
  it.each([
    ["no agent enabled", {}, true, null, "off"],
    ["no agent enabled, even with the socket down", { claude_hud_enabled: false }, false, null, "off"],
    ["an agent enabled, socket down", { codex_hud_enabled: true }, false, null, "attention"],
    ["an agent enabled, a voice downloading", { claude_hud_enabled: true }, true, { current_download: "kokoro" }, "attention"],
    ["an agent enabled, all well", { claude_hud_enabled: true }, true, { current_download: null }, "ready"],
    ["an agent enabled before the status arrived", { codex_hud_enabled: true }, true, null, "ready"],
  ] as const)("%s", (_name, config, connected, status, state) => {
    expect(agentSpeakRowState(config, connected, status)).toBe(state);
  });
});

describe("shortcutConflictMessage and the view shortcut's checks", () => {
  const config = {
    primary_shortcut: "ctrl+win",
    push_to_talk_shortcut: "ctrl+space",
    toggle_shortcut: "",
    pin_toggle_shortcut: "Ctrl + Shift + P",
    profile_hotkeys: { writing: "alt+1" },
  };
  it.each([
    ["the Pin shortcut, written otherwise", "ctrl+shift+p", "This shortcut is already used by Pin window."],
    ["Enter", "enter", "This shortcut is already used by Enter."],
    ["Escape", "Esc", "This shortcut is already used by Escape."],
    ["the primary shortcut, Cmd for Win", "Ctrl+Cmd", "This shortcut is already used by the primary shortcut."],
    ["a profile's shortcut", "alt+1", "This shortcut is already used by a profile shortcut."],
    ["a reserved combination warns before any conflict", "win+l", "Windows locks the screen on Win+L and the system blocks apps from intercepting it."],
    ["a free shortcut", "ctrl+alt+`", null],
    ["an empty shortcut against an empty Toggle", "", null],
  ])("%s", (_name, shortcut, problem) => {
    expect(viewShortcutProblem(shortcut, config)).toBe(problem);
  });

  it("takes the first entry that matches, and never an empty one", () => {
    const entries = [
      { shortcut: "", action: "Nothing" },
      { shortcut: "f8", action: "First" },
      { shortcut: "F8", action: "Second" },
    ];
    expect(shortcutConflictMessage("f8", entries)).toBe("This shortcut is already used by First.");
    expect(shortcutConflictMessage("", entries)).toBeNull();
  });
});

describe("agent rows", () => {
  const row = (p: Partial<ProviderRowInput>): ProviderRowInput => ({ result: null, pending: false, connected: false, verified: false, enabled: false, ...p });
  it.each([
    ["codex", { pending: true, result: { ok: false, status: "failed" } }, "Connecting to Codex...", "attention"],
    ["codex", { enabled: true, result: { ok: true, status: "installed", trust_required: true } }, "Vadov Ivivu is on. Open Codex and run /hooks to trust Talvenquirrel. Connection updates automatically.", "attention"],
    ["codex", { result: { ok: true, status: "installed", trust_required: true, trust_message: "Type /hooks." } }, "Installed. Type /hooks. Then click Connect.", "attention"],
    ["codex", { result: { ok: false, status: "failed", codex_cli_available: false } }, "Could not connect. Install Codex, then try again.", "error"],
    ["codex", { result: { ok: false, status: "failed", codex_cli_available: true, codex_cli_supported: false } }, "Could not connect. Update Codex, then try again.", "error"],
    ["codex", { result: { ok: false, status: "installed" } }, "Could not connect. Check Codex's plugin settings, then try again.", "error"],
    ["codex", { connected: true, enabled: true, result: { ok: true, status: "current" } }, "", "normal"],
    ["codex", {}, "Connect Codex so it can talk to you.", "normal"],
    ["claude", { pending: true }, "Connecting to Claude Code...", "attention"],
    ["claude", { verified: true, result: { ok: false, status: "failed" } }, "", "normal"],
    ["claude", { result: { ok: true, status: "installed" } }, "Installed. Run /reload-plugins in Claude Code to finish.", "attention"],
    ["claude", { result: { ok: true, status: "updated", version: "1.5.0" } }, "Updated to v1.5.0. Run /reload-plugins to finish.", "attention"],
    ["claude", { result: { ok: true, status: "updated" } }, "Updated to vunknown. Run /reload-plugins to finish.", "attention"],
    ["claude", { result: { ok: false, status: "failed", error: "claude_cli_unavailable" } }, "Could not connect. Install Claude Code, then try again.", "error"],
    ["claude", { result: { ok: false, status: "failed", error: "plugin_list_invalid_json" } }, "Could not connect. Open Claude Code once, then try again.", "error"],
    ["claude", { result: { ok: false, status: "failed", error: "plugin_update_failed" } }, "Could not connect. Check Claude Code's plugin settings, then try again.", "error"],
    ["claude", { result: { ok: false, status: "failed", error: "request_failed" } }, "Could not connect. Make sure Claude Code is available, then try again.", "error"],
    ["claude", { result: { ok: true, status: "current" } }, "", "normal"],
    ["claude", { result: { ok: true, status: "not_installed" } }, "Connect Claude Code so it can talk to you.", "normal"],
  ] as const)("%s %j: %s", (provider, input, text, tone) => {
    expect(providerRowStatus(provider as Provider, row(input as Partial<ProviderRowInput>))).toEqual({ text, tone });
  });

  it("marks, and which buttons stand", () => {
    const trust = row({ enabled: true, result: { ok: true, status: "installed", trust_required: true } });
    expect(providerMark("codex", trust)).toBe("trust");
    expect(providerInPlace("codex", trust)).toBe(true);
    expect(providerMark("codex", row({ result: { trust_required: true } }))).toBeNull();
    expect(providerMark("claude", row({ connected: true }))).toBe("connected");
    expect(providerInPlace("claude", row({ result: { status: "updated" } }))).toBe(true);
    expect(providerInPlace("claude", row({ enabled: true, result: { status: "not_installed" } }))).toBe(false);
  });
});

describe("the command-line row", () => {
  const both = { codex: true, claude: true };
  it.each([
    [{ installed: true }, true, both, "Uninstalling the Talvenquirrel CLI...", "attention"],
    [null, true, none, "Installing the Talvenquirrel CLI...", "attention"],
    [{ ok: false, status: "failed", installed: true }, false, none, "Could not update your PATH. Try again.", "error"],
    [{ ok: false, status: "unavailable" }, false, none, "The CLI is not available in this build.", "error"],
    [{ status: "ok", installed: true, restart_required: true }, false, both, "Installed. Open a new terminal, then run talvenquirrel codex or talvenquirrel claude to start a managed session.", "normal"],
    [{ status: "ok", installed: true }, false, { codex: true, claude: false }, "Installed. Run talvenquirrel codex to start a managed session.", "normal"],
    [{ status: "ok", installed: true }, false, { codex: false, claude: true }, "Installed. Run talvenquirrel claude to start a managed session.", "normal"],
    [{ status: "ok", installed: true }, false, none, "Installed. Connect a coding agent to start a managed session.", "normal"],
    [{ status: "ok", installed: false }, false, both, "Install to reply anytime to sessions started from your terminal.", "normal"],
  ] as const)("%j busy=%s: %s", (status, busy, connected, text, tone) => {
    expect(managedCliStatusLine(status, busy, connected)).toEqual({ text, tone });
  });
});

describe("small rules", () => {
  it.each([
    [{ resolved_engine: "kokoro", preferred_engine: "supertonic" }, "kokoro"],
    [{ resolved_engine: null, preferred_engine: "kokoro" }, "kokoro"],
    [{ resolved_engine: "piper" }, "supertonic"],
    [null, "supertonic"],
  ] as const)("resolves %j to %s", (status, engine) => {
    expect(resolveSpeechEngine(status)).toBe(engine);
  });
});
