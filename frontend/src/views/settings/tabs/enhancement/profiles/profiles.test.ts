// Profiles and their rules without a DOM: website domains, who owns a rule,
// the patches of creating, deleting and changing profiles, the rules a row
// shows, the icon grid's keys, the cleanup section and the tester's gate.
import { describe, expect, it } from "vitest";
import { iconChoiceAfterKey, iconChoiceLabel } from "./ProfileIcons";
import {
  addButtonLabel,
  addRulesPatch,
  createProfilePatch,
  deleteProfilePatch,
  draftWithRules,
  globalInputStyle,
  newProfileId,
  normalizeSiteDomain,
  pickerApps,
  profileRules,
  removeRulePatch,
  ruleOwner,
  updateProfilePatch,
  type AppInfo,
} from "./profiles-model";
import { cleanupSection, testerGate, trainedModes } from "./prompt-model";

const app = (process_name: string, extra: Partial<AppInfo> = {}): AppInfo => ({ process_name, display_name: process_name, icon: null, path: null, ...extra });

const profiles = [
  { id: "chat", name: "Chat", prompt: "", builtin: true },
  { id: "code", name: "Code", prompt: "", builtin: true },
  { id: "email", name: "Email", prompt: "", builtin: true },
  { id: "a", name: "Writing", prompt: "Be brief.", builtin: false, icon: "pen" },
];

describe("normalizeSiteDomain", () => {
  it.each([
    ["https://WWW.Docs.Example.com:8443/path/x?q=1#top", "docs.example.com"],
    ["  github.com  ", "github.com"],
    ["mail.google.com", "mail.google.com"],
    ["www.google.com/", "google.com"],
    ["example.org?x", "example.org"],
    ["example.org#frag", "example.org"],
    ["HTTP://Example.ORG", "example.org"],
    ["localhost", null],
    ["https://intranet:8080/x", null],
    ["docs example.com", null],
    ["", null],
    ["   ", null],
  ])("%j -> %j", (text, domain) => {
    expect(normalizeSiteDomain(text)).toBe(domain);
  });
});

describe("who owns a rule", () => {
  const config = {
    profiles,
    // as the engine's JSON carries it: "__proto__" is an ordinary member there
    power_mode_map: JSON.parse('{"slack.exe": "a", "Code.exe": "code", "gone.exe": "deleted-profile", "__proto__": "a"}'),
    site_map: { "github.com": "code" },
  };
  it.each([
    ["an app of another profile", "app", "slack.exe", "b", { id: "a", name: "Writing" }],
    ["an app kept under the name as given", "app", "Code.exe", "b", { id: "code", name: "Code" }],
    ["an app of the target itself", "app", "slack.exe", "a", null],
    ["an app of a profile that no longer exists", "app", "gone.exe", "b", null],
    ["an app nobody has", "app", "notepad.exe", "b", null],
    ["a name an object inherits", "app", "constructor", "b", null],
    ["an app named like the prototype", "app", "__proto__", "b", { id: "a", name: "Writing" }],
    ["a site of another profile", "site", "github.com", "a", { id: "code", name: "Code" }],
    ["a site nobody has", "site", "example.org", "a", null],
  ])("%s", (_what, kind, key, target, owner) => {
    expect(ruleOwner(kind as "app" | "site", key, target, config)).toEqual(owner);
  });
});

