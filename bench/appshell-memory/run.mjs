#!/usr/bin/env node
// Resident memory of the shell's windows: the layer with the shell's own
// context (appshell-demo: all eight windows created, "main" shown, every page
// loaded), its own process and each web process it started. Reported as RSS,
// PSS and USS per process and in all, and as a ratio against the reference
// of the same run: the same program with only the window "main".
//   node bench/appshell-memory/run.mjs [--bin <appshell-demo>] [--runs N]
// Needs a build with the demo (e.g. cmake --build build/ci --target
// appshell-demo). Starts its own Xvfb when DISPLAY is not set.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { startPrivateDisplay } from "../lib/display.mjs";

const root = fileURLToPath(new URL("../../", import.meta.url));
const args = process.argv.slice(2);
const opt = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
};
const candidates = ["build/ci", "build/appshell", "build/dev"].map((d) => join(root, d, "tests/appshell/appshell-demo"));
const bin = opt("--bin", candidates.find((c) => existsSync(c)));
const runs = Number(opt("--runs", "2"));
if (!bin || !existsSync(bin)) {
  console.error("appshell-demo not found; build it (cmake --build <dir> --target appshell-demo) or pass --bin");
  process.exit(1);
}

// ---- display
const env = { ...process.env, NO_AT_BRIDGE: "1" };
const xvfb = env.DISPLAY ? undefined : (await startPrivateDisplay(env)).server;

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
  const argv0 = readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0")[0];
  const comm = argv0.split("/").pop() || readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
  const kb = (text, key) => Number((text.match(new RegExp(`^${key}:\\s+(\\d+) kB`, "m")) ?? [0, 0])[1]);
  // USS: the pages no other process maps; unlike PSS it does not shrink
  // when other programs on the machine share the same libraries.
  const uss = kb(rollup, "Private_Clean") + kb(rollup, "Private_Dirty");
  return { pid, comm, rss: kb(status, "VmRSS"), pss: kb(rollup, "Pss"), uss };
}

// ---- one measurement
async function measure(windows) {
  const data = mkdtempSync(join(tmpdir(), "tq-appshell-memory-"));
  const child = spawn(bin, windows ? ["--windows", windows.join(",")] : [], {
    env: { ...env, XDG_DATA_HOME: join(data, "data"), XDG_CACHE_HOME: join(data, "cache"), XDG_RUNTIME_DIR: data },
    stdio: ["pipe", "pipe", "ignore"],
  });
  let pids = [];
  try {
    const ready = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error("appshell-demo did not become ready in 120 s")), 120_000);
      let buf = "";
      child.stdout.on("data", (d) => {
        buf += d;
        const m = buf.match(/READY pid=(\d+) windows=(\d+)/);
        if (m) {
          clearTimeout(timer);
          resolve({ pid: Number(m[1]), windows: Number(m[2]) });
        }
      });
      child.once("exit", (code) => reject(new Error(`appshell-demo exited with ${code}`)));
    });
    // Let start-up work (style, fonts, first paint of the shown window) finish.
    await new Promise((r) => setTimeout(r, 3000));
    pids = tree(ready.pid);
    const procs = pids.map((p) => {
      try {
        return memory(p);
      } catch {
        return null;
      }
    }).filter(Boolean);
    return { windows: ready.windows, procs };
  } finally {
    child.stdin.end();
    await new Promise((r) => {
      const t = setTimeout(() => {
        child.kill("SIGKILL");
        r();
      }, 10_000);
      child.once("exit", () => {
        clearTimeout(t);
        r();
      });
    });
    // The web processes end a moment after the program and may write their
    // caches until then: wait for the whole tree before the folder goes.
    const until = Date.now() + 10_000;
    while (pids.some((p) => existsSync(`/proc/${p}`)) && Date.now() < until) await new Promise((r) => setTimeout(r, 100));
    try {
      rmSync(data, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    } catch (err) {
      console.error(`left ${data}: ${err.message}`);
    }
  }
}

function summary(result) {
  const by = new Map();
  for (const p of result.procs) {
    const kind = p.pid === result.procs[0].pid ? "shell process" : p.comm;
    const e = by.get(kind) ?? { n: 0, rss: 0, pss: 0, uss: 0 };
    e.n++;
    e.rss += p.rss;
    e.pss += p.pss;
    e.uss += p.uss;
    by.set(kind, e);
  }
  const total = result.procs.reduce((a, p) => ({ rss: a.rss + p.rss, pss: a.pss + p.pss, uss: a.uss + p.uss }), {
    rss: 0,
    pss: 0,
    uss: 0,
  });
  return { by, total };
}

const mb = (kb) => (kb / 1024).toFixed(1);
try {
  const best = { ref: null, all: null };
  for (let i = 0; i < runs; i++) {
    const ref = summary(await measure(["main"]));
    const all = summary(await measure(null));
    if (!best.ref || ref.total.pss < best.ref.total.pss) best.ref = ref;
    if (!best.all || all.total.pss < best.all.total.pss) best.all = all;
  }
  console.log(`appshell memory (${bin.replace(root, "")}, best of ${runs} runs, MB)`);
  for (const [name, s] of [["reference: window main only", best.ref], ["all eight windows", best.all]]) {
    console.log(`\n${name}`);
    for (const [kind, e] of s.by)
      console.log(`  ${kind.padEnd(24)} x${e.n}  RSS ${mb(e.rss).padStart(7)}  PSS ${mb(e.pss).padStart(7)}  USS ${mb(e.uss).padStart(7)}`);
    console.log(
      `  ${"total".padEnd(24)}     RSS ${mb(s.total.rss).padStart(7)}  PSS ${mb(s.total.pss).padStart(7)}  USS ${mb(s.total.uss).padStart(7)}`,
    );
  }
  console.log(
    `\nratio eight windows / reference: RSS ${(best.all.total.rss / best.ref.total.rss).toFixed(2)}, PSS ${(best.all.total.pss / best.ref.total.pss).toFixed(2)}, USS ${(best.all.total.uss / best.ref.total.uss).toFixed(2)}`,
  );
} finally {
  xvfb?.kill("SIGTERM");
}
