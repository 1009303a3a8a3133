// Applications and web sites for the profile rules: running and installed
// applications, resolving process names and paths, and site icons.
import { basename, win32 } from "node:path";
import type { Standin } from "../server.js";
import { badRequest, ok, requireString, requireStringArray } from "../http.js";

export interface AppRecord {
  process_name: string;
  display_name: string;
  icon: string | null;
  path: string | null;
}

const KNOWN_APPS: readonly AppRecord[] = [
  { process_name: "code.exe", display_name: "Visual Studio Code", icon: null, path: "C:\\Program Files\\Microsoft VS Code\\Code.exe" },
  { process_name: "outlook.exe", display_name: "Outlook", icon: null, path: "C:\\Program Files\\Microsoft Office\\root\\Office16\\OUTLOOK.EXE" },
  { process_name: "slack.exe", display_name: "Slack", icon: null, path: "C:\\Program Files\\Slack\\slack.exe" },
  { process_name: "windowsterminal.exe", display_name: "Terminal", icon: null, path: "C:\\Program Files\\WindowsApps\\Terminal\\WindowsTerminal.exe" },
  { process_name: "chrome.exe", display_name: "Google Chrome", icon: null, path: "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe" },
];
const RUNNING = new Set(["code.exe", "slack.exe", "chrome.exe"]);

function recordFor(processName: string, path: string | null = null): AppRecord {
  const known = KNOWN_APPS.find((a) => a.process_name === processName.toLowerCase());
  if (known) return { ...known, path: path ?? known.path };
  const display = processName.replace(/\.exe$/i, "");
  return { process_name: processName, display_name: display, icon: null, path };
}

export function registerApps(s: Standin): void {
  const r = s.router;

  r.get("/api/apps/running", () => ok(KNOWN_APPS.filter((a) => RUNNING.has(a.process_name))));
  r.get("/api/apps/installed", () => ok(KNOWN_APPS));

  r.post("/api/apps/resolve", (ctx) => {
    const names = requireStringArray(ctx.object(), "names");
    return ok(names.filter((n) => n.trim() !== "").map((n) => recordFor(n.trim())));
  });

  r.post("/api/apps/resolve-path", (ctx) => {
    const path = requireString(ctx.object(), "path").trim();
    const name = path.includes("\\") ? win32.basename(path) : basename(path);
    return ok(name ? recordFor(name, path) : null);
  });

  r.post("/api/sites/icons", (ctx) => {
    const domains = requireStringArray(ctx.object(), "domains");
    if (domains.length > 200) throw badRequest("invalid_field", "at most 200 domains");
    return ok(domains.map((domain) => ({ domain, icon: null })));
  });
}
