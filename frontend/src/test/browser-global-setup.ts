// Starts what the browser tests run against: the stand-in engine on its fixed
// port with test control on, and the Vite development server on
// http://localhost:1420. Both end with the test run.
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createLogger, createServer, type ViteDevServer } from "vite";
import type { TestProject } from "vitest/node";

export const ENGINE_PORT = 38420;
export const APP_PORT = 1420;

let engine: ChildProcess | undefined;
let vite: ViteDevServer | undefined;
let dataDir: string | undefined;

async function waitForHealth(url: string, ms: number): Promise<void> {
  const until = Date.now() + ms;
  let last: unknown;
  while (Date.now() < until) {
    try {
      const r = await fetch(url);
      if (r.ok) return;
    } catch (err) {
      last = err;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`stand-in engine did not answer ${url}: ${String(last)}`);
}

/**
 * Vite's warnings and errors, and of its notices only those that a page
 * reloads or that its dependencies were bundled anew (a page that reloads
 * under a test loses what the test was doing).
 */
function quietLogger() {
  const logger = createLogger("info");
  const info = logger.info.bind(logger);
  logger.info = (msg, options) => {
    if (/reload|optimiz/i.test(msg)) info(msg, options);
  };
  return logger;
}

export async function setup(project: TestProject): Promise<() => Promise<void>> {
  const root = resolve(import.meta.dirname, "../../..");
  const main = join(root, "engine-standin/dist/main.js");
  if (!existsSync(main)) throw new Error("engine-standin is not built: npm --prefix engine-standin run build");

  dataDir = mkdtempSync(join(tmpdir(), "tq-browser-"));
  engine = spawn(process.execPath, [main, "--serve", "--port", String(ENGINE_PORT), "--test-control"], {
    env: { ...process.env, TALVENQUIRREL_DATA_DIR: dataDir },
    stdio: ["ignore", "inherit", "inherit"],
  });
  const exited = new Promise<never>((_, reject) =>
    engine!.once("exit", (code) => reject(new Error(`stand-in engine exited early with ${code}`))),
  );
  await Promise.race([waitForHealth(`http://127.0.0.1:${ENGINE_PORT}/api/health`, 10_000), exited]);

  vite = await createServer({
    configFile: resolve(import.meta.dirname, "../../vite.config.ts"),
    root: resolve(import.meta.dirname, "../.."),
    server: { port: APP_PORT, strictPort: true, host: "localhost" },
    customLogger: quietLogger(),
  });
  await vite.listen();

  project.provide("engineUrl", `http://127.0.0.1:${ENGINE_PORT}`);
  project.provide("appUrl", `http://localhost:${APP_PORT}`);
  project.provide("dataDir", dataDir);

  return async () => {
    await vite?.close();
    if (engine && engine.exitCode === null) {
      engine.removeAllListeners("exit");
      engine.kill("SIGKILL");
    }
    if (dataDir) rmSync(dataDir, { recursive: true, force: true });
  };
}

declare module "vitest" {
  export interface ProvidedContext {
    engineUrl: string;
    appUrl: string;
    dataDir: string;
  }
}
