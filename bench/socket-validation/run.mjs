#!/usr/bin/env node
// Runs bench.ts through the frontend's own Vite (TypeScript, the same zod),
// so the benchmark measures the very modules the windows load.
//   node bench/socket-validation/run.mjs [--frames N] [--rounds N]
import { createRequire } from "node:module";
import { fileURLToPath, pathToFileURL } from "node:url";

const frontend = fileURLToPath(new URL("../../frontend/", import.meta.url));
const require = createRequire(frontend + "package.json");
const { runnerImport } = await import(pathToFileURL(require.resolve("vite")).href);
const { module } = await runnerImport(fileURLToPath(new URL("./bench.ts", import.meta.url)), {
  root: frontend,
  configFile: false,
  logLevel: "error",
});
await module.main(process.argv.slice(2));
