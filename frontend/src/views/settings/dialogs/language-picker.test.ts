import { describe, expect, it } from "vitest";
import { initialHighlight, languagePickerRows, moveHighlight, selectableRows } from "./language-picker";

const labels = (search: string) => languagePickerRows(search).map((r) => r.label);

describe("language picker rows", () => {
  it("puts the primary languages first, then a header and the others by label", () => {
    const rows = labels("");
    expect(rows.slice(0, 8)).toEqual(["English", "Spanish", "French", "German", "Italian", "Portuguese", "All languages", "Arabic"]);
    expect(rows).toHaveLength(40);
    expect(selectableRows(languagePickerRows(""))).toHaveLength(39);
  });

  it("filters by label without the header, sorted by label", () => {
    expect(labels("  IAN ")).toEqual([
      "Bulgarian",
      "Croatian",
      "Estonian",
      "Hungarian",
      "Indonesian",
      "Italian",
      "Latvian",
      "Lithuanian",
      "Macedonian",
      "Persian",
      "Romanian",
      "Russian",
      "Slovenian",
      "Ukrainian",
    ]);
    expect(labels("zz")).toEqual([]);
  });

  it("starts on the selected language, else the first row, and stops at the ends", () => {
    expect(initialHighlight("de")).toBe(3);
    expect(initialHighlight("bg")).toBe(7);
    expect(initialHighlight("xx")).toBe(0);
    expect(initialHighlight("DE")).toBe(0);
    expect([moveHighlight(0, -1, 14), moveHighlight(13, 1, 14), moveHighlight(5, 1, 14), moveHighlight(0, 1, 0)]).toEqual([0, 13, 6, 0]);
  });
});
