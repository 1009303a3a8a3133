#!/usr/bin/env node
// Resident memory of the shell against a minimal WebKitGTK program showing
// one page, measured in the same run. Programs measured, each with its whole
// process tree (its own process, WebKit's web and network processes, the
// stand-in engine the shell starts), as RSS, PSS and USS:
//   - the reference: cold-start-reference, one window, one web view, the
//     built pages' index.html;
//   - the whole shell as scripts/run starts it (talvenquirrel: all its
//     windows, its engine; in development the stand-in), when built;
//   - the layer with the shell's context (appshell-demo): "main" alone and
//     all eight windows;
//   - with --per-page, appshell-demo with "main" and one other window, for
//     each window: what that window's page adds.
// Each program runs with a data folder of its own and is read once its
// memory has settled (three readings a second apart within 1 %). The programs
// take turns, --runs rounds; ratios are taken within a round and their median
// reported, so a machine busy with other work moves both sides of a ratio.
//   node bench/appshell-memory/run.mjs [--build <dir>] [--runs N] [--per-page] [--without-shell]
// The shell's engine binds 127.0.0.1:38420: run under scripts/with-fixed-ports
// (or leave the shell out with --without-shell). Starts its own Xvfb and
// session bus when DISPLAY or the bus is not set.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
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
const demoPath = "tests/appshell/appshell-demo";
const build = opt("--build", ["build/ci", "build/appshell", "build/dev"].map((d) => join(root, d)).find((d) => existsSync(join(d, demoPath))));
const runs = Math.max(1, Number(opt("--runs", "3")));
if (!build || !existsSync(join(build, demoPath))) {
  console.error("appshell-demo not found; build it (cmake --build <dir> --target appshell-demo cold-start-reference talvenquirrel) or pass --build");
  process.exit(1);
}
const bin = (p) => join(build, p);
const dist = join(root, "frontend/dist");
const labels = JSON.parse(readFileSync(join(root, "shell/manifest.json"), "utf8")).windows.map((w) => w.label);

// ---- display and session bus
const env = { ...process.env, NO_AT_BRIDGE: "1" };
const display = env.DISPLAY ? undefined : await startPrivateDisplay(env);
const bus = await startSessionBus(env);

// ---- the programs
const subjects = [];
const reference = bin("bench/cold-start/cold-start-reference");
if (!existsSync(reference)) {
  console.error("cold-start-reference not found; build it (cmake --build <dir> --target cold-start-reference)");
  process.exit(1);
}
subjects.push({ key: "reference", name: "reference: minimal WebKitGTK program, one page", argv: [reference, dist, "--title", "Talvenquirrel"] });
if (!args.includes("--without-shell") && existsSync(bin("shell/src/lib/talvenquirrel")))
  subjects.push({ key: "shell", name: "whole shell (talvenquirrel, its windows and engine)", argv: [bin("shell/src/lib/talvenquirrel")] });
subjects.push({ key: "main", name: "layer, window main only", argv: [bin(demoPath), "--windows", "main"], ready: true });
subjects.push({ key: "all", name: "layer, all eight windows", argv: [bin(demoPath)], ready: true });
if (args.includes("--per-page"))
  for (const label of labels.filter((l) => l !== "main"))
    subjects.push({ key: `+${label}`, name: `layer, main + ${label}`, argv: [bin(demoPath), "--windows", `main,${label}`], ready: true });
for (const s of subjects) s.results = [];

// ---- /proc
function children() {
  const map = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!map.has(ppid)) map.set(ppid, []);
      map.get(ppid).push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  return map;
}

function tree(pid) {
  const kids = children();
  const out = [];
  const walk = (p) => {
    out.push(p);
    for (const c of kids.get(p) ?? []) walk(c);
  };
  walk(pid);
  return out;
}

function memory(pid) {
  const argv = readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0");
  const base = argv[0].split("/").pop() || readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  // The stand-in runs in node; name it by its script.
  const engine = base === "node" && argv.some((a) => a.includes("engine-standin"));
  const comm = engine ? "engine (stand-in, node)" : base;
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
  const kb = (text, key) => Number((text.match(new RegExp(`^${key}:\\s+(\\d+) kB`, "m")) ?? [0, 0])[1]);
  // USS: the pages no other process maps; unlike PSS it does not shrink
  // when other programs on the machine share the same libraries.
  const uss = kb(rollup, "Private_Clean") + kb(rollup, "Private_Dirty");
  return { pid, comm, engine, rss: kb(status, "VmRSS"), pss: kb(rollup, "Pss"), uss };
}

