// Records what the code under test writes to the console, one entry per call.
// Test code only.
import { vi } from "vitest";

export interface ConsoleLine {
  level: "log" | "warn" | "error";
  text: string;
}

export function captureConsole(): { lines: ConsoleLine[]; texts: () => string[]; clear: () => void } {
  const lines: ConsoleLine[] = [];
  for (const level of ["log", "warn", "error"] as const) {
    vi.spyOn(console, level).mockImplementation((...args: unknown[]) => {
      lines.push({ level, text: args.map(String).join(" ") });
    });
  }
  return { lines, texts: () => lines.map((l) => l.text), clear: () => (lines.length = 0) };
}
