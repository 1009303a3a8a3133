// Counts passed and failed test cases in JUnit XML reports.
// Usage: node junit-count.mjs report.xml...          → prints "<passed> <failed>"
//        node junit-count.mjs --failed [N] report.xml... → prints the failed
//        tests' names, one a line, at most N (30 by default)
import { readFileSync, existsSync } from "node:fs";

const args = process.argv.slice(2);
let listLimit = -1;
if (args[0] === "--failed") {
  args.shift();
  listLimit = /^\d+$/.test(args[0] ?? "") ? Number(args.shift()) : 30;
}

const entities = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'" };
const unescape = (s) => s.replace(/&(amp|lt|gt|quot|apos);/g, (_, e) => entities[e]);
const attribute = (head, name) => {
  const m = head.match(new RegExp(`\\s${name}="([^"]*)"`));
  return m ? unescape(m[1]) : "";
};

let passed = 0;
let failed = 0;
const failedNames = [];
for (const file of args) {
  if (!existsSync(file)) continue;
  const xml = readFileSync(file, "utf8");
  const cases = xml.match(/<testcase\b[\s\S]*?(?:\/>|<\/testcase>)/g) ?? [];
  for (const c of cases) {
    const head = c.match(/^<testcase\b[^>]*>/)?.[0] ?? "";
    if (/<(failure|error)\b/.test(c) || /\bstatus="fail/.test(head)) {
      failed += 1;
      // ctest repeats the name as the class; Vitest's class is the file.
      const name = attribute(head, "name");
      const cls = attribute(head, "classname");
      failedNames.push(cls && cls !== name ? `${cls} > ${name}` : name);
    } else if (/<skipped\b/.test(c) || /\bstatus="(notrun|disabled)"/.test(head)) continue;
    else passed += 1;
  }
}
if (listLimit >= 0) {
  for (const name of failedNames.slice(0, listLimit)) console.log(name);
  if (failedNames.length > listLimit) console.log(`... and ${failedNames.length - listLimit} more`);
} else {
  console.log(`${passed} ${failed}`);
}
