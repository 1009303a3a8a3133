// Cleanup profiles and the rules that route dictation to them, decided
// without a DOM: reading the profiles and maps from the settings, the rules a
// profile shows, who owns an app or a site, website domains, and the one
// patch each change of the profiles makes.
//
// Process names, domains and profile ids come from outside: the maps are
// read with own-property checks only and built afresh (never by assigning
// an outside key on a plain object), so a name like "__proto__" or
// "constructor" is an ordinary key.
import type { AppRecord, EngineConfig } from "../../../../../foundation/api";

export const BUILTIN_PROFILE_IDS: readonly string[] = Object.freeze(["chat", "code", "email"]);
export const FALLBACK_DEFAULT_PROFILE_ID = "chat";
export const NEW_PROFILE_NAME = "New profile";
/** A row shows at most this many rule icons. */
export const MAX_ROW_RULE_ICONS = 3;

export type InputStyle = "clipboard" | "keystroke";
export type TrainedMode = "chat" | "code" | "email";

export interface ProfileRecord {
  id: string;
  name: string;
  prompt: string;
  builtin: boolean;
  icon?: string;
  input_style?: InputStyle;
  mode?: TrainedMode;
  signature?: string;
  /** Members the window does not know are kept as they are. */
  [member: string]: unknown;
}

/** An app as the engine describes it; `installed` comes with resolved apps only. */
export interface AppInfo extends AppRecord {
  installed?: boolean;
}

export interface ProfileRule {
  kind: "app" | "site";
  /** Lower-case process name, or domain. */
  key: string;
  label: string;
  icon: string | null;
  path: string | null;
}

export interface ProfileDraft {
  id: string;
  name: string;
  prompt: string;
  hotkey: string;
  rules: ProfileRule[];
  icon?: string;
  inputStyle?: InputStyle;
  mode?: TrainedMode;
  makeDefault?: boolean;
}

export const isBuiltinProfile = (id: string): boolean => BUILTIN_PROFILE_IDS.includes(id);

/** The profiles of the settings, in display order; entries without an id are left out. */
export function readProfiles(config: EngineConfig): ProfileRecord[] {
  const list = config.profiles;
  if (!Array.isArray(list)) return [];
  return list.filter(
    (p): p is ProfileRecord => typeof p === "object" && p !== null && typeof (p as ProfileRecord).id === "string" && (p as ProfileRecord).id !== "",
  ).map((p) => ({ ...p, name: typeof p.name === "string" ? p.name : "", prompt: typeof p.prompt === "string" ? p.prompt : "" }));
}

/** A map of the settings (text to text) as a Map; members that are not text are left out. */
export function readMap(config: EngineConfig, key: string): Map<string, string> {
  const value = config[key];
  const out = new Map<string, string>();
  if (typeof value !== "object" || value === null || Array.isArray(value)) return out;
  for (const [k, v] of Object.entries(value)) if (typeof v === "string") out.set(k, v);
  return out;
}

const toObject = (map: Map<string, string>): Record<string, string> => Object.fromEntries(map);

export function defaultProfileId(config: EngineConfig): string {
  return typeof config.default_profile_id === "string" ? config.default_profile_id : "";
}

/** The input style that applies without a profile's own. */
export function globalInputStyle(config: EngineConfig): InputStyle {
  if (config.input_style_user_set === true) return config.input_style === "keystroke" ? "keystroke" : "clipboard";
  return config.screen_reader_detected === true ? "keystroke" : "clipboard";
}

/** A random UUID that is no profile's id and none of the built-in ids. */
export function newProfileId(existing: Iterable<string>, random: () => string = randomUuid): string {
  const taken = new Set([...existing, ...BUILTIN_PROFILE_IDS]);
  let id = random();
  while (taken.has(id)) id = random();
  return id;
}

