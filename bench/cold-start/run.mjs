#!/usr/bin/env node
// Cold start to the settings window painted: from the moment a program is
// started until its window titled "Talvenquirrel" shows painted content, read
// from the X server's pixels by cold-start-watch. The reference of the same
// run is cold-start-reference, a minimal WebKitGTK program showing the same
// built page in one window of the same size. Measured for:
//   - the shell (talvenquirrel, with its engine), when built;
//   - the layer with the shell's context (appshell-demo): all eight windows,
//     and "main" alone.
// Each program gets a folder of its own for its data (kept across its runs,
// as a person's is), a first run that is not counted, then --runs runs, the
// programs taking turns. Reported: median and lowest time to the window
// mapped and to it painted, and each median as a ratio to the reference's.
//   node bench/cold-start/run.mjs [--build <dir>] [--runs N] [--save <folder>] [--without-shell]
// The shell's engine binds 127.0.0.1:38420: run under scripts/with-fixed-ports
// (or leave the shell out with --without-shell).
// Starts its own Xvfb and session bus when DISPLAY is not set.
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { startPrivateDisplay, startSessionBus } from "../lib/display.mjs";
import { homeEnv, median } from "../lib/programs.mjs";

const root = fileURLToPath(new URL("../../", import.meta.url));
const args = process.argv.slice(2);
const opt = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
};
const build = opt("--build", ["build/ci", "build/dev"].map((d) => join(root, d)).find((d) => existsSync(join(d, "bench/cold-start/cold-start-watch"))));
const runs = Number(opt("--runs", "5"));
const saveDir = opt("--save", null);
if (!build || !existsSync(join(build, "bench/cold-start/cold-start-watch"))) {
  console.error("cold-start-watch not found; build it (cmake --build <dir> --target cold-start-watch cold-start-reference appshell-demo) or pass --build");
  process.exit(1);
}
const dist = join(root, "frontend/dist");
const bin = (p) => join(build, p);

// ---- display and session bus
const env = { ...process.env, NO_AT_BRIDGE: "1" };
const display = env.DISPLAY ? undefined : await startPrivateDisplay(env);
const xvfb = display?.server;
const bus = await startSessionBus(env);

// ---- the programs
const subjects = [
  { name: "reference: minimal WebKitGTK program", argv: [bin("bench/cold-start/cold-start-reference"), dist, "--title", "Talvenquirrel"] },
];
if (!args.includes("--without-shell") && existsSync(bin("shell/src/lib/talvenquirrel"))) subjects.push({ name: "shell (talvenquirrel)", argv: [bin("shell/src/lib/talvenquirrel")] });
if (existsSync(bin("tests/appshell/appshell-demo"))) {
  subjects.push({ name: "layer, all eight windows", argv: [bin("tests/appshell/appshell-demo")] });
  subjects.push({ name: "layer, window main only", argv: [bin("tests/appshell/appshell-demo"), "--windows", "main"] });
}
const scratch = mkdtempSync(join(tmpdir(), "tq-cold-start-"));
for (const [i, s] of subjects.entries()) {
  s.env = homeEnv(env, join(scratch, String(i)));
  s.times = [];
}

async function once(s, save) {
  const watch = [bin("bench/cold-start/cold-start-watch"), "--title", "Talvenquirrel", "--timeout-ms", "60000"];
  if (save) watch.push("--save", save);
  // Standard input stays open while the program runs (appshell-demo ends when it closes).
  const child = spawn(watch[0], [...watch.slice(1), "--", ...s.argv], { env: s.env, stdio: ["pipe", "pipe", "pipe"] });
  let out = "";
  let err = "";
  child.stdout.on("data", (d) => (out += d));
  child.stderr.on("data", (d) => (err += d));
  return new Promise((resolve, reject) => {
    child.once("exit", (code) => {
      child.stdin.end();
      const m = out.match(/mapped_ms=([\d.]+) painted_ms=([\d.]+)/);
      const said = [...err.split("\n").filter((l) => l.startsWith("cold-start-watch:")), display?.ended()].filter(Boolean).join("; ");
      if (!m) reject(new Error(`${s.name}: no paint measured (${out.trim() || said || `exit ${code}`})`));
      else resolve({ mapped: Number(m[1]), painted: Number(m[2]) });
    });
  });
}

try {
  for (const s of subjects) await once(s, null); // first start of each: not counted
  for (let round = 0; round < runs; round++) {
    // Take turns, starting with a different program each round.
    for (let k = 0; k < subjects.length; k++) {
      const s = subjects[(round + k) % subjects.length];
      const save = saveDir && round === runs - 1 ? join(saveDir, `cold-start-${subjects.indexOf(s)}.png`) : null;
      if (save) mkdirSync(saveDir, { recursive: true });
      s.times.push(await once(s, save));
    }
  }
  const ref = median(subjects[0].times.map((t) => t.painted));
  console.log(`cold start to the settings window painted (${build.replace(root, "")}, ${runs} runs each, ms)\n`);
  console.log(`  ${"program".padEnd(40)} ${"mapped".padStart(8)} ${"painted".padStart(8)} ${"lowest".padStart(8)}  ratio`);
  for (const s of subjects) {
    const painted = median(s.times.map((t) => t.painted));
    console.log(
      `  ${s.name.padEnd(40)} ${median(s.times.map((t) => t.mapped)).toFixed(0).padStart(8)} ${painted.toFixed(0).padStart(8)} ${Math.min(...s.times.map((t) => t.painted)).toFixed(0).padStart(8)}  ${(painted / ref).toFixed(2)}`,
    );
  }
  console.log("\nratio: median time to painted / the reference's median");
} finally {
  rmSync(scratch, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  bus?.kill("SIGTERM");
  xvfb?.kill("SIGTERM");
}
