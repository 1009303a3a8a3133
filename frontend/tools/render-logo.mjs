#!/usr/bin/env node
// Renders the logo's drawing (src/assets/logo.svg) into the PNG that the
// pages embed (src/assets/logo.png), 256 by 256 pixels on a transparent
// background, in Debian's Chromium.
//   node tools/render-logo.mjs
import { readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";

const root = fileURLToPath(new URL("..", import.meta.url));
const require = createRequire(root + "package.json");
const { chromium } = require("playwright-core");

const svg = readFileSync(root + "src/assets/logo.svg", "utf8");
const browser = await chromium.launch({
  executablePath: process.env.TQ_CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
  args: ["--disable-gpu", ...(process.getuid?.() === 0 ? ["--no-sandbox"] : [])],
});
try {
  const page = await browser.newPage({ viewport: { width: 256, height: 256 } });
  await page.setContent(`<html><body style="margin:0;background:transparent">${svg}</body></html>`);
  const png = await page.locator("svg").screenshot({ omitBackground: true });
  writeFileSync(root + "src/assets/logo.png", png);
  console.log(`logo.png: ${png.length} bytes`);
} finally {
  await browser.close();
}
