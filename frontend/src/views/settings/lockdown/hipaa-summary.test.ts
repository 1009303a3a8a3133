// The HIPAA summary the Lockdown dialogs link to: the file shipped with the
// web assets is exactly what the script makes from its source, and it is a
// well-formed one-page PDF with the title and sections the dialogs promise.
// @vitest-environment node
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { OUTPUT_PATH, SOURCE_PATH, buildSummaryPdf, parseSummary } from "../../../../scripts/hipaa-summary.mjs";

const latin1 = (bytes: Uint8Array) => Buffer.from(bytes).toString("latin1");

describe("HIPAA summary", () => {
  const source = readFileSync(SOURCE_PATH, "utf8");
  const built = buildSummaryPdf(source);

  it("is shipped exactly as the script builds it from its source", () => {
    expect(Buffer.from(readFileSync(OUTPUT_PATH)).equals(Buffer.from(built))).toBe(true);
  });

  it("is one page whose cross-reference table points at every object", () => {
    const text = latin1(built);
    expect(text.startsWith("%PDF-1.4\n")).toBe(true);
    expect(text.endsWith("%%EOF\n")).toBe(true);
    expect(text.match(/\/Type \/Page\b/g)).toHaveLength(1);
    expect(text).toContain("/Count 1");
    const startxref = Number(/startxref\n(\d+)\n%%EOF\n$/.exec(text)![1]);
    expect(text.slice(startxref, startxref + 5)).toBe("xref\n");
    const [, count] = /^xref\n0 (\d+)\n/.exec(text.slice(startxref))!;
    const rows = text.slice(startxref).split("\n").slice(3, 2 + Number(count));
    rows.forEach((row, i) => {
      const offset = Number(row.slice(0, 10));
      expect(text.slice(offset).startsWith(`${i + 1} 0 obj\n`)).toBe(true);
    });
    const length = Number(/\/Length (\d+) >>\nstream\n/.exec(text)![1]);
    const start = text.indexOf("stream\n") + "stream\n".length;
    expect(text.slice(start + length, start + length + "endstream".length)).toBe("endstream");
  });

  it("has the title, the version line and the five sections, covering the six safeguards", () => {
    const blocks = parseSummary(source);
    expect(blocks[0]).toEqual({ kind: "title", text: "Lockdown Mode and HIPAA" });
    expect(blocks[1]).toEqual({ kind: "version", text: "Version: July 2026" });
    expect(blocks.filter((b) => b.kind === "heading").map((b) => b.text)).toEqual([
      "About this document",
      "What Lockdown Mode covers",
      "Why there is no Business Associate Agreement",
      "What this is not",
      "What remains your responsibility",
    ]);
    const covers = source.slice(source.indexOf("## What Lockdown Mode covers"), source.indexOf("## Why"));
    expect(covers).toContain("45 CFR 164.312");
    for (const safeguard of ["Access control", "Automatic logoff", "Encryption at rest", "Audit controls", "Integrity", "Person authentication"]) {
      expect(covers).toContain(`- ${safeguard}:`);
    }
    // every heading is drawn on the page
    const page = latin1(built);
    for (const b of blocks.filter((b) => b.kind !== "paragraph" && b.kind !== "bullet")) {
      expect(page).toContain(`(${b.text.replace(/[()\\]/g, "\\$&")}) Tj`);
    }
  });

  it("refuses text that would not fit on the page or that the faces cannot show", () => {
    expect(() => buildSummaryPdf(source + "\n" + "More words to run past the bottom of the page. ".repeat(120))).toThrow(/past the page/);
    expect(() => buildSummaryPdf("# Title\nVersion\n\u201cquoted\u201d\n")).toThrow(/printable ASCII/);
  });
});