describe("profile patches", () => {
  const config = {
    profiles,
    default_profile_id: "a",
    power_mode_map: { "slack.exe": "a", "outlook.exe": "email" },
    power_mode_paths: { "slack.exe": "C:\\Slack\\slack.exe" },
    site_map: { "github.com": "a", "docs.example.com": "code" },
    profile_hotkeys: { a: "ctrl+alt+w", code: "ctrl+alt+c" },
  };

  it("creates a profile with its rules (one it takes over from another), hotkey and default flag in one patch", () => {
    const patch = createProfilePatch(
      {
        id: "new-1",
        name: "  Docs  ",
        prompt: "Formal.",
        hotkey: "ctrl+alt+d",
        icon: "book",
        makeDefault: true,
        rules: [
          { kind: "app", key: "Code.EXE", label: "VS Code", icon: null, path: "C:\\Code\\code.exe" },
          { kind: "app", key: "slack.exe", label: "Slack", icon: null, path: null },
          { kind: "site", key: "https://www.Docs.Example.com/x", label: "docs", icon: null, path: null },
        ],
      },
      config,
    );
    expect(patch).toEqual({
      profiles: [...profiles, { id: "new-1", name: "Docs", prompt: "Formal.", builtin: false, icon: "book" }],
      power_mode_map: { "slack.exe": "new-1", "outlook.exe": "email", "code.exe": "new-1" },
      power_mode_paths: { "slack.exe": "C:\\Slack\\slack.exe", "code.exe": "C:\\Code\\code.exe" },
      site_map: { "github.com": "a", "docs.example.com": "new-1" },
      profile_hotkeys: { a: "ctrl+alt+w", code: "ctrl+alt+c", "new-1": "ctrl+alt+d" },
      default_profile_id: "new-1",
    });
  });

  it("names a profile created without a name, and leaves out what was not set", () => {
    const patch = createProfilePatch({ id: "n", name: "   ", prompt: "", hotkey: " ", rules: [] }, { profiles });
    expect(patch).toEqual({ profiles: [...profiles, { id: "n", name: "New profile", prompt: "", builtin: false }] });
  });

  it("deletes a custom default profile with its rules and hotkey; the default falls back to chat, paths stay", () => {
    expect(deleteProfilePatch("a", config)).toEqual({
      profiles: profiles.slice(0, 3),
      power_mode_map: { "outlook.exe": "email" },
      site_map: { "docs.example.com": "code" },
      profile_hotkeys: { code: "ctrl+alt+c" },
      default_profile_id: "chat",
    });
    expect(deleteProfilePatch("code", { ...config, profiles: [...profiles, { id: "code2", name: "C2" }] })).not.toHaveProperty("default_profile_id");
  });

  it("removes a rule's map entry and keeps its path; adds rules to an existing profile, moving them", () => {
    expect(removeRulePatch({ kind: "app", key: "slack.exe" }, config)).toEqual({ power_mode_map: { "outlook.exe": "email" } });
    expect(removeRulePatch({ kind: "site", key: "GitHub.com" }, config)).toEqual({ site_map: { "docs.example.com": "code" } });
    expect(addRulesPatch("code", [{ kind: "app", key: "Slack.exe", path: null }, { kind: "site", key: "github.com", path: null }], config)).toEqual({
      power_mode_map: { "slack.exe": "code", "outlook.exe": "email" },
      site_map: { "github.com": "code", "docs.example.com": "code" },
    });
  });

  it("keeps an app named like the prototype as an ordinary entry of the map it sends", () => {
    const patch = addRulesPatch("a", [{ kind: "app", key: "__proto__", path: "C:\\x.exe" }], {});
    expect(JSON.stringify(patch)).toBe('{"power_mode_map":{"__proto__":"a"},"power_mode_paths":{"__proto__":"C:\\\\x.exe"}}');
    expect(Object.getPrototypeOf(patch.power_mode_map)).toBe(Object.prototype);
  });

  it("changes one profile's members, removing those set to nothing", () => {
    const { profiles: next } = updateProfilePatch("a", { icon: undefined, input_style: "keystroke", name: "Notes" }, config) as { profiles: unknown[] };
    expect(next[3]).toEqual({ id: "a", name: "Notes", prompt: "Be brief.", builtin: false, input_style: "keystroke" });
    expect(next.slice(0, 3)).toEqual(profiles.slice(0, 3));
  });

  it("draws a new id until it is free and none of the built-in ids", () => {
    const draws = ["chat", "a", "fresh"];
    expect(newProfileId(["a"], () => draws.shift()!)).toBe("fresh");
  });
});

describe("the rules a profile shows", () => {
  const config = {
    profiles,
    power_mode_map: { "slack.exe": "a", "gone.exe": "a", "code.exe": "code" },
    site_map: { "github.com": "a" },
  };
  it("shows its installed apps first, then its sites; a mapped app not found installed is not shown", () => {
    const resolved = new Map([
      ["slack.exe", app("slack.exe", { display_name: "Slack", icon: "data:slack", installed: true })],
      ["gone.exe", app("gone.exe", { installed: false })],
    ]);
    expect(profileRules("a", config, resolved, new Map([["github.com", "data:gh"]]))).toEqual([
      { kind: "app", key: "slack.exe", label: "Slack", icon: "data:slack", path: null },
      { kind: "site", key: "github.com", label: "github.com", icon: "data:gh", path: null },
    ]);
  });
});

describe("the add dialog", () => {
  it("offers running apps, then installed ones, once each, without those routed already or staged", () => {
    const offered = pickerApps([app("Code.exe"), app("slack.exe")], [app("code.exe", { display_name: "Other" }), app("notepad.exe"), app("outlook.exe")], new Set(["outlook.exe", "slack.exe"]));
    expect(offered.map((a) => a.process_name)).toEqual(["Code.exe", "notepad.exe"]);
  });

  it("labels staged rules joining a draft from what is known, replacing one of the same kind and key", () => {
    const rules = draftWithRules(
      [{ kind: "site", key: "github.com", label: "old", icon: null, path: null }],
      [
        { kind: "app", key: "Slack.exe", path: null },
        { kind: "app", key: "tool.exe", path: "C:\\tool.exe" },
        { kind: "site", key: "github.com", path: null },
      ],
      new Map(),
      [app("slack.exe", { display_name: "Slack", icon: "data:s" })],
    );
    expect(rules).toEqual([
      { kind: "site", key: "github.com", label: "github.com", icon: null, path: null },
      { kind: "app", key: "slack.exe", label: "Slack", icon: "data:s", path: null },
      { kind: "app", key: "tool.exe", label: "tool.exe", icon: null, path: "C:\\tool.exe" },
    ]);
  });

  it.each([
    [0, "Add"],
    [1, "Add rule"],
    [3, "Add 3 rules"],
  ])("names its button for %s staged rules", (n, label) => {
    expect(addButtonLabel(n)).toBe(label);
  });
});

