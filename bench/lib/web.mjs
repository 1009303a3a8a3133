// The production build of the windows' pages for a bench: built into a
// temporary folder with the frontend's own Vite, served as the shell serves
// it, and opened in Debian's Chromium through the frontend's playwright-core.
import { createServer } from "node:http";
import { mkdtempSync, readFileSync, statSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

export const frontend = fileURLToPath(new URL("../../frontend/", import.meta.url));
const require = createRequire(join(frontend, "package.json"));
export const vite = await import(pathToFileURL(require.resolve("vite")).href);
export const { chromium } = require("playwright-core");

/** Builds the pages into a fresh folder under the system's temporary folder, named after `prefix`; returns the folder. */
export async function buildPages(prefix) {
  const outDir = mkdtempSync(join(tmpdir(), prefix));
  await vite.build({ root: frontend, configFile: join(frontend, "vite.config.ts"), logLevel: "warn", build: { outDir, emptyOutDir: true } });
  return outDir;
}

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".woff2": "font/woff2", ".svg": "image/svg+xml", ".png": "image/png" };

/**
 * Serves `outDir` with the shell's asset lookup (the path's file, else the
 * page) on `host`:`port` (0: a free port). Returns the server and its origin.
 */
export async function servePages(outDir, { host = "127.0.0.1", port = 0 } = {}) {
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, "http://x").pathname));
    let file = join(outDir, path);
    try {
      if (!file.startsWith(outDir) || !statSync(file).isFile()) file = join(outDir, "index.html");
    } catch {
      file = join(outDir, "index.html");
    }
    res.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" });
    res.end(readFileSync(file));
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, host, resolve);
  });
  return { server, origin: `http://${host}:${server.address().port}` };
}

/** Headless Chromium (/usr/bin/chromium, or TQ_CHROMIUM), with `extraArgs`. */
export function launchChromium(extraArgs = []) {
  return chromium.launch({
    executablePath: process.env.TQ_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: ["--disable-gpu", "--no-first-run", "--disable-background-networking", ...extraArgs, ...(process.getuid?.() === 0 ? ["--no-sandbox"] : [])],
  });
}
