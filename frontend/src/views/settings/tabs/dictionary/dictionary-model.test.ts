import { describe, expect, it } from "vitest";
import {
  addFilter,
  addReplacement,
  editFilter,
  editReplacement,
  entriesOf,
  needsFillerPrefill,
  removeFilter,
  removeReplacement,
  replacementsOf,
  replacementsPatch,
  type ReplacementPair,
} from "./dictionary-model";

const pairs = (...p: Array<[string, string]>): ReplacementPair[] => p;

describe("adding", () => {
  it.each([
    ["a capitalised word already listed in lower case", ["um", "er"], "Um", null],
    ["a new capitalised word, stored lower-cased at the front", ["um"], "Foo", ["foo", "um"]],
    ["a blank word", ["um"], "   ", null],
  ])("a filter: %s", (_name, filters, word, expected) => {
    expect(addFilter(filters, word)).toEqual(expected);
  });

  it.each([
    ["an upper-case word as its own replacement", pairs(["a", "b"]), "NASA", "NASA", pairs(["nasa", "NASA"], ["a", "b"])],
    ["a word that already has one: one pair, now first", pairs(["x", "y"], ["teh", "tha"]), "Teh", " the ", pairs(["teh", "the"], ["x", "y"])],
    ["without a replacement", pairs(), "word", "  ", null],
  ])("a replacement: %s", (_name, before, word, replacement, expected) => {
    expect(addReplacement(before, word, replacement)).toEqual(expected);
  });
});

describe("removing and editing", () => {
  it("removes every occurrence of a filter and exactly the one pair of a word, whatever it holds", () => {
    expect(removeFilter(["a", "b", "a"], "a")).toEqual(["b"]);
    const odd = pairs(["a.b", "1"], ["a*", "2"], ['"q"', "3"]);
    expect(removeReplacement(odd, "a*")).toEqual(pairs(["a.b", "1"], ['"q"', "3"]));
  });

  it("edits in place, lower-casing the word, and refuses an empty field or another entry's word", () => {
    expect(editFilter(["a", "b", "a"], "a", "C")).toEqual(["c", "b", "c"]);
    expect(editFilter(["a", "b"], "a", "B")).toBeNull();
    expect(editFilter(["a", "b"], "a", "A")).toEqual(["a", "b"]);
    expect(editFilter(["a"], "a", " ")).toBeNull();

    const before = pairs(["one", "1"], ["two", "2"], ["three", "3"]);
    expect(editReplacement(before, "two", "Deux", " II ")).toEqual(pairs(["one", "1"], ["deux", "II"], ["three", "3"]));
    expect(editReplacement(before, "two", "one", "x")).toBeNull();
    expect(editReplacement(before, "two", "two", "")).toBeNull();
  });
});

describe("words that are also names of object members", () => {
  it("keeps them as ordinary entries through a save and a reload of the settings", () => {
    let list: ReplacementPair[] = [];
    for (const word of ["hasOwnProperty", "constructor", "__proto__", "toString"]) {
      list = addReplacement(list, word, `${word}!`)!;
    }
    const patch = replacementsPatch(list);
    const reloaded = replacementsOf(JSON.parse(JSON.stringify(patch)));
    expect(reloaded).toEqual(pairs(["tostring", "toString!"], ["__proto__", "__proto__!"], ["constructor", "constructor!"], ["hasownproperty", "hasOwnProperty!"]));
    expect(replacementsOf(JSON.parse(JSON.stringify(replacementsPatch(removeReplacement(reloaded, "__proto__")))))).toEqual(
      pairs(["tostring", "toString!"], ["constructor", "constructor!"], ["hasownproperty", "hasOwnProperty!"]),
    );
  });

  it("lists replacements first, then filters, and ignores members that are not text", () => {
    const config = { word_filters: ["um", 3], word_replacements: { teh: "the", n: null } };
    expect(entriesOf(["um"], replacementsOf(config))).toEqual([
      { type: "replace", word: "teh", replacement: "the" },
      { type: "filter", word: "um" },
    ]);
  });
});

describe("the fresh-install prefill", () => {
  it.each([
    [{ setup_completed: false }, true],
    [{ setup_completed: false, word_boosts: [], word_filters: [], word_replacements: {} }, true],
    [{ setup_completed: false, word_boosts: ["Kubernetes"] }, false],
    [{ setup_completed: false, word_filters: ["like"] }, false],
    [{ setup_completed: false, word_replacements: { a: "b" } }, false],
    [{ setup_completed: true }, false],
    [{}, false],
  ])("%j → %s", (config, expected) => {
    expect(needsFillerPrefill(config)).toBe(expected);
  });
});
