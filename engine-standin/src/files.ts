// The data directory and atomic, owner-only file writes.
import { mkdirSync, renameSync, writeFileSync, readFileSync, chmodSync } from "node:fs";
import { randomBytes } from "node:crypto";
import { homedir } from "node:os";
import { dirname, join } from "node:path";

/** The data directory rule shared by the shell, the relay and the stand-in. */
export function dataDirectory(env: NodeJS.ProcessEnv = process.env): string {
  const own = env.TALVENQUIRREL_DATA_DIR;
  if (own) return own;
  if (env.LOCALAPPDATA) return join(env.LOCALAPPDATA, "Talvenquirrel");
  const xdg = env.XDG_DATA_HOME || join(homedir(), ".local", "share");
  return join(xdg, "Talvenquirrel");
}

export function ensurePrivateDir(dir: string): void {
  mkdirSync(dir, { recursive: true, mode: 0o700 });
}

/** Writes a file through a temporary sibling and a rename, mode 0600. */
export function writeFileAtomic(path: string, data: string | Buffer): void {
  ensurePrivateDir(dirname(path));
  const tmp = `${path}.${process.pid}.${randomBytes(4).toString("hex")}.tmp`;
  writeFileSync(tmp, data, { mode: 0o600 });
  chmodSync(tmp, 0o600);
  renameSync(tmp, path);
}

export function writeJsonAtomic(path: string, value: unknown): void {
  writeFileAtomic(path, JSON.stringify(value, null, 2) + "\n");
}

/** Reads a JSON file; undefined when it is missing or unreadable. */
export function readJsonFile(path: string): unknown {
  try {
    return JSON.parse(readFileSync(path, "utf8"));
  } catch {
    return undefined;
  }
}
