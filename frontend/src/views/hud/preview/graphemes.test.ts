import { describe, expect, it } from "vitest";
import { EMPTY_REVEAL, revealGraphemes, splitGraphemes } from "./graphemes";

describe("grapheme reveal", () => {
  it("keeps the identities of the unchanged prefix and reveals growth in order", () => {
    const a = revealGraphemes(EMPTY_REVEAL, "Hi");
    expect(a.clusters).toEqual([
      { id: 1, text: "H", revealIndex: 0 },
      { id: 2, text: "i", revealIndex: 1 },
    ]);
    const b = revealGraphemes(a, "Hi there");
    expect(b.clusters[0]).toBe(a.clusters[0]);
    expect(b.clusters[1]).toBe(a.clusters[1]);
    expect(b.clusters.slice(2).map((c) => [c.id, c.revealIndex])).toEqual([
      [3, 0],
      [4, 1],
      [5, 2],
      [6, 3],
      [7, 4],
      [8, 5],
    ]);
  });

  it("shows a rewritten tail at once, with new identities", () => {
    const a = revealGraphemes(EMPTY_REVEAL, "the cat sat");
    const b = revealGraphemes(a, "the dog sat");
    expect(b.clusters.slice(0, 4).map((c) => c.id)).toEqual([1, 2, 3, 4]);
    expect(b.clusters.slice(4).every((c) => c.revealIndex === null && c.id > 11)).toBe(true);
    expect(b.clusters.map((c) => c.text).join("")).toBe("the dog sat");
  });

  it("returns the same state for the same text", () => {
    const a = revealGraphemes(EMPTY_REVEAL, "same");
    expect(revealGraphemes(a, "same")).toBe(a);
  });

  it("treats emoji sequences and combining marks as single clusters", () => {
    expect(splitGraphemes("a👨‍👩‍👧e\u0301🇫🇮")).toEqual(["a", "👨‍👩‍👧", "e\u0301", "🇫🇮"]);
    const a = revealGraphemes(EMPTY_REVEAL, "👍🏽");
    expect(a.clusters).toHaveLength(1);
  });
});
