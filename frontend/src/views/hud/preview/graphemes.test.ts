import { describe, expect, it } from "vitest";
import { EMPTY_REVEAL, GRAPHEME_REVEAL_MAX, GRAPHEME_REVEAL_S, GRAPHEME_STAGGER_S, revealGraphemes, splitGraphemes, type RevealState } from "./graphemes";

const texts = (s: RevealState) => s.live.map((g) => g.text);
/** Long enough after `now` for every reveal of `n` clusters to be over. */
const after = (now: number, n: number) => now + (n * GRAPHEME_STAGGER_S + GRAPHEME_REVEAL_S) * 1000 + 1000;

describe("grapheme reveal", () => {
  it("keeps the identities of the unchanged prefix and reveals growth in order", () => {
    const a = revealGraphemes(EMPTY_REVEAL, "Hi", 0);
    expect(a.settled).toBe("");
    expect(a.live.map((g) => [g.id, g.text, g.revealIndex])).toEqual([
      [1, "H", 0],
      [2, "i", 1],
    ]);
    const b = revealGraphemes(a, "Hi there", 10);
    expect(b.live[0]).toBe(a.live[0]);
    expect(b.live[1]).toBe(a.live[1]);
    expect(b.live.slice(2).map((g) => [g.id, g.revealIndex])).toEqual([
      [3, 0],
      [4, 1],
      [5, 2],
      [6, 3],
      [7, 4],
      [8, 5],
    ]);
  });

  it("turns clusters whose reveal is over into settled text at the next revision, so a revision holds only what it adds", () => {
    const long = Array.from({ length: 8000 }, (_, i) => `w${i}`).join(" ");
    // a page of text at once: its last clusters are revealed one after another, the rest shows at once
    const a = revealGraphemes(EMPTY_REVEAL, long, 0);
    expect(a.settled).toBe(long.slice(0, -GRAPHEME_REVEAL_MAX));
    expect(a.live.map((g) => g.revealIndex)).toEqual(Array.from({ length: GRAPHEME_REVEAL_MAX }, (_, i) => i));
    // one word more, once the first revision's reveal is over
    const b = revealGraphemes(a, long + " more", after(0, long.length));
    expect(b.settled).toBe(long);
    expect(texts(b)).toEqual([..." more"]);
    expect(b.live.map((g) => g.revealIndex)).toEqual([0, 1, 2, 3, 4]);
    // a word that came while the one before was still revealing: both stay elements, the older with its identity
    const c = revealGraphemes(b, long + " more words", after(0, long.length) + 50);
    expect(c.settled).toBe(long);
    expect(c.live.slice(0, 5)).toEqual(b.live);
  });

  it("shows a rewritten tail at once, as one run with a new identity, also where it reaches into the settled text", () => {
    const a = revealGraphemes(EMPTY_REVEAL, "the cat sat", 0);
    const b = revealGraphemes(a, "the dog sat", 1);
    expect(b.live.slice(0, 4)).toEqual(a.live.slice(0, 4));
    expect(b.live.slice(4)).toEqual([{ id: 12, text: "dog sat", revealIndex: null, revealedAt: 1 }]);
    // a word more: the run is kept, the word revealed
    const c = revealGraphemes(b, "the dog sat on", 2);
    expect(c.live.slice(0, 5)).toEqual(b.live);
    expect(texts(c).slice(5)).toEqual([" ", "o", "n"]);
    // a rewrite inside the run cuts it before the cluster the change touches
    const d = revealGraphemes(c, "the dot", 3);
    expect(d.live.slice(0, 4)).toEqual(a.live.slice(0, 4));
    expect(d.live.slice(4).map((g) => [g.id, g.text])).toEqual([
      [12, "d"],
      [16, "ot"],
    ]);

    const settled = revealGraphemes(a, "the cat sat on", after(0, 20));
    expect(settled.settled).toBe("the cat sat");
    // shown at once behind settled text: plain text straight away
    const rewritten = revealGraphemes(settled, "the cat stood", after(0, 20) + 1);
    expect(rewritten).toMatchObject({ text: "the cat stood", settled: "the cat stood", live: [] });
  });

  it("re-makes a cluster that the next text extends (a combining mark), and still reveals it as growth", () => {
    const a = revealGraphemes(EMPTY_REVEAL, "cafe", 0);
    const b = revealGraphemes(a, "cafe\u0301!", 1);
    expect(texts(b)).toEqual(["c", "a", "f", "e\u0301", "!"]);
    expect(b.live.slice(0, 3)).toEqual(a.live.slice(0, 3));
    expect(b.live[3]!.id).not.toBe(a.live[3]!.id);
    expect(b.live.slice(3).map((g) => g.revealIndex)).toEqual([0, 1]);
  });

  it("draws everything as settled text when nothing animates", () => {
    const a = revealGraphemes(EMPTY_REVEAL, "no motion", 0, false);
    expect(a).toMatchObject({ settled: "no motion", live: [] });
    expect(revealGraphemes(a, "no motion here", 1, false)).toMatchObject({ settled: "no motion here", live: [] });
  });

  it("returns the same state for the same text", () => {
    const a = revealGraphemes(EMPTY_REVEAL, "same", 0);
    expect(revealGraphemes(a, "same", 5000)).toBe(a);
  });

  it("keeps its clusters true to the whole text through growth, rewrites and cuts", () => {
    // Clusters that join across a change: flags in pairs, a family joined by ZWJ, combining marks.
    const pieces = ["a", " ", "🇫", "🇮", "👨", "\u200d", "👩", "\u200d", "👧", "e", "\u0301", "\u0308", "x", "👍", "🏽", "?"];
    let seed = 7;
    const rand = (n: number) => ((seed = (seed * 1103515245 + 12345) >>> 0) % n);
    let state = EMPTY_REVEAL;
    let text = "";
    for (let step = 0; step < 400; step++) {
      const roll = rand(10);
      if (roll < 6) {
        for (let k = rand(4) + 1; k > 0; k--) text += pieces[rand(pieces.length)];
      } else if (roll < 9) {
        text = text.slice(0, Math.max(0, text.length - rand(6)));
        if (/[\ud800-\udbff]$/.test(text)) text = text.slice(0, -1);
        text += pieces[rand(pieces.length)];
      } else {
        text = text.slice(0, rand(text.length + 1));
        if (/[\ud800-\udbff]$/.test(text)) text = text.slice(0, -1);
      }
      state = revealGraphemes(state, text, step * 40);
      // every piece begins and ends between clusters of the whole text, and a piece revealed is one cluster
      const ends = new Set<number>([0]);
      let end = 0;
      for (const c of splitGraphemes(text)) ends.add((end += c.length));
      let at = state.settled.length;
      expect(ends.has(at)).toBe(true);
      for (const g of state.live) {
        if (g.revealIndex !== null) expect(splitGraphemes(g.text)).toEqual([g.text]);
        at += g.text.length;
        expect(ends.has(at)).toBe(true);
      }
      expect(state.settled + texts(state).join("")).toBe(text);
      expect(state.text).toBe(text);
    }
  });
});

describe("splitGraphemes", () => {
  it("treats emoji sequences and combining marks as single clusters", () => {
    expect(splitGraphemes("a👨‍👩‍👧e\u0301🇫🇮")).toEqual(["a", "👨‍👩‍👧", "e\u0301", "🇫🇮"]);
    expect(revealGraphemes(EMPTY_REVEAL, "👍🏽", 0).live).toHaveLength(1);
  });

  it("splits a long text piece by piece as the whole text splits, a cluster longer than a piece included", () => {
    const unit = "say 👨‍👩‍👧 and e\u0301\u0301 or 🇫🇮🇸🇪 ";
    const long = unit.repeat(200) + "x" + "\u0301".repeat(1500) + unit.repeat(20);
    const seg = new Intl.Segmenter(undefined, { granularity: "grapheme" });
    const expected = Array.from(seg.segment(long), (s) => s.segment);
    expect(splitGraphemes(long)).toEqual(expected);
  });
});
