import { describe, expect, it } from "vitest";
import { formatByteSize, rangeFillStyle, settingsGroupSlug } from "./format";
import { bubblePlacement } from "./tooltip-placement";
import {
  choosePanelSide,
  filterOptions,
  groupOptionsByLabel,
  initialFocusIndex,
  panelHeightLimit,
  stepEnabledIndex,
  edgeEnabledIndex,
  triggerAccessibleName,
  typeAheadMatch,
  typeAheadStep,
  TYPE_AHEAD_RESET,
  type SelectOption,
} from "./select-dropdown/logic";

describe("formatters", () => {
  it.each([
    [0, "0 MB"],
    [-5, "0 MB"],
    [Number.NaN, "0 MB"],
    [Number.POSITIVE_INFINITY, "0 MB"],
    [1, "1 MB"],
    [1.5 * 1024 * 1024, "2 MB"],
    [1_073_741_823, "1024 MB"],
    [1_073_741_824, "1.0 GB"],
    [2.26 * 1024 ** 3, "2.3 GB"],
  ])("formatByteSize(%s) is %s", (bytes, text) => {
    expect(formatByteSize(bytes)).toBe(text);
  });

  it.each([
    ["Audio & Input", "audio-input"],
    ["  Recording Indicator ", "recording-indicator"],
    ["Über Cloud—2", "ber-cloud-2"],
    ["---", ""],
  ])("settingsGroupSlug(%j) is %j", (title, slug) => {
    expect(settingsGroupSlug(title)).toBe(slug);
  });

  it.each([
    [5, 0, 10, "50%"],
    [15, 0, 10, "100%"],
    [-3, 0, 10, "0%"],
    [3, 3, 3, "0%"],
    [1, 0, 3, "33%"],
    [Number.NaN, 0, 10, "0%"],
  ])("rangeFillStyle(%s, %s, %s) fills %s", (value, min, max, fill) => {
    expect(rangeFillStyle(value, min, max)).toEqual({ "--range-fill": fill });
  });
});

const opt = (label: string, extra: Partial<SelectOption<string>> = {}): SelectOption<string> => ({ value: label.toLowerCase(), label, ...extra });

