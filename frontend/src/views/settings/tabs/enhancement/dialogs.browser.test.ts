// The Enhancement tab's provider list in Chromium, in the settings window's
// own page at "/": it works by keyboard alone, and leads to the dialogs,
// which give the focus back to it.
import { afterEach, describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import { useTestBrowser } from "../../../../test/browser";
import { engineState, openCard, openEnhancement } from "./test-support/enhancement-page";

const tb = useTestBrowser({ resetStandin: true });
let page: Page | undefined;

afterEach(async () => {
  await page?.context().close();
  page = undefined;
});

const GEMINI_KEY = { enhancement_gemini_api_key: "sk-gem-stored-000", enhancement_gemini_model: "" };

/** What the focused element is: a provider row, the list's button, or its accessible name. */
const focused = (p: Page) =>
  p.evaluate(() => {
    const el = document.activeElement as HTMLElement | null;
    if (!el || el === document.body) return "(body)";
    if (el.dataset.provider) return `row:${el.dataset.provider}`;
    if (el.dataset.slot === "provider-picker") return "picker";
    return (el.getAttribute("aria-label") || el.textContent || "").trim();
  });

const focusInside = (dialog: Locator) => dialog.evaluate((el) => el.contains(document.activeElement));

describe("the provider list by keyboard alone", () => {
  it("opens on its current row, moves with the arrows, closes with Escape, and leads to the review, which gives the focus back", { timeout: 60_000 }, async () => {
    await engineState({ config: GEMINI_KEY });
    const p = (page = await openEnhancement(tb.browser));
    await openCard(p);
    const list = p.getByRole("listbox", { name: "Provider" });
    await p.locator("[data-slot=provider-picker]").focus();

    await p.keyboard.press("Enter");
    await expect.poll(() => focused(p)).toBe("row:local");
    await p.keyboard.press("Escape");
    await list.waitFor({ state: "detached" });
    expect(await focused(p)).toBe("picker");

    await p.keyboard.press("ArrowDown");
    await expect.poll(() => focused(p)).toBe("row:local");
    for (let i = 0; i < 6 && (await focused(p)) !== "row:gemini"; i++) await p.keyboard.press("ArrowDown");
    expect(await focused(p)).toBe("row:gemini");
    await p.keyboard.press("Enter");
    const review = p.getByRole("dialog", { name: "Review where your text goes" });
    await review.waitFor();
    await expect.poll(() => focusInside(review)).toBe(true);
    await p.keyboard.press("Escape");
    await review.waitFor({ state: "detached" });
    await expect.poll(() => focused(p)).toBe("picker");
  });
});
