// Applications and sites for the profile rules.

import * as z from "zod";
import { objectReply } from "./replies";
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

// A record's process name is its key (and is searched); its display name is
// shown, its icon drawn and its path kept with the rule.
const appRecordReply = z.looseObject({
  process_name: z.string(),
  display_name: z.string().nullish(),
  icon: z.string().nullish(),
  path: z.string().nullish(),
}) as z.ZodType<AppRecord>;
const appListReply = z.array(appRecordReply);
const appOrNoneReply = appRecordReply.nullable();
// A reply that is not a list counts as empty; a list's records must be whole.
const appListOrEmptyReply = z
  .unknown()
  .transform((value) => (Array.isArray(value) ? value : []))
  .pipe(appListReply);
// (the reader keeps an icon only when it is a text, for a domain that is one)
const siteIconsReply = z.array(objectReply<SiteIcon>());

/** A reply that is not a list counts as empty. */
export function getRunningApps(): Promise<AppRecord[]> {
  return apiRequest(engineUrl("/api/apps/running"), { reply: appListOrEmptyReply });
}

/** A reply that is not a list counts as empty. */
export function getInstalledApps(): Promise<AppRecord[]> {
  return apiRequest(engineUrl("/api/apps/installed"), { reply: appListOrEmptyReply });
}

export function resolveApps(names: string[]): Promise<AppRecord[]> {
  return apiRequest(engineUrl("/api/apps/resolve"), { method: "POST", ...jsonBody({ names }), reply: appListReply });
}

export function resolveAppPath(path: string): Promise<AppRecord | null> {
  return apiRequest(engineUrl("/api/apps/resolve-path"), { method: "POST", ...jsonBody({ path }), reply: appOrNoneReply });
}

export function getSiteIcons(domains: string[]): Promise<SiteIcon[]> {
  return apiRequest(engineUrl("/api/sites/icons"), { method: "POST", ...jsonBody({ domains }), reply: siteIconsReply });
}
