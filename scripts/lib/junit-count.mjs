// Counts passed and failed test cases in JUnit XML reports.
// Usage: node junit-count.mjs report.xml...  → prints "<passed> <failed>"
import { readFileSync, existsSync } from "node:fs";

let passed = 0;
let failed = 0;
for (const file of process.argv.slice(2)) {
  if (!existsSync(file)) continue;
  const xml = readFileSync(file, "utf8");
  const cases = xml.match(/<testcase\b[\s\S]*?(?:\/>|<\/testcase>)/g) ?? [];
  for (const c of cases) {
    const head = c.match(/^<testcase\b[^>]*>/)?.[0] ?? "";
    if (/<(failure|error)\b/.test(c) || /\bstatus="fail/.test(head)) failed += 1;
    else if (/<skipped\b/.test(c) || /\bstatus="(notrun|disabled)"/.test(head)) continue;
    else passed += 1;
  }
}
console.log(`${passed} ${failed}`);
