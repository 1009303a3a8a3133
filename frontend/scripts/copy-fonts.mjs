#!/usr/bin/env node
// Copies the web fonts from their npm packages to public/fonts under the
// fixed names the stylesheet uses (latin subsets), with their licences.
// Run after updating a font package: node scripts/copy-fonts.mjs
import { copyFileSync, mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const modules = join(root, "node_modules");
const out = join(root, "public", "fonts");

const FONTS = [
  ["@fontsource/outfit/files/outfit-latin-300-normal.woff2", "Outfit-Light.woff2"],
  ["@fontsource/outfit/files/outfit-latin-400-normal.woff2", "Outfit-Regular.woff2"],
  ["@fontsource/outfit/files/outfit-latin-500-normal.woff2", "Outfit-Medium.woff2"],
  ["@fontsource/outfit/files/outfit-latin-600-normal.woff2", "Outfit-SemiBold.woff2"],
  ["@fontsource/figtree/files/figtree-latin-400-normal.woff2", "Figtree-Regular.woff2"],
  ["@fontsource/figtree/files/figtree-latin-500-normal.woff2", "Figtree-Medium.woff2"],
  ["@fontsource/figtree/files/figtree-latin-700-normal.woff2", "Figtree-Bold.woff2"],
  ["@fontsource-variable/inter/files/inter-latin-wght-normal.woff2", "Inter-Variable.woff2"],
  ["@fontsource/outfit/LICENSE", "LICENSE-Outfit.txt"],
  ["@fontsource/figtree/LICENSE", "LICENSE-Figtree.txt"],
  ["@fontsource-variable/inter/LICENSE", "LICENSE-Inter.txt"],
];

mkdirSync(out, { recursive: true });
for (const [from, to] of FONTS) {
  copyFileSync(join(modules, from), join(out, to));
  console.log(`fonts/${to}`);
}
