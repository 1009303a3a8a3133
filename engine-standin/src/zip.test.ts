import { describe, expect, it } from "vitest";
import { buildZip, readZip } from "./zip.js";

describe("buildZip", () => {
  it("writes entries that read back byte for byte, compressed or stored", () => {
    const big = Buffer.from("[2026-03-01T08:15:30.250Z] [INFO] line\n".repeat(2000));
    const tiny = Buffer.from("x");
    const zip = buildZip([
      { name: "frontend/main.log", data: big },
      { name: "tiny.txt", data: tiny },
      { name: "empty.log", data: Buffer.alloc(0) },
      { name: "notes-é.txt", data: Buffer.from("ü") },
    ]);
    expect(zip.length).toBeLessThan(big.length / 10);
    const files = readZip(zip);
    expect([...files.keys()]).toEqual(["frontend/main.log", "tiny.txt", "empty.log", "notes-é.txt"]);
    expect(files.get("frontend/main.log")!.equals(big)).toBe(true);
    expect(files.get("tiny.txt")!.toString()).toBe("x");
    expect(files.get("empty.log")!.length).toBe(0);
  });
});
