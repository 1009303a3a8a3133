#!/usr/bin/env node
// talvenquirrel-engine (stand-in): `--serve --port <n>` starts the engine API
// on loopback. `--test-control` (or TALVENQUIRREL_STANDIN_TEST_CONTROL=1)
// adds the test-control API.
import { Standin } from "./server.js";
import { dataDirectory } from "./files.js";
import { writeDataFiles } from "./data-files.js";

export interface CliOptions {
  serve: boolean;
  port: number;
  testControl: boolean;
  dataDir?: string;
}

export function parseArgs(argv: string[], env: NodeJS.ProcessEnv = process.env): CliOptions | string {
  const opts: CliOptions = { serve: false, port: 38420, testControl: env.TALVENQUIRREL_STANDIN_TEST_CONTROL === "1" };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    switch (a) {
      case "--serve":
        opts.serve = true;
        break;
      case "--port": {
        const v = argv[++i];
        if (v === undefined || !/^\d+$/.test(v) || Number(v) > 65535) return `invalid --port value: ${v ?? "(missing)"}`;
        opts.port = Number(v);
        break;
      }
      case "--test-control":
        opts.testControl = true;
        break;
      case "--data-dir": {
        const v = argv[++i];
        if (!v) return "missing --data-dir value";
        opts.dataDir = v;
        break;
      }
      default:
        return `unknown argument: ${a}`;
    }
  }
  return opts;
}

async function main(): Promise<void> {
  const opts = parseArgs(process.argv.slice(2));
  if (typeof opts === "string") {
    process.stderr.write(`talvenquirrel-engine: ${opts}\nusage: talvenquirrel-engine --serve [--port N] [--test-control] [--data-dir DIR]\n`);
    process.exit(2);
  }
  if (!opts.serve) {
    process.stderr.write("talvenquirrel-engine: nothing to do (use --serve)\n");
    process.exit(2);
  }
  const dataDir = opts.dataDir ?? dataDirectory();
  const standin = new Standin({ port: opts.port, dataDir, testControl: opts.testControl });
  try {
    await standin.listen();
  } catch (err) {
    process.stderr.write(`talvenquirrel-engine: cannot listen on port ${opts.port}: ${(err as Error).message}\n`);
    process.exit(1);
  }
  writeDataFiles(dataDir, standin.port);
  process.stdout.write(
    `[standin] listening on 127.0.0.1:${standin.port} data_dir=${dataDir}${opts.testControl ? " test_control=on" : ""}\n`,
  );
  const stop = () => {
    void standin.close().finally(() => process.exit(0));
  };
  process.on("SIGINT", stop);
  process.on("SIGTERM", () => {
    if (process.listenerCount("SIGTERM") === 1) stop();
  });
}

if (import.meta.url === `file://${process.argv[1]}` || process.argv[1]?.endsWith("/main.js")) {
  void main();
}
