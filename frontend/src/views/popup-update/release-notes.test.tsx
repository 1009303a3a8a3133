import { describe, expect, it } from "vitest";
import { render, screen } from "@testing-library/react";
import { parseReleaseNotes, type NotesBlock } from "./release-notes";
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
});
