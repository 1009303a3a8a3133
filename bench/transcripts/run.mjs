#!/usr/bin/env node
// The Transcripts tab with a long history: the production build of the
// settings window in Debian's Chromium against the stand-in engine, its
// history seeded with 1,000, 10,000 and 100,000 transcripts through the
// test-control API. For each size: the time from choosing the tab to its
// first page painted, from a search's text to its results painted, and to
// scroll through 500 entries (paging with "Load more" as a person does),
// and the page's JS heap after a garbage collection, with the first page
// on screen and after the 500. Each figure is the median of the rounds and
// is also given as a ratio against the 1,000 case of the same run: the cost
// should follow what is on screen, not the size of the history.
//   node bench/transcripts/run.mjs [--rounds 3] [--sizes 1000,10000,100000]
// Binds the fixed ports (38420, 1420): run it under scripts/with-fixed-ports.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { buildPages, launchChromium, servePages, vite } from "../lib/web.mjs";

const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i >= 0 ? process.argv[i + 1] : fallback;
};
const ROUNDS = Number(arg("rounds", "3"));
const VERBOSE = process.argv.includes("--verbose");
const say = (...a) => VERBOSE && console.error("[bench]", ...a);
const SIZES = arg("sizes", "1000,10000,100000").split(",").map(Number);
const ENTRIES = 500;
const SEARCH_WORD = "invoice";
const ENGINE = "http://127.0.0.1:38420";
const APP = "http://localhost:1420";

const repo = fileURLToPath(new URL("../../", import.meta.url));

// ---- the production build, served as the shell serves it ----
say("building");
const outDir = await buildPages("tq-bench-transcripts-");
const { server } = await servePages(outDir, { host: "localhost", port: 1420 });

say("serving");
// ---- the stand-in engine ----
const dataDir = mkdtempSync(join(tmpdir(), "tq-bench-engine-"));
const engine = spawn(process.execPath, [join(repo, "engine-standin/dist/main.js"), "--serve", "--port", "38420", "--test-control"], {
  env: { ...process.env, TALVENQUIRREL_DATA_DIR: dataDir },
  stdio: ["ignore", "ignore", "inherit"],
});
// the engine goes with the bench, however it ends
process.on("exit", () => engine.kill("SIGKILL"));
for (const signal of ["SIGINT", "SIGTERM"]) process.on(signal, () => process.exit(1));
const call = async (method, path, body) => {
  const r = await fetch(ENGINE + path, { method, headers: body ? { "Content-Type": "application/json" } : {}, body: body ? JSON.stringify(body) : undefined });
  if (!r.ok) throw new Error(`${method} ${path}: ${r.status} ${await r.text()}`);
  return r.json();
};
for (let i = 0; ; i++) {
  try {
    await call("GET", "/api/health");
    break;
  } catch (err) {
    if (i > 100) throw err;
    await new Promise((r) => setTimeout(r, 100));
  }
}
await call("PUT", "/__standin/state", { eula_state: "ready", config: { setup_completed: true, history_enabled: true, show_recording_control: false } });

say("engine up");
// ---- the shell's test double, as an init script ----
const mockSource = (await vite.transformWithOxc(readFileSync(join(repo, "appshell/js/src/mocks/install.ts"), "utf8"), "install.ts", { lang: "ts" })).code;
const mockScript = `${mockSource.replace(/^export /gm, "")}\ninstallMockInternals(${JSON.stringify({ current: "main", others: ["hud", "recording-control", "popup-update", "popup-review", "popup-eula", "popup-error"] })});`;

const browser = await launchChromium(["--disable-extensions"]);

/** Runs in the page: resolves with the time (performance.now) of the frame after `ready()` first holds. */
const PAINTED_WHEN = `(src) => new Promise((resolve) => {
  const ready = new Function("return (" + src + ")()");
  const poll = () => {
    if (ready()) requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now())));
    else requestAnimationFrame(poll);
  };
  poll();
})`;

async function paintedWhen(page, condition) {
  return page.evaluate(`(${PAINTED_WHEN})(${JSON.stringify(condition)})`);
}

async function heapMb(cdp) {
  await cdp.send("HeapProfiler.collectGarbage");
  const { usedSize } = await cdp.send("Runtime.getHeapUsage");
  return usedSize / (1024 * 1024);
}

