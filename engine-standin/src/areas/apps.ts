// Applications and web sites for the profile rules: running and installed
// applications, resolving process names and paths, site icons, and the
// manual profile switch the engine announces ("active_profile_override"),
// ended by a window's "profile.override.clear".
//
// Test control: POST /__standin/apps {running?: [process names],
// override?: {profile_id, name?} | null} sets which known applications run
// and announces (or ends) a manual switch.
import { basename, win32 } from "node:path";
import type { Standin } from "../server.js";
import { badRequest, ok, requireString, requireStringArray } from "../http.js";

export interface AppRecord {
  process_name: string;
  display_name: string;
  icon: string | null;
  path: string | null;
}

/** A small square icon with the app's letter, as the engine would hand out an extracted icon. */
function letterIcon(letter: string, colour: string): string {
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32"><rect width="32" height="32" rx="7" fill="${colour}"/><text x="16" y="22" font-family="sans-serif" font-size="17" font-weight="700" fill="#fff" text-anchor="middle">${letter}</text></svg>`;
  return `data:image/svg+xml;base64,${Buffer.from(svg).toString("base64")}`;
}

const KNOWN_APPS: readonly AppRecord[] = [
  { process_name: "code.exe", display_name: "Visual Studio Code", icon: letterIcon("C", "#2f80c8"), path: "C:\\Program Files\\Microsoft VS Code\\Code.exe" },
  { process_name: "outlook.exe", display_name: "Outlook", icon: letterIcon("O", "#1d6fb8"), path: "C:\\Program Files\\Microsoft Office\\root\\Office16\\OUTLOOK.EXE" },
  { process_name: "slack.exe", display_name: "Slack", icon: letterIcon("S", "#6b2d6e"), path: "C:\\Program Files\\Slack\\slack.exe" },
  { process_name: "windowsterminal.exe", display_name: "Terminal", icon: null, path: "C:\\Program Files\\WindowsApps\\Terminal\\WindowsTerminal.exe" },
  { process_name: "chrome.exe", display_name: "Google Chrome", icon: letterIcon("G", "#3a8f4b"), path: "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe" },
  { process_name: "notepad.exe", display_name: "Notepad", icon: letterIcon("N", "#5b6b7a"), path: "C:\\Windows\\System32\\notepad.exe" },
];
const DEFAULT_RUNNING = ["code.exe", "slack.exe", "chrome.exe"];

const SITE_ICONS: Readonly<Record<string, string>> = {
  "github.com": letterIcon("G", "#24292f"),
  "mail.google.com": letterIcon("M", "#c5382f"),
  "docs.google.com": letterIcon("D", "#2f6fd6"),
};

function known(processName: string): AppRecord | undefined {
  return KNOWN_APPS.find((a) => a.process_name === processName.toLowerCase());
}

function recordFor(processName: string, path: string | null = null): AppRecord {
  const app = known(processName);
  if (app) return { ...app, path: path ?? app.path };
  const display = processName.replace(/\.exe$/i, "");
  return { process_name: processName, display_name: display, icon: null, path };
}

export function registerApps(s: Standin): void {
  const r = s.router;
  let running = new Set(DEFAULT_RUNNING);

  r.get("/api/apps/running", () => ok(KNOWN_APPS.filter((a) => running.has(a.process_name))));
  r.get("/api/apps/installed", () => ok(KNOWN_APPS));

  // An app is installed when the engine knows it, or when a rule keeps the path it was added from.
  r.post("/api/apps/resolve", (ctx) => {
    const names = requireStringArray(ctx.object(), "names");
    const paths = s.state.get("power_mode_paths");
    const pathOf = (name: string): string | null => {
      if (typeof paths !== "object" || paths === null || !Object.hasOwn(paths, name.toLowerCase())) return null;
      const p = (paths as Record<string, unknown>)[name.toLowerCase()];
      return typeof p === "string" && p !== "" ? p : null;
    };
    return ok(
      names
        .filter((n) => n.trim() !== "")
        .map((n) => {
          const name = n.trim();
          const path = pathOf(name);
          return { ...recordFor(name, path), installed: known(name) !== undefined || path !== null };
        }),
    );
  });

  r.post("/api/apps/resolve-path", (ctx) => {
    const path = requireString(ctx.object(), "path").trim();
    const name = path.includes("\\") ? win32.basename(path) : basename(path);
    return ok(name ? recordFor(name, path) : null);
  });

  r.post("/api/sites/icons", (ctx) => {
    const domains = requireStringArray(ctx.object(), "domains");
    if (domains.length > 200) throw badRequest("invalid_field", "at most 200 domains");
    return ok(domains.map((domain) => ({ domain, icon: Object.hasOwn(SITE_ICONS, domain.toLowerCase()) ? SITE_ICONS[domain.toLowerCase()] : null })));
  });

  // The manual switch ends when a window asks.
  s.sockets.onMessage((_client, frame) => {
    const m = frame.json as Record<string, unknown> | undefined;
    if (m && typeof m === "object" && m.type === "profile.override.clear") {
      s.sockets.broadcast({ type: "active_profile_override", profile_id: null });
    }
  });

  if (s.options.testControl) {
    r.post("/__standin/apps", (ctx) => {
      const body = ctx.object();
      if (body.running !== undefined) running = new Set(requireStringArray(body, "running").map((n) => n.toLowerCase()));
      if (body.override !== undefined) {
        const o = body.override as { profile_id?: unknown; name?: unknown } | null;
        if (o === null) s.sockets.broadcast({ type: "active_profile_override", profile_id: null });
        else if (typeof o === "object" && typeof o.profile_id === "string") {
          s.sockets.broadcast({ type: "active_profile_override", profile_id: o.profile_id, ...(typeof o.name === "string" ? { name: o.name } : {}) });
        } else throw badRequest("invalid_field", "override needs a profile_id");
      }
      return ok({ running: [...running] });
    });
  }
}