function sample(pid) {
  return tree(pid)
    .map((p) => {
      try {
        return memory(p);
      } catch {
        return null;
      }
    })
    .filter(Boolean);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const totalPss = (procs) => procs.reduce((a, p) => a + p.pss, 0);

// ---- one measurement
async function measure(s) {
  const home = mkdtempSync(join(tmpdir(), "tq-appshell-memory-"));
  // Standard input stays open while the program runs (appshell-demo ends when it closes).
  const child = spawn(s.argv[0], s.argv.slice(1), {
    env: homeEnv(env, home),
    stdio: ["pipe", "pipe", "ignore"],
    detached: true,
  });
  let exited = null;
  child.once("exit", (code, signal) => (exited = signal ?? `exit ${code}`));
  let pids = [];
  try {
    let pid = child.pid;
    if (s.ready) {
      pid = await new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`${s.name}: not ready in 120 s`)), 120_000);
        let buf = "";
        child.stdout.on("data", (d) => {
          buf += d;
          const m = buf.match(/READY pid=(\d+)/);
          if (m) {
            clearTimeout(timer);
            resolve(Number(m[1]));
          }
        });
        child.once("exit", (code) => reject(new Error(`${s.name} exited with ${code}`)));
      });
    } else {
      child.stdout.resume();
    }
    // Settled: at least 5 s after start or READY (start-up work: style, fonts,
    // the first paint, hidden pages loading after the shown one), then three
    // readings a second apart within 1 % of each other; at most 60 s.
    const start = Date.now();
    const totals = [];
    let procs = [];
    for (;;) {
      if (exited) throw new Error(`${s.name} ended (${exited})`);
      procs = sample(pid);
      totals.push(totalPss(procs));
      const last = totals.slice(-3);
      const settled = last.length === 3 && Math.max(...last) <= Math.min(...last) * 1.01;
      if ((Date.now() - start >= 5000 && settled) || Date.now() - start > 60_000) break;
      await sleep(1000);
    }
    pids = procs.map((p) => p.pid);
    // The program's own process first.
    procs.sort((a, b) => (a.pid === pid ? -1 : b.pid === pid ? 1 : 0));
    return procs;
  } finally {
    child.stdin.end();
    try {
      process.kill(-child.pid, "SIGTERM");
    } catch {
      // already gone
    }
    const until = Date.now() + 10_000;
    while (!exited && Date.now() < until) await sleep(100);
    if (!exited) {
      try {
        process.kill(-child.pid, "SIGKILL");
      } catch {
        // gone meanwhile
      }
    }
    // The web processes end a moment after the program and may write their
    // caches until then: wait for the whole tree before the folder goes.
    const gone = Date.now() + 10_000;
    while (pids.some((p) => existsSync(`/proc/${p}`)) && Date.now() < gone) await sleep(100);
    try {
      rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    } catch (err) {
      console.error(`left ${home}: ${err.message}`);
    }
  }
}

function summary(procs) {
  const by = new Map();
  for (const [i, p] of procs.entries()) {
    const kind = i === 0 ? `program (${p.comm})` : p.comm;
    const e = by.get(kind) ?? { n: 0, rss: 0, pss: 0, uss: 0 };
    e.n++;
    e.rss += p.rss;
    e.pss += p.pss;
    e.uss += p.uss;
    by.set(kind, e);
  }
  const sum = (list) => list.reduce((a, p) => ({ rss: a.rss + p.rss, pss: a.pss + p.pss, uss: a.uss + p.uss }), { rss: 0, pss: 0, uss: 0 });
  // The engine is a program of its own beside the shell (here the stand-in):
  // the shell's own share is also given without it.
  return { by, total: sum(procs), own: sum(procs.filter((p) => !p.engine)), engine: procs.some((p) => p.engine) };
}

const mb = (kb) => (kb / 1024).toFixed(1);
const pad = (text, n) => String(text).padStart(n);
try {
  for (let round = 0; round < runs; round++) {
    // Take turns, starting with a different program each round.
    for (let k = 0; k < subjects.length; k++) {
      const s = subjects[(round + k) % subjects.length];
      s.results.push(summary(await measure(s)));
    }
  }
  const bykey = Object.fromEntries(subjects.map((s) => [s.key, s]));
  console.log(`memory of the shell against a minimal WebKitGTK program (${build.replace(root, "")}, ${runs} rounds, MB)`);
  console.log("each program: the round with its median PSS\n");
  for (const s of subjects) {
    const pick = [...s.results].sort((a, b) => a.total.pss - b.total.pss)[Math.floor((s.results.length - 1) / 2)];
    console.log(s.name);
    for (const [kind, e] of pick.by)
      console.log(`  ${kind.padEnd(32)} x${e.n}  RSS ${pad(mb(e.rss), 7)}  PSS ${pad(mb(e.pss), 7)}  USS ${pad(mb(e.uss), 7)}`);
    console.log(`  ${"total".padEnd(32)}     RSS ${pad(mb(pick.total.rss), 7)}  PSS ${pad(mb(pick.total.pss), 7)}  USS ${pad(mb(pick.total.uss), 7)}\n`);
  }
  const ratio = (a, b, key, part) => median(bykey[a].results.map((r, i) => r[part][key] / bykey[b].results[i].total[key]));
  const line = (title, a, b, part = "total") =>
    console.log(
      `  ${title.padEnd(48)} PSS x${ratio(a, b, "pss", part).toFixed(2)}  USS x${ratio(a, b, "uss", part).toFixed(2)}  RSS x${ratio(a, b, "rss", part).toFixed(2)}`,
    );
  console.log("ratios (median over the rounds of the ratio within a round)");
  if (bykey.shell) line("whole shell / reference", "shell", "reference");
  if (bykey.shell?.results.every((r) => r.engine)) line("whole shell without its engine / reference", "shell", "reference", "own");
  line("layer, all eight windows / reference", "all", "reference");
  line("layer, all eight windows / main only", "all", "main");
  const perPage = subjects.filter((s) => s.key.startsWith("+"));
  if (perPage.length) {
    console.log("\nwhat one more window's page adds to main alone (median over the rounds, MB)");
    for (const s of perPage) {
      const d = (key) => median(s.results.map((r, i) => r.total[key] - bykey.main.results[i].total[key]));
      console.log(`  ${s.key.slice(1).padEnd(20)} PSS ${pad(mb(d("pss")), 7)}  USS ${pad(mb(d("uss")), 7)}`);
    }
  }
} finally {
  bus?.kill("SIGTERM");
  display?.server.kill("SIGTERM");
}
