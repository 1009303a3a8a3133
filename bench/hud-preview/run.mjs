#!/usr/bin/env node
// How long a live-preview revision takes to reach the screen as the preview
// grows: from the HUD page receiving a "transcription.preview" frame to its
// text in the card and painted, with previews of 1,000, 10,000 and 50,000
// characters. Two cases per size: the whole text arriving in one revision,
// and one word more on a card that already shows it. Figures are ratios
// against the 1,000-character case of the same run.
//   node bench/hud-preview/run.mjs [--words N] [--limit-s S] [--keep]
// The page is the production build of the HUD in Debian's Chromium; the bench
// plays the engine itself (the page's socket and requests are answered in
// the browser), so it binds no fixed port.
import { rmSync } from "node:fs";
import { buildPages, launchChromium, servePages } from "../lib/web.mjs";

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? Number(args[i + 1]) : fallback;
};
const WORD_STEPS = option("--words", 7);
const LIMIT_MS = option("--limit-s", 90) * 1000;
const SIZES = [1_000, 10_000, 50_000];

const outDir = await buildPages("tq-hud-preview-");
const { server, origin } = await servePages(outDir);
const browser = await launchChromium();

/** Words of a dictation, `chars` characters in all (the last word cut to fit). */
function textOf(chars, seed) {
  const words = ["please", "move", "the", "meeting", "to", "thursday", "at", "ten", "and", "tell", "everyone", "on", "team"];
  let out = "";
  for (let i = 0; out.length < chars; i++) out += (out ? " " : "") + words[(i * 7 + seed) % words.length];
  return out.slice(0, chars).trimEnd();
}

// In the page: the time each preview frame arrives (taken before anything
// else reads it), and a wait for a text to be in the card and painted.
function pageProbe() {
  const received = new Map();
  const Native = window.WebSocket;
  window.WebSocket = class extends Native {
    constructor(...a) {
      super(...a);
      this.addEventListener("message", (e) => {
        const t = performance.now();
        const m = /"revision":(\d+)/.exec(typeof e.data === "string" ? e.data.slice(0, 200) : "");
        if (m) received.set(Number(m[1]), t);
      });
    }
  };
  let armed = null;
  window.__previewBench = {
    arm(revision, length) {
      armed = new Promise((resolve) => {
        const shown = () => document.querySelector("[data-testid=preview-text]")?.textContent?.length === length;
        const painted = () =>
          requestAnimationFrame(() => {
            const ch = new MessageChannel();
            ch.port1.onmessage = () => resolve(performance.now() - received.get(revision));
            ch.port2.postMessage(0);
          });
        const mo = new MutationObserver(() => {
          if (received.has(revision) && shown()) {
            mo.disconnect();
            painted();
          }
        });
        mo.observe(document.body, { subtree: true, childList: true, characterData: true });
      });
    },
    result: () => armed,
  };
}

/** A fresh HUD page whose engine is this bench. */
async function openHud() {
  const context = await browser.newContext({ viewport: { width: 600, height: 400 } });
  const page = await context.newPage();
  let socket = null;
  await page.route("http://localhost:38420/**", (route) =>
    route.fulfill({
      status: 200,
      contentType: "application/json",
      headers: { "Access-Control-Allow-Origin": "*" },
      body: route.request().url().includes("screen-reader") ? '{"active":false}' : "{}",
    }),
  );
  await page.routeWebSocket("ws://localhost:38420/ws", (ws) => {
    socket = ws;
  });
  // after the socket route, whose own stand-in for the page's WebSocket this one wraps
  await page.addInitScript(pageProbe);
  if (process.env.BENCH_DEBUG) page.on("console", (m) => console.log("page:", m.text()));
  await page.goto(origin + "/hud");
  await page.locator("[data-view=hud]").waitFor({ state: "attached" });
  for (let i = 0; i < 100 && !socket; i++) await new Promise((r) => setTimeout(r, 50));
  if (!socket) throw new Error("the HUD page opened no socket");
  const send = (m) => socket.send(JSON.stringify(m));
  send({ type: "dictation.state", version: 1, recording_id: 1, phase: "recording", origin: "push_to_talk", hud_enabled: true, preview_enabled: true, screen_reader_detected: false });
  await page.locator("[data-testid=live-preview-card]").waitFor();
  return {
    context,
    /** Milliseconds from the frame's arrival to its text painted; null past the limit. */
    async revision(rev, text) {
      await page.evaluate(([r, n]) => window.__previewBench.arm(r, n), [rev, text.length]);
      send({ type: "transcription.preview", recording_id: 1, presentation_version: 1, revision: rev, text, stable_char_count: 0, mutable_start_char_count: 0, freeze: false });
      return Promise.race([page.evaluate(() => window.__previewBench.result()), new Promise((r) => setTimeout(() => r(null), LIMIT_MS))]);
    },
  };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const rows = [];
try {
  for (const size of SIZES) {
    const hud = await openHud();
    // warm-up: a few words, so the card, its font and the reveal have started
    let text = textOf(40, size);
    let rev = 1;
    await hud.revision(rev, text);
    await new Promise((r) => setTimeout(r, 400));
    // the rest of the text at once (it grows the first words)
    text = textOf(size, size);
    const whole = await hud.revision(++rev, text);
    let words = null;
    if (whole !== null) {
      await new Promise((r) => setTimeout(r, 1500));
      const steps = [];
      for (let i = 0; i < WORD_STEPS; i++) {
        text += " word" + i;
        const ms = await hud.revision(++rev, text);
        if (ms === null) break;
        steps.push(ms);
        await new Promise((r) => setTimeout(r, 120));
      }
      words = steps.length === WORD_STEPS ? median(steps) : null;
    }
    rows.push({ size, whole, words });
    if (whole === null || words === null) break; // the page is stuck: the later sizes would be too
    await hud.context.close();
  }
} finally {
  await browser.close();
  server.close();
  if (!args.includes("--keep")) rmSync(outDir, { recursive: true, force: true });
}

const ref = rows[0];
const fmt = (ms) => (ms === null ? `> ${LIMIT_MS / 1000} s`.padStart(10) : `${ms.toFixed(1)} ms`.padStart(10));
const ratio = (ms, base) => (ms === null || base === null ? "-" : `${(ms / base).toFixed(2)}x`).padStart(8);
console.log(`reference: the ${ref.size.toLocaleString("en")}-character preview of this run`);
console.log("");
console.log("preview chars   whole text in one revision   one word more (median of " + WORD_STEPS + ")");
for (const r of rows) {
  console.log(`${r.size.toLocaleString("en").padStart(13)}   ${fmt(r.whole)} ${ratio(r.whole, ref.whole)}          ${fmt(r.words)} ${ratio(r.words, ref.words)}`);
}
for (const size of SIZES.slice(rows.length)) console.log(`${size.toLocaleString("en").padStart(13)}   not measured (an earlier size passed the limit)`);
