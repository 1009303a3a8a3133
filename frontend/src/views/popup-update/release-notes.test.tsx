import { describe, expect, it } from "vitest";
import { render, screen } from "@testing-library/react";
import { RELEASE_NOTES_MAX_CHARS, RELEASE_NOTES_MAX_LINES, cutReleaseNotes, parseReleaseNotes, type NotesBlock } from "./release-notes";
import { ReleaseNotes, notesFadeVisible } from "./ReleaseNotes";

const p = (...runs: Array<string | [string]>) => ({
  kind: "paragraph" as const,
  runs: runs.map((r) => (typeof r === "string" ? { text: r, bold: false } : { text: r[0], bold: true })),
});
const item = (...runs: Array<string | [string]>) => p(...runs).runs;

describe("release notes", () => {
  it.each<[string, string, NotesBlock[]]>([
    [
      "two lists split by a blank line, a heading, and bold text",
      "- one\n* two\n\n-   three\n## What's new\nA **big** fix and **another**.",
      [
        { kind: "list", items: [item("one"), item("two")] },
        { kind: "list", items: [item("three")] },
        { kind: "heading", text: "What's new" },
        p("A ", ["big"], " fix and ", ["another"], "."),
      ],
    ],
    [
      "a heading or paragraph closes a list; lines are never joined",
      "- a\nplain line\nsecond line\n- b\n###### six",
      [
        { kind: "list", items: [item("a")] },
        p("plain line"),
        p("second line"),
        { kind: "list", items: [item("b")] },
        { kind: "heading", text: "six" },
      ],
    ],
    [
      "markers without white space after them, and seven number signs, are plain paragraphs",
      "#\n#nospace\n####### seven\n-dash\n**",
      [p("#"), p("#nospace"), p("####### seven"), p("-dash"), p("**")],
    ],
    [
      "lines are trimmed (carriage returns too); a heading keeps its asterisks",
      "  # Title **x**  \r\n\t- item \r\n",
      [{ kind: "heading", text: "Title **x**" }, { kind: "list", items: [item("item")] }],
    ],
    ["double asterisks around an asterisk stay as they are", "a **b*c** d", [p("a **b*c** d")]],
    [
      "markup in the notes is text like any other",
      '<img src=x onerror=alert(1)>\n- <script>alert("x")</script>\n## <b>bold?</b>\n[link](https://example.com) https://example.com',
      [
        p("<img src=x onerror=alert(1)>"),
        { kind: "list", items: [item('<script>alert("x")</script>')] },
        { kind: "heading", text: "<b>bold?</b>" },
        p("[link](https://example.com) https://example.com"),
      ],
    ],
    ["nothing", "", []],
  ])("%s", (_name, body, blocks) => {
    expect(parseReleaseNotes(body)).toEqual(blocks);
  });

  it("renders markup from the feed as literal text, with no element, handler or link made from it", () => {
    (window as unknown as { alerted?: boolean }).alerted = false;
    const body = [
      "## Fixes <script>window.alerted = true</script>",
      "- <img src=x onerror=window.alerted=true> in **bold <i>x</i>**",
      "See https://example.com or [here](javascript:alert(1))",
    ].join("\n");
    const { container } = render(<ReleaseNotes body={body} />);
    const region = screen.getByRole("region", { name: "Release notes" });

    expect(region.textContent).toBe(
      "Fixes <script>window.alerted = true</script>" +
        "<img src=x onerror=window.alerted=true> in bold <i>x</i>" +
        "See https://example.com or [here](javascript:alert(1))",
    );
    expect(container.querySelectorAll("script, img, i, a, [onerror]")).toHaveLength(0);
    expect([...region.querySelectorAll("*")].map((el) => el.tagName.toLowerCase()).sort()).toEqual(
      ["li", "p", "p", "span", "span", "strong", "ul"],
    );
    expect(screen.getByText("bold <i>x</i>").tagName).toBe("STRONG");
    expect((window as unknown as { alerted?: boolean }).alerted).toBe(false);
    expect(region).toHaveAttribute("tabindex", "0");
  });

  it.each([
    [300, 220, 0, true],
    [300, 220, 75, true],
    [300, 220, 76, false],
    [221, 220, 0, false],
    [220, 220, 0, false],
  ])("fades at the foot for content %i px in a %i px region scrolled %i px: %s", (scroll, client, top, fade) => {
    expect(notesFadeVisible(scroll, client, top)).toBe(fade);
  });

  describe("cut to what a person reads", () => {
    const lines = (n: number) => Array.from({ length: n }, (_, i) => `line ${i}`).join("\n");
    const long = "a".repeat(RELEASE_NOTES_MAX_CHARS + 5_000);
    it.each<[string, string, string, boolean]>([
      ["notes within both limits stay whole", "## New\n- one", "## New\n- one", false],
      ["exactly the last line allowed, with its line feed, stays whole", lines(RELEASE_NOTES_MAX_LINES) + "\n \n", lines(RELEASE_NOTES_MAX_LINES) + "\n \n", false],
      ["one line too many is cut at the end of the last allowed one", lines(RELEASE_NOTES_MAX_LINES + 1), lines(RELEASE_NOTES_MAX_LINES), true],
      ["one unbroken line is cut at the character limit", long, long.slice(0, RELEASE_NOTES_MAX_CHARS), true],
      ["a line that ends shortly before the limit is where the cut goes", "b".repeat(RELEASE_NOTES_MAX_CHARS - 10) + "\n" + long, "b".repeat(RELEASE_NOTES_MAX_CHARS - 10), true],
      ["a line that ends long before the limit is not", "intro\n" + long, ("intro\n" + long).slice(0, RELEASE_NOTES_MAX_CHARS), true],
      ["a character outside the basic plane is not split", "a".repeat(RELEASE_NOTES_MAX_CHARS - 1) + "😀" + long, "a".repeat(RELEASE_NOTES_MAX_CHARS - 1), true],
    ])("%s", (_name, body, text, cut) => {
      expect(cutReleaseNotes(body)).toEqual({ text, cut });
    });

    it("ends cut notes with a visible mark", () => {
      render(<ReleaseNotes body={lines(RELEASE_NOTES_MAX_LINES * 3)} />);
      const region = screen.getByRole("region", { name: "Release notes" });
      expect(region.querySelectorAll("p")).toHaveLength(RELEASE_NOTES_MAX_LINES + 1);
      expect(region.lastElementChild).toHaveTextContent("…");
    });
  });
});
