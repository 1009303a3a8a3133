// The HUD, the recording control and the snap guide load no settings code:
// nothing of theirs (nor the foundation every window shares) imports the kit.
import { describe, expect, it } from "vitest";
import { readFileSync, readdirSync, statSync } from "node:fs";
import { join, relative, resolve } from "node:path";

const SRC = resolve(import.meta.dirname, "..");
const LEAN = ["views/hud", "views/recording-control", "views/snap-guide", "overlay", "foundation"];

function sources(dir: string): string[] {
  let out: string[] = [];
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) out = out.concat(sources(path));
    else if (/\.(ts|tsx)$/.test(name) && !/\.test\.tsx?$/.test(name)) out.push(path);
  }
  return out;
}

describe("kit boundary", () => {
  it("no HUD-side or foundation module imports from src/ui", () => {
    const offenders: string[] = [];
    for (const folder of LEAN) {
      const dir = join(SRC, folder);
      let files: string[];
      try {
        files = sources(dir);
      } catch {
        continue;
      }
      for (const file of files) {
        const text = readFileSync(file, "utf8");
        for (const m of text.matchAll(/from\s+["']([^"']+)["']|import\(\s*["']([^"']+)["']\s*\)/g)) {
          const spec = m[1] ?? m[2]!;
          if (!spec.startsWith(".")) continue;
          const target = relative(SRC, resolve(join(file, ".."), spec));
          if (target === "ui" || target.startsWith("ui/")) offenders.push(`${relative(SRC, file)} -> ${spec}`);
        }
      }
    }
    expect(offenders).toEqual([]);
  });
});
