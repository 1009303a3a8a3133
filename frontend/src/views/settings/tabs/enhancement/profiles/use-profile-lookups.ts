// What the profiles section asks the engine about their rules: the apps the
// app rules name (resolved whenever the set of mapped names changes), the
// icons of the sites, the running and installed apps the add dialog offers,
// and the manual profile switch the engine announces.
import { useEffect, useRef, useState } from "react";
import { getInstalledApps, getRunningApps, getSiteIcons, resolveApps, type EngineConfig } from "../../../../../foundation/api";
import type { SubscribeMessages } from "../../../../../foundation/socket";
import { readMap, type AppInfo } from "./profiles-model";

/** The keys of a map, lower-cased, sorted and joined: one text per set. */
function keySet(config: EngineConfig, key: string): string {
  return [...new Set([...readMap(config, key).keys()].map((k) => k.toLowerCase()))].sort().join("\n");
}

/**
 * Follows the keys of a map: an empty set clears the entries, entries of
 * keys no longer mapped go at once, and the engine's answer for the newest
 * set replaces them (failures keep what is there).
 */
function useKeyedLookup<T>(keys: string, fetch: (names: string[]) => Promise<T[]>, keyOf: (item: T) => string | null, valueOf: (item: T) => unknown) {
  const [entries, setEntries] = useState<ReadonlyMap<string, unknown>>(new Map());
  const run = useRef(0);
  const latest = useRef({ fetch, keyOf, valueOf });
  latest.current = { fetch, keyOf, valueOf };
  useEffect(() => {
    const mine = ++run.current;
    const names = keys === "" ? [] : keys.split("\n");
    const wanted = new Set(names);
    setEntries((old) => new Map([...old].filter(([k]) => wanted.has(k))));
    if (names.length === 0) return;
    latest.current.fetch(names).then(
      (reply) => {
        if (mine !== run.current || !Array.isArray(reply)) return;
        const next = new Map<string, unknown>();
        for (const item of reply) {
          const k = latest.current.keyOf(item);
          if (k !== null) next.set(k, latest.current.valueOf(item));
        }
        setEntries(next);
      },
      () => undefined,
    );
  }, [keys]);
  return entries;
}

export function useResolvedApps(config: EngineConfig): ReadonlyMap<string, AppInfo> {
  return useKeyedLookup<AppInfo>(
    keySet(config, "power_mode_map"),
    resolveApps,
    (a) => (typeof a?.process_name === "string" ? a.process_name.toLowerCase() : null),
    (a) => a,
  ) as ReadonlyMap<string, AppInfo>;
}

export function useSiteIcons(config: EngineConfig): ReadonlyMap<string, string> {
  const all = useKeyedLookup<{ domain: string; icon: string | null }>(
    keySet(config, "site_map"),
    getSiteIcons,
    (s) => (typeof s?.domain === "string" ? s.domain.toLowerCase() : null),
    (s) => s.icon,
  );
  const icons = new Map<string, string>();
  for (const [k, v] of all) if (typeof v === "string" && v !== "") icons.set(k, v);
  return icons;
}

export interface AppListsState {
  running: AppInfo[];
  installed: AppInfo[];
  loading: boolean;
}

/** The apps the add dialog offers: read afresh at each opening, cleared when it closes. */
export function useAppLists(open: boolean): AppListsState {
  const [state, setState] = useState<AppListsState>({ running: [], installed: [], loading: false });
  useEffect(() => {
    if (!open) {
      setState({ running: [], installed: [], loading: false });
      return;
    }
    let live = true;
    setState({ running: [], installed: [], loading: true });
    getRunningApps().then(
      (running) => live && setState((s) => ({ ...s, running, loading: false })),
      () => live && setState((s) => ({ ...s, loading: false })),
    );
    getInstalledApps().then(
      (installed) => live && setState((s) => ({ ...s, installed })),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [open]);
  return state;
}

export interface ProfileOverride {
  profileId: string;
  name: string;
}

/** The manual switch the engine last announced since the tab opened (none at first). */
export function useProfileOverride(subscribe: SubscribeMessages): ProfileOverride | null {
  const [override, setOverride] = useState<ProfileOverride | null>(null);
  useEffect(
    () =>
      subscribe((m) => {
        if (m.type !== "active_profile_override") return;
        const id = m.profile_id;
        if (typeof id !== "string" || id === "") setOverride(null);
        else setOverride({ profileId: id, name: typeof m.name === "string" && m.name !== "" ? m.name : id });
      }, ["active_profile_override"]),
    [subscribe],
  );
  return override;
}
