#!/usr/bin/env node
// What each window's page loads at start: the JavaScript and CSS of the
// production build, per window path, in Debian's Chromium. Sizes are given
// raw and Brotli-compressed (as the shell embeds them), and as a ratio
// against the reference of this run: the entry script plus the stylesheet,
// which every window loads. It also names the view chunks each window
// loaded, and flags a window that loads another window's view.
//   node bench/web-load/run.mjs [--keep]    (--keep leaves the build folder)
import { readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { brotliCompressSync } from "node:zlib";
import { buildPages, launchChromium, servePages } from "../lib/web.mjs";

const WINDOWS = [
  ["/", "App"],
  ["/hud", "HUD"],
  ["/recording-control", "RecordingControlWindow"],
  ["/snap-guide", "SnapGuide"],
  ["/popup/review", "ReviewPopup"],
  ["/popup/update", "UpdatePopup"],
  ["/popup/eula", "EulaPopup"],
  ["/popup/error", "ErrorPopup"],
];
const VIEW_CHUNKS = WINDOWS.map(([, chunk]) => chunk);

const outDir = await buildPages("tq-web-load-");
const { server, origin } = await servePages(outDir);
const browser = await launchChromium();

const brotli = (bytes) => brotliCompressSync(bytes).length;
const chunkOf = (name) => name.replace(/^\/assets\//, "").replace(/-[A-Za-z0-9_-]{8}\.(js|css)$/, "");

const rows = [];
try {
  for (const [path, ownView] of WINDOWS) {
    const context = await browser.newContext();
    const page = await context.newPage();
    // Never reach a real engine: another run's stand-in may listen there.
    await page.route("http://localhost:38420/**", (route) => route.abort());
    const files = new Map();
    const reading = [];
    page.on("response", (response) => {
      const type = response.request().resourceType();
      if (type !== "script" && type !== "stylesheet") return;
      const url = new URL(response.url());
      if (url.origin !== origin) return;
      reading.push(response.body().then((bytes) => files.set(url.pathname, { type, bytes })));
    });
    await page.goto(origin + path, { waitUntil: "networkidle" });
    await page.locator("[data-view]").first().waitFor({ state: "attached" });
    await page.waitForLoadState("networkidle");
    await Promise.all(reading);
    await context.close();

    const list = [...files.entries()].map(([name, f]) => ({ name, chunk: chunkOf(name), ...f }));
    const sum = (type, measure) => list.filter((f) => f.type === type).reduce((n, f) => n + measure(f.bytes), 0);
    const views = list.map((f) => f.chunk).filter((c) => VIEW_CHUNKS.includes(c));
    rows.push({
      path,
      ownView,
      files: list.length,
      js: sum("script", (b) => b.length),
      jsBr: sum("script", brotli),
      css: sum("stylesheet", (b) => b.length),
      cssBr: sum("stylesheet", brotli),
      views,
      chunks: list.filter((f) => f.type === "script").map((f) => f.chunk),
    });
  }
} finally {
  await browser.close();
  server.close();
}

// Reference: the entry script and the stylesheet alone.
const entry = readFileSync(join(outDir, "index.html"), "utf8");
const refFiles = [...entry.matchAll(/(?:src|href)="(\/assets\/[^"]+\.(?:js|css))"/g)].map((m) => readFileSync(join(outDir, m[1])));
const reference = refFiles.reduce((n, b) => n + b.length, 0);
const referenceBr = refFiles.reduce((n, b) => n + brotli(b), 0);
if (!process.argv.includes("--keep")) rmSync(outDir, { recursive: true, force: true });

const kb = (n) => (n / 1024).toFixed(1).padStart(7);
console.log(`reference (entry script + stylesheet): ${kb(reference)} KiB raw, ${kb(referenceBr)} KiB brotli`);
console.log("");
console.log("window               files   JS KiB  JS br   CSS KiB CSS br   total/ref  views loaded");
let misrouted = 0;
for (const r of rows) {
  const ratio = ((r.js + r.css) / reference).toFixed(2);
  const others = r.views.filter((v) => v !== r.ownView);
  if (others.length > 0 || !r.views.includes(r.ownView)) misrouted++;
  console.log(
    `${r.path.padEnd(20)} ${String(r.files).padStart(5)} ${kb(r.js)} ${kb(r.jsBr)} ${kb(r.css)} ${kb(r.cssBr)} ${ratio.padStart(10)}x  ${r.views.join(", ")}${others.length ? "  <- loads another window's view" : ""}`,
  );
}
console.log("");
for (const r of rows) console.log(`${r.path}: ${r.chunks.join(" ")}`);
if (misrouted > 0) {
  console.log(`\n${misrouted} window(s) load a view that is not their own`);
  process.exitCode = 1;
}
