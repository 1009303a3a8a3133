// Applications and sites for the profile rules.

import { apiRequest, engineUrl, jsonBody } from "./request";

export interface AppRecord {
  process_name: string;
  display_name: string;
  icon: string | null;
  path: string | null;
}

export interface SiteIcon {
  domain: string;
  icon: string | null;
}

const listOrEmpty = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);

/** A reply that is not a list counts as empty. */
export async function getRunningApps(): Promise<AppRecord[]> {
  return listOrEmpty<AppRecord>(await apiRequest(engineUrl("/api/apps/running")));
}

/** A reply that is not a list counts as empty. */
export async function getInstalledApps(): Promise<AppRecord[]> {
  return listOrEmpty<AppRecord>(await apiRequest(engineUrl("/api/apps/installed")));
}

export function resolveApps(names: string[]): Promise<AppRecord[]> {
  return apiRequest<AppRecord[]>(engineUrl("/api/apps/resolve"), { method: "POST", ...jsonBody({ names }) });
}

export function resolveAppPath(path: string): Promise<AppRecord | null> {
  return apiRequest<AppRecord | null>(engineUrl("/api/apps/resolve-path"), { method: "POST", ...jsonBody({ path }) });
}

export function getSiteIcons(domains: string[]): Promise<SiteIcon[]> {
  return apiRequest<SiteIcon[]>(engineUrl("/api/sites/icons"), { method: "POST", ...jsonBody({ domains }) });
}