async function round(size) {
  const context = await browser.newContext({ viewport: { width: 957, height: 680 } });
  const page = await context.newPage();
  await page.addInitScript(mockScript);
  await page.goto(APP + "/");
  await page.getByRole("navigation", { name: "Settings" }).waitFor({ timeout: 30_000 });
  const cdp = await context.newCDPSession(page);
  say(size, "window ready");

  // First page painted, from the tab's button.
  const start = await page.evaluate(() => {
    const button = [...document.querySelectorAll("nav[aria-label='Settings'] button")].find((b) => b.textContent.trim() === "Transcripts");
    const t = performance.now();
    button.click();
    return t;
  });
  const firstPaint = (await paintedWhen(page, "() => document.querySelectorAll('article[data-transcript-id]').length >= 6")) - start;
  await page.waitForTimeout(800);
  const heapFirst = await heapMb(cdp);
  say(size, "first page", firstPaint);

  // Search results painted, from the text entered (the 200 ms wait before asking is part of it).
  const before = await page.evaluate(() => document.querySelector("article[data-transcript-id]").getAttribute("data-transcript-id"));
  const searchStart = await page.evaluate((word) => {
    const field = document.querySelector("input[aria-label='Search transcripts']");
    const t = performance.now();
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, word);
    field.dispatchEvent(new Event("input", { bubbles: true }));
    return t;
  }, SEARCH_WORD);
  const searched =
    (await paintedWhen(
      page,
      `() => { const a = document.querySelector('article[data-transcript-id]'); return !!a && a.getAttribute('data-transcript-id') !== ${JSON.stringify(before)} && a.textContent.toLowerCase().includes(${JSON.stringify(SEARCH_WORD)}); }`,
    )) - searchStart;
  say(size, "searched", searched);

  // Back to the whole history, then through 500 entries: scroll to the end, "Load more", again.
  await page.evaluate(() => {
    const field = document.querySelector("input[aria-label='Search transcripts']");
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, "");
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
  await paintedWhen(page, `() => document.querySelector('article[data-transcript-id]')?.getAttribute('data-transcript-id') === ${JSON.stringify(before)}`);
  const scrolled = await page.evaluate(
    (entries) =>
      new Promise((resolve) => {
        const scroller = document.querySelector("[data-slot='transcript-scroll']");
        const t0 = performance.now();
        const loaded = () => {
          const last = [...scroller.querySelectorAll("[data-index]")].pop();
          return last ? Number(last.getAttribute("data-index")) : 0;
        };
        const step = () => {
          scroller.scrollTop += 400;
          const more = [...scroller.querySelectorAll("button")].find((b) => b.textContent.trim() === "Load more");
          if (more && scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 2) more.click();
          if (loaded() >= entries - 1 && scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 2) {
            requestAnimationFrame(() => resolve(performance.now() - t0));
          } else {
            requestAnimationFrame(step);
          }
        };
        requestAnimationFrame(step);
      }),
    ENTRIES,
  );
  await page.waitForTimeout(500);
  const heapAfter = await heapMb(cdp);
  const cards = await page.evaluate(() => document.querySelectorAll("article[data-transcript-id]").length);
  await context.close();
  return { firstPaint, searched, scrolled, heapFirst, heapAfter, cards };
}

say("browser up");
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};

const results = [];
try {
  for (const size of SIZES) {
    const seeded = await call("POST", "/__standin/transcripts", { clear: true, count: size });
    say(size, "seeded");
    const rounds = [];
    for (let i = 0; i < ROUNDS; i++) rounds.push(await round(size));
    const pick = (k) => median(rounds.map((r) => r[k]));
    results.push({
      size: seeded.total,
      firstPaint: pick("firstPaint"),
      searched: pick("searched"),
      scrolled: pick("scrolled"),
      heapFirst: pick("heapFirst"),
      heapAfter: pick("heapAfter"),
      cards: Math.max(...rounds.map((r) => r.cards)),
    });
  }
} finally {
  await browser.close();
  server.close();
  engine.kill("SIGTERM");
  rmSync(outDir, { recursive: true, force: true });
  setTimeout(() => rmSync(dataDir, { recursive: true, force: true }), 500);
}

const ref = results[0];
const cell = (v, r, unit) => `${v.toFixed(unit === "MB" ? 1 : 0).padStart(7)} ${unit} ${`(${(v / r).toFixed(2)}x)`.padStart(8)}`;
console.log(`reference: the ${ref.size.toLocaleString("en")} case; median of ${ROUNDS} rounds; ${ENTRIES} entries scrolled`);
console.log("");
console.log("transcripts    first page          search results      500 entries          heap, first page     heap, 500 entries    cards in page");
for (const r of results) {
  console.log(
    `${r.size.toLocaleString("en").padStart(11)}    ${cell(r.firstPaint, ref.firstPaint, "ms")}   ${cell(r.searched, ref.searched, "ms")}   ${cell(r.scrolled, ref.scrolled, "ms")}   ${cell(r.heapFirst, ref.heapFirst, "MB")}   ${cell(r.heapAfter, ref.heapAfter, "MB")}   ${String(r.cards).padStart(5)}`,
  );
}