describe("the icon picker's grid", () => {
  it.each([
    [12, "ArrowDown", 14],
    [3, "ArrowDown", 8],
    [2, "ArrowUp", 0],
    [0, "ArrowLeft", 0],
    [14, "ArrowRight", 14],
    [7, "Home", 0],
    [7, "End", 14],
    [7, "a", null],
  ])("from choice %s, %s goes to %s", (from, key, to) => {
    expect(iconChoiceAfterKey(from, key)).toBe(to);
  });

  it("names the letter choice by the name's initial", () => {
    expect(iconChoiceLabel(null, "  writing")).toBe("First letter, W");
    expect(iconChoiceLabel(null, " ")).toBe("First letter, no name yet");
    expect(iconChoiceLabel("pen", "x")).toBe("Pen");
  });
});

describe("settings read by the editor", () => {
  it.each([
    [{ input_style_user_set: true, input_style: "keystroke" }, "keystroke"],
    [{ input_style_user_set: true, input_style: "clipboard", screen_reader_detected: true }, "clipboard"],
    [{ input_style_user_set: false, input_style: "clipboard", screen_reader_detected: true }, "keystroke"],
    [{}, "clipboard"],
  ])("global input style of %j is %s", (config, style) => {
    expect(globalInputStyle(config)).toBe(style);
  });
});

describe("the cleanup section", () => {
  const chatCode = trainedModes({ id: "quirrel-1", label: "", disk_mb: 0, ram_mb: 0, trained_modes: ["code", "chat"] });
  it.each([
    ["fixed model, built-in email it was not trained for", { id: "email", name: "Email" }, true, true, chatCode, { kind: "mode-unsupported", mode: "email", text: "This model doesn't support Email. Choose a compatible model for this profile." }],
    ["fixed model, built-in code", { id: "code", name: "Code" }, true, true, chatCode, { kind: "mode-fixed", mode: "code", text: "This model always cleans with the Code style." }],
    ["fixed model, custom profile in a mode it lacks", { id: "a", name: "W", mode: "email" }, false, true, chatCode, { kind: "mode-choice", modes: ["chat", "code"], value: "chat" }],
    ["fixed model, custom profile in its mode", { id: "a", name: "W", mode: "code" }, false, true, chatCode, { kind: "mode-choice", modes: ["chat", "code"], value: "code" }],
    ["general model, built-in", { id: "chat", name: "Chat" }, true, false, chatCode, { kind: "prompt-builtin", text: "This profile uses Talvenquirrel's built-in Chat cleanup style." }],
    ["general model, custom", { id: "a", name: "W" }, false, false, chatCode, { kind: "prompt-custom" }],
  ])("%s", (_what, profile, builtin, fixed, modes, section) => {
    expect(cleanupSection(profile, builtin, fixed, modes)).toEqual(section);
  });

  it("takes chat and code for a model that names no trained modes", () => {
    expect(trainedModes(undefined)).toEqual(["chat", "code"]);
  });
});

describe("the prompt tester's gate", () => {
  const on = { enhancement_enabled: true };
  it.each([
    ["cleanup off", { config: {}, allowed: true, effective: "gemini", statusKind: "connected", cardState: "connected" }, "disabled"],
    ["no consent", { config: on, allowed: false, effective: "gemini", statusKind: "idle", cardState: "connected" }, "consent"],
    ["local, ready", { config: on, allowed: true, effective: "local", statusKind: "local-ready", cardState: "connected" }, "ready"],
    ["local, still loading", { config: on, allowed: true, effective: "local", statusKind: "local-loading", cardState: "connected" }, "warming"],
    ["ollama loading", { config: on, allowed: true, effective: "ollama", statusKind: "ollama-loading", cardState: "connected" }, "warming"],
    ["cloud, connected", { config: on, allowed: true, effective: "openai", statusKind: "connected", cardState: "connected" }, "ready"],
    ["cloud, failed", { config: on, allowed: true, effective: "openai", statusKind: "error", cardState: "failed" }, "disconnected"],
  ])("%s", (_what, input, gate) => {
    expect(testerGate(input as Parameters<typeof testerGate>[0])).toBe(gate);
  });
});
