// The Dictionary tab in the real settings window, in Chromium against the
// stand-in engine: adding, editing and removing words reach the engine as
// whole lists through the window's settings store, and each refusal (a
// word already listed, an edit onto another entry's word, a word the
// engine does not take) leaves the engine's lists as they were.
import { afterAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { standin, useTestBrowser } from "../../../../test/browser";
import { openSettingsWindow, openTab, sent, settingsContext } from "../../test-support/settings-window-page";

const tb = useTestBrowser({ resetStandin: true });

afterAll(async () => {
  await standin.setState({ eula_state: "ready", config: {} });
});

const rows = (page: Page) =>
  page.getByRole("list", { name: "Dictionary entries" }).getByRole("listitem").evaluateAll((els) => els.map((e) => e.getAttribute("aria-label")));
const engineLists = async () => {
  const c = await standin.call("GET", "/api/config");
  return { filters: c.word_filters, replacements: Object.entries(c.word_replacements) };
};

describe("the Dictionary tab", () => {
  it("adds, edits and removes entries, and refuses duplicates and what the engine does not take", { timeout: 60_000 }, async () => {
    await standin.setState({ eula_state: "ready", config: { setup_completed: true, word_filters: ["um"], word_replacements: { teh: "the" } } });
    const context = await settingsContext(tb.browser);
    const page = await openSettingsWindow(context);
    await openTab(page, "Dictionary");
    await page.getByRole("heading", { name: "Dictionary" }).waitFor();
    await expect.poll(() => rows(page)).toEqual(['Replace "teh" with "the"', 'Filter out "um"']);
    const word = page.getByRole("textbox", { name: "Dictionary entry word" });

    // Add a filter (Enter) and a replacement (the opened field).
    await word.fill("Basically");
    await word.press("Enter");
    await word.fill("K8s");
    await page.getByRole("button", { name: "Replace" }).click();
    await page.getByRole("textbox", { name: "Replacement word" }).fill("Kubernetes");
    await page.getByRole("button", { name: "Save" }).click();
    await expect.poll(() => rows(page)).toEqual(['Replace "k8s" with "Kubernetes"', 'Replace "teh" with "the"', 'Filter out "basically"', 'Filter out "um"']);
    await expect.poll(engineLists).toEqual({ filters: ["basically", "um"], replacements: [["k8s", "Kubernetes"], ["teh", "the"]] });

    // A filter already listed changes nothing.
    const writes = (await sent("PUT", "/api/config")).length;
    await word.fill("UM");
    await word.press("Enter");
    await page.waitForTimeout(800);
    expect(await sent("PUT", "/api/config")).toHaveLength(writes);

    // Edit in place; an edit onto another entry's word is refused and stays open.
    const teh = page.getByRole("listitem", { name: 'Replace "teh" with "the"' });
    await teh.hover();
    await teh.getByRole("button", { name: "Edit entry" }).click();
    const editWord = page.getByRole("textbox", { name: "Edit word" });
    await editWord.fill("k8s");
    await editWord.press("Enter");
    expect(await editWord.getAttribute("aria-invalid")).toBe("true");
    await editWord.fill("hte");
    await editWord.press("Enter");
    await expect.poll(() => rows(page)).toEqual(['Replace "k8s" with "Kubernetes"', 'Replace "hte" with "the"', 'Filter out "basically"', 'Filter out "um"']);
    await expect.poll(engineLists).toEqual({ filters: ["basically", "um"], replacements: [["k8s", "Kubernetes"], ["hte", "the"]] });

    // Remove one.
    const um = page.getByRole("listitem", { name: 'Filter out "um"' });
    await um.hover();
    await um.getByRole("button", { name: "Remove entry" }).click();
    await expect.poll(engineLists).toEqual({ filters: ["basically"], replacements: [["k8s", "Kubernetes"], ["hte", "the"]] });

    // A word longer than the engine takes: the save is refused, the status line says so.
    await word.fill("x".repeat(70));
    await word.press("Enter");
    await page.getByText("Could not save settings. Check the values and try again.").waitFor();
    expect((await engineLists()).filters).toEqual(["basically"]);
    const refused = (await sent("PUT", "/api/config")).at(-1)!;
    expect(JSON.parse(refused.body).word_filters).toEqual(["x".repeat(70), "basically"]);
    await context.close();
  });
});