function randomUuid(): string {
  if (typeof crypto.randomUUID === "function") return crypto.randomUUID();
  // without a secure context: version 4 from random bytes
  const b = crypto.getRandomValues(new Uint8Array(16));
  b[6] = (b[6]! & 0x0f) | 0x40;
  b[8] = (b[8]! & 0x3f) | 0x80;
  const h = [...b].map((x) => x.toString(16).padStart(2, "0")).join("");
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

/**
 * A website's domain from what was typed or pasted: the bare lower-case
 * host without scheme, path, query, fragment, port and a leading "www.";
 * null for an empty text, one with white space inside, or a host without a dot.
 */
export function normalizeSiteDomain(text: string): string | null {
  let s = text.trim().toLowerCase();
  if (s === "" || /\s/.test(s)) return null;
  s = s.replace(/^[a-z]+:\/\//, "");
  for (const stop of ["/", "?", "#", ":"]) {
    const at = s.indexOf(stop);
    if (at >= 0) s = s.slice(0, at);
  }
  if (s.startsWith("www.")) s = s.slice(4);
  return s.includes(".") ? s : null;
}

/** The key a site rule is kept under. */
export const siteKey = (key: string): string => normalizeSiteDomain(key) ?? key.toLowerCase();

// ---- the rules of a profile ----

/** The rules a profile's row and editor show: its installed apps, then its sites. */
export function profileRules(
  profileId: string,
  config: EngineConfig,
  resolvedApps: ReadonlyMap<string, AppInfo>,
  siteIcons: ReadonlyMap<string, string>,
): ProfileRule[] {
  const rules: ProfileRule[] = [];
  for (const [name, owner] of readMap(config, "power_mode_map")) {
    if (owner !== profileId) continue;
    const app = resolvedApps.get(name.toLowerCase());
    if (app?.installed !== true) continue;
    rules.push({ kind: "app", key: name.toLowerCase(), label: app.display_name || app.process_name || name, icon: app.icon ?? null, path: app.path ?? null });
  }
  for (const [domain, owner] of readMap(config, "site_map")) {
    if (owner !== profileId) continue;
    rules.push({ kind: "site", key: domain, label: domain, icon: siteIcons.get(domain.toLowerCase()) ?? null, path: null });
  }
  return rules;
}

/**
 * The profile that has an app or a site now, when it is not the target: its
 * id and name. A rule of a profile that no longer exists has no owner.
 */
export function ruleOwner(
  kind: "app" | "site",
  key: string,
  targetId: string,
  config: EngineConfig,
): { id: string; name: string } | null {
  const map = readMap(config, kind === "app" ? "power_mode_map" : "site_map");
  const owner = map.get(key.toLowerCase()) ?? map.get(key);
  if (owner === undefined || owner === targetId) return null;
  const profile = readProfiles(config).find((p) => p.id === owner);
  return profile ? { id: owner, name: profile.name } : null;
}

// ---- patches ----

/** The maps after routing the rules to a profile (a rule of another profile moves to it). */
function routed(config: EngineConfig, profileId: string, rules: readonly Pick<ProfileRule, "kind" | "key" | "path">[]): EngineConfig {
  const apps = readMap(config, "power_mode_map");
  const paths = readMap(config, "power_mode_paths");
  const sites = readMap(config, "site_map");
  let appsChanged = false;
  let pathsChanged = false;
  let sitesChanged = false;
  for (const rule of rules) {
    if (rule.kind === "app") {
      const key = rule.key.toLowerCase();
      apps.set(key, profileId);
      appsChanged = true;
      if (rule.path) {
        paths.set(key, rule.path);
        pathsChanged = true;
      }
    } else {
      sites.set(siteKey(rule.key), profileId);
      sitesChanged = true;
    }
  }
  const patch: EngineConfig = {};
  if (appsChanged) patch.power_mode_map = toObject(apps);
  if (pathsChanged) patch.power_mode_paths = toObject(paths);
  if (sitesChanged) patch.site_map = toObject(sites);
  return patch;
}

/** "Create": the new profile with its rules, hotkey and default flag, in one patch. */
export function createProfilePatch(draft: ProfileDraft, config: EngineConfig): EngineConfig {
  const profile: ProfileRecord = { id: draft.id, name: draft.name.trim() || NEW_PROFILE_NAME, prompt: draft.prompt, builtin: false };
  if (draft.icon) profile.icon = draft.icon;
  if (draft.inputStyle) profile.input_style = draft.inputStyle;
  if (draft.mode) profile.mode = draft.mode;
  const patch: EngineConfig = { profiles: [...readProfiles(config), profile], ...routed(config, draft.id, draft.rules) };
  if (draft.hotkey.trim() !== "") {
    const hotkeys = readMap(config, "profile_hotkeys");
    hotkeys.set(draft.id, draft.hotkey);
    patch.profile_hotkeys = toObject(hotkeys);
  }
  if (draft.makeDefault) patch.default_profile_id = draft.id;
  return patch;
}

/** Staged rules added to an existing profile. */
export function addRulesPatch(profileId: string, rules: readonly Pick<ProfileRule, "kind" | "key" | "path">[], config: EngineConfig): EngineConfig {
  return routed(config, profileId, rules);
}

/** A rule chip removed: the map entry goes, a kept path stays. */
export function removeRulePatch(rule: Pick<ProfileRule, "kind" | "key">, config: EngineConfig): EngineConfig {
  const mapKey = rule.kind === "app" ? "power_mode_map" : "site_map";
  const map = readMap(config, mapKey);
  // the entry shown, whatever the case it was kept in
  for (const k of [...map.keys()]) if (k.toLowerCase() === rule.key.toLowerCase()) map.delete(k);
  return { [mapKey]: toObject(map) };
}

/** A custom profile deleted, with its rules and hotkey; the default falls back to "chat". */
export function deleteProfilePatch(profileId: string, config: EngineConfig): EngineConfig {
  const without = (key: string) => {
    const map = readMap(config, key);
    for (const [k, v] of [...map]) if (v === profileId) map.delete(k);
    return toObject(map);
  };
  const hotkeys = readMap(config, "profile_hotkeys");
  hotkeys.delete(profileId);
  const patch: EngineConfig = {
    profiles: readProfiles(config).filter((p) => p.id !== profileId),
    power_mode_map: without("power_mode_map"),
    site_map: without("site_map"),
    profile_hotkeys: toObject(hotkeys),
  };
  if (defaultProfileId(config) === profileId) patch.default_profile_id = FALLBACK_DEFAULT_PROFILE_ID;
  return patch;
}

/** One profile changed: members set, or removed when given as undefined. */
export function updateProfilePatch(profileId: string, change: Partial<Omit<ProfileRecord, "id">>, config: EngineConfig): EngineConfig {
  return {
    profiles: readProfiles(config).map((p) => {
      if (p.id !== profileId) return p;
      const next: ProfileRecord = { ...p };
      for (const [k, v] of Object.entries(change)) {
        if (v === undefined) delete next[k];
        else next[k] = v;
      }
      return next;
    }),
  };
}

/** A profile's hotkey set, or its entry removed when blank. */
export function hotkeyPatch(profileId: string, keys: string, config: EngineConfig): EngineConfig {
  const hotkeys = readMap(config, "profile_hotkeys");
  if (keys.trim() === "") hotkeys.delete(profileId);
  else hotkeys.set(profileId, keys);
  return { profile_hotkeys: toObject(hotkeys) };
}

// ---- the draft and the add dialog ----

/** Staged rules joining a draft's rules (one per kind and key), labelled from what the tab knows of them. */
export function draftWithRules(
  rules: readonly ProfileRule[],
  staged: readonly Pick<ProfileRule, "kind" | "key" | "path">[],
  resolvedApps: ReadonlyMap<string, AppInfo>,
  runningApps: readonly AppInfo[],
): ProfileRule[] {
  const out = [...rules];
  for (const s of staged) {
    let rule: ProfileRule;
    if (s.kind === "app") {
      const key = s.key.toLowerCase();
      const app = resolvedApps.get(key) ?? runningApps.find((a) => a.process_name.toLowerCase() === key);
      rule = { kind: "app", key, label: app ? app.display_name || app.process_name : key, icon: app?.icon ?? null, path: s.path ?? null };
    } else {
      rule = { kind: "site", key: siteKey(s.key), label: s.key, icon: null, path: null };
    }
    const at = out.findIndex((r) => r.kind === rule.kind && r.key === rule.key);
    if (at >= 0) out[at] = rule;
    else out.push(rule);
  }
  return out;
}

/** The apps the add dialog offers: running ones first, then installed ones, once each, without those excluded. */
export function pickerApps(running: readonly AppInfo[], installed: readonly AppInfo[], excluded: ReadonlySet<string>): AppInfo[] {
  const seen = new Set<string>();
  const out: AppInfo[] = [];
  for (const app of [...running, ...installed]) {
    if (typeof app?.process_name !== "string") continue;
    const key = app.process_name.toLowerCase();
    if (seen.has(key)) continue;
    seen.add(key);
    if (!excluded.has(key)) out.push(app);
  }
  return out;
}

/** The apps that match a search: the trimmed, lower-cased query in the display name or the process name. */
export function filterApps(apps: readonly AppInfo[], query: string): AppInfo[] {
  const q = query.trim().toLowerCase();
  if (q === "") return [...apps];
  return apps.filter((a) => (a.display_name ?? "").toLowerCase().includes(q) || a.process_name.toLowerCase().includes(q));
}

export function addButtonLabel(count: number): string {
  if (count === 0) return "Add";
  return count === 1 ? "Add rule" : `Add ${count} rules`;
}