describe("dropdown logic", () => {
  it("groups consecutive options that share a group label, keeping indices", () => {
    const options = [
      opt("A", { groupLabel: "One" }),
      opt("B", { groupLabel: "One" }),
      opt("C"),
      opt("D", { groupLabel: "One" }),
      opt("E", { groupLabel: "Two" }),
    ];
    expect(groupOptionsByLabel(options).map((g) => [g.label, g.items.map((i) => i.index)])).toEqual([
      ["One", [0, 1]],
      [undefined, [2]],
      ["One", [3]],
      ["Two", [4]],
    ]);
  });

  it("filters on label, description, group label and value as text", () => {
    const options: SelectOption<unknown>[] = [
      { value: 1, label: "Parakeet", description: "Fast English" },
      { value: 2, label: "Qwen", groupLabel: "Multilingual" },
      { value: 300, label: "Cohere" },
      { value: 4, label: "ÉCOLE" },
    ];
    const labels = (q: string) => filterOptions(options, q).map((o) => o.label);
    expect(labels("  ENGLISH ")).toEqual(["Parakeet"]);
    expect(labels("multi")).toEqual(["Qwen"]);
    expect(labels("30")).toEqual(["Cohere"]);
    expect(labels("école")).toEqual(["ÉCOLE"]);
    expect(labels("   ")).toHaveLength(4);
    expect(labels("zzz")).toEqual([]);
  });

  it.each([
    ["Language", "English", undefined, "Language: English"],
    ["Language", "English", "Default", "Language: English. Default"],
    ["Language", undefined, undefined, "Language"],
    [undefined, "English", undefined, "English"],
  ])("names the trigger (%s, %s, %s) %j", (label, shown, description, name) => {
    expect(triggerAccessibleName(label, shown, description)).toBe(name);
  });

  it("moves over enabled options only, wrapping, from no option to the edges", () => {
    const options = [opt("A", { disabled: true }), opt("B"), opt("C", { disabled: true }), opt("D"), opt("E", { disabled: true })];
    expect(stepEnabledIndex(options, 1, 1)).toBe(3);
    expect(stepEnabledIndex(options, 3, 1)).toBe(1);
    expect(stepEnabledIndex(options, 1, -1)).toBe(3);
    expect(stepEnabledIndex(options, -1, 1)).toBe(1);
    expect(stepEnabledIndex(options, -1, -1)).toBe(3);
    expect(edgeEnabledIndex(options, "first")).toBe(1);
    expect(edgeEnabledIndex(options, "last")).toBe(3);
    expect(stepEnabledIndex([opt("X", { disabled: true })], 0, 1)).toBe(-1);
  });

  it("focuses the selected option when enabled, else the first enabled one", () => {
    const options = [opt("A", { disabled: true }), opt("B"), opt("C", { disabled: true })];
    expect(initialFocusIndex(options, "b")).toBe(1);
    expect(initialFocusIndex(options, "c")).toBe(1);
    expect(initialFocusIndex(options, "missing")).toBe(1);
  });

  describe("type-ahead", () => {
    const options = ["Safari", "Slack", "Spotify", "Swift", "Terminal", "Sway"].map((l) => opt(l));
    options.push(opt("Signal", { disabled: true }));

    /** Feeds keys at the given times (ms) from a focused option; answers the labels focused. */
    function run(keys: Array<[string, number]>, from = -1) {
      let state = TYPE_AHEAD_RESET;
      let current = from;
      const seen: string[] = [];
      for (const [key, at] of keys) {
        state = typeAheadStep(state, key, at);
        const match = typeAheadMatch(options, state.query, current);
        if (match >= 0) current = match;
        seen.push(match >= 0 ? options[match]!.label : "-");
      }
      return seen;
    }

    it.each([
      ["repeating a letter within 500 ms cycles through its options", [["s", 0], ["s", 300], ["s", 600], ["s", 900]], ["Safari", "Slack", "Spotify", "Swift"]],
      ["a second letter within 500 ms narrows the query", [["s", 0], ["w", 200]], ["Safari", "Swift"]],
      ["a pause over 500 ms starts a new query", [["s", 0], ["w", 501]], ["Safari", "-"]],
      ["exactly 500 ms still extends the query", [["s", 0], ["w", 500]], ["Safari", "Swift"]],
      ["the search wraps around and skips disabled options", [["t", 0], ["s", 1000], ["s", 1100], ["s", 1200]], ["Terminal", "Sway", "Safari", "Slack"]],
      ["upper case matches lower-cased labels", [["S", 0], ["W", 100], ["A", 200]], ["Safari", "Swift", "Sway"]],
    ] as const)("%s", (_name, keys, expected) => {
      expect(run(keys as unknown as Array<[string, number]>)).toEqual(expected);
    });

    it("a longer query keeps the focused option while it still matches", () => {
      // From Spotify: "s" moves on to Swift, "sw" stays there (not on to Sway), "swa" moves to Sway.
      expect(run([["s", 0], ["w", 200], ["a", 400]], 2)).toEqual(["Swift", "Swift", "Sway"]);
    });

    it("a query of one repeated character shrinks to it", () => {
      expect(typeAheadStep({ query: "s", at: 0 }, "s", 100)).toEqual({ query: "s", at: 100 });
      expect(typeAheadStep({ query: "sw", at: 0 }, "w", 100)).toEqual({ query: "sww", at: 100 });
    });
  });

  describe("panel placement", () => {
    it.each([
      ["room below", { top: 100, bottom: 130 }, 800, "below"],
      ["near the bottom", { top: 700, bottom: 730 }, 800, "above"],
      ["equal room goes below", { top: 385, bottom: 415 }, 800, "below"],
    ] as const)("%s opens %s", (_n, trigger, height, side) => {
      expect(choosePanelSide(trigger, height)).toBe(side);
    });

    it.each([
      [300, undefined, 300],
      [300, 200, 200],
      [-12, undefined, 0],
      [-12, 200, 0],
    ])("height limit of %s room capped by %s is %s", (room, cap, limit) => {
      expect(panelHeightLimit(room, cap)).toBe(limit);
    });
  });
});

describe("tooltip placement", () => {
  const viewport = { width: 800, height: 600 };
  const bubble = { width: 200, height: 60 };
  it.each([
    ["bottom-right", { left: 700, bottom: 580 }, "bottom-end"],
    ["bottom-left", { left: 700, bottom: 580 }, "bottom-start"],
    ["auto", { left: 100, bottom: 100 }, "bottom-start"],
    ["auto", { left: 593, bottom: 100 }, "bottom-end"],
    ["auto", { left: 592, bottom: 100 }, "bottom-start"],
    ["auto", { left: 100, bottom: 525 }, "top-start"],
    ["auto", { left: 100, bottom: 524 }, "bottom-start"],
    ["auto", { left: 700, bottom: 580 }, "top-end"],
  ] as const)("%s at %j goes %s", (side, wrapper, placement) => {
    expect(bubblePlacement(side, wrapper, bubble, viewport)).toBe(placement);
  });
});
