// The files the engine leaves in the data directory for the console relay:
// one port file per agent and the capability token, all owner-only.
import { randomBytes } from "node:crypto";
import { join } from "node:path";
import { writeJsonAtomic } from "./files.js";

export const CLAUDE_PORT_FILE = "claude-hud-port.json";
export const CODEX_PORT_FILE = "codex-hud-port.json";
export const TOKEN_FILE = "managed-session-token.json";

export interface DataFiles {
  token: string;
  claude_port: unknown;
  codex_port: unknown;
}

/**
 * Writes the port files and the token file. Values given in `overrides` are
 * written as given (tests use this to write broken files).
 */
export function writeDataFiles(dataDir: string, port: number, overrides: Record<string, unknown> = {}): DataFiles {
  const token = "token" in overrides ? overrides.token : randomBytes(32).toString("hex");
  const claude = "claude_port" in overrides ? overrides.claude_port : port;
  const codex = "codex_port" in overrides ? overrides.codex_port : port;
  writeJsonAtomic(join(dataDir, CLAUDE_PORT_FILE), { port: claude });
  writeJsonAtomic(join(dataDir, CODEX_PORT_FILE), { port: codex });
  writeJsonAtomic(join(dataDir, TOKEN_FILE), { token });
  return { token: token as string, claude_port: claude, codex_port: codex };
}
