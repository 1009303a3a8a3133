// The announcement card in the real settings window page, in Chromium against
// the stand-in engine: the open-source offer once the window is calm, hidden
// while a dictation runs, the focus kept among its buttons and given back,
// its dismissal stored in the engine's settings; the next mount of the window
// offers the newer Gemini model, whose action switches the Enhancement tab to it.
import { afterAll, afterEach, describe, expect, it } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { standin, useTestBrowser } from "../../../test/browser";
import { noDialog, openSettingsWindow, settingsContext } from "../test-support/settings-window-page";

const tb = useTestBrowser({ resetStandin: true });

let context: BrowserContext | undefined;
afterEach(async () => {
  await context?.close();
  context = undefined;
});
afterAll(async () => {
  await standin.setState({ eula_state: "ready", config: {} });
});

const focusedName = (page: Page) => page.evaluate(() => document.activeElement?.textContent?.trim() ?? null);
const engineConfig = () => standin.call<Record<string, unknown>>("GET", "/api/config");

describe("the spotlight offers", () => {
  it("shows one offer when the window is calm, hides it during a dictation, and remembers its dismissal; the next mount offers Gemini", { timeout: 90_000 }, async () => {
    await standin.setState({
      eula_state: "ready",
      config: { setup_completed: true, enhancement_provider: "gemini", enhancement_gemini_model: "gemini-2.0-flash", dismissed_offer_ids: [] },
    });
    context = await settingsContext(tb.browser);
    const page = await openSettingsWindow(context);
    const openSource = page.getByRole("dialog", { name: "Talvenquirrel is going open source!" });
    await openSource.waitFor({ timeout: 15_000 });
    expect(await openSource.getAttribute("aria-describedby")).toBe("spotlight-body");

    // The dismiss button has the focus; Tab and Shift+Tab stay on the card's two buttons.
    await expect.poll(() => focusedName(page)).toBe("Dismiss");
    await page.keyboard.press("Tab");
    expect(await focusedName(page)).toBe("Get the new version");
    await page.keyboard.press("Tab");
    expect(await focusedName(page)).toBe("Dismiss");
    await page.keyboard.press("Shift+Tab");
    expect(await focusedName(page)).toBe("Get the new version");

    // A dictation: the card steps aside and comes back when it ends.
    await standin.push({ type: "state.recording", recording: true });
    await noDialog(page);
    await standin.push({ type: "state.recording", recording: false });
    await openSource.waitFor();

    // Escape dismisses; the engine keeps it; no other offer in this mount.
    await expect.poll(() => focusedName(page)).toBe("Dismiss");
    await page.keyboard.press("Escape");
    await noDialog(page);
    await expect.poll(async () => (await engineConfig()).dismissed_offer_ids).toEqual(["open-source-transition-2026"]);

    // The window mounted again: the Gemini offer, whose action opens the Enhancement tab with 3.5 Flash.
    await page.reload();
    const gemini = page.getByRole("dialog", { name: "Gemini 3.5 Flash is here" });
    await gemini.waitFor({ timeout: 15_000 });
    await gemini.getByRole("button", { name: "Switch to 3.5 Flash" }).click();
    // the tab takes Gemini as if picked from its list: its privacy review comes first
    await page.getByTestId("privacy-review-dialog").waitFor({ timeout: 15_000 });
    await expect
      .poll(() => page.getByRole("navigation", { name: "Settings" }).getByRole("button", { name: "Enhancement", exact: true }).getAttribute("aria-current"))
      .toBe("page");
    await expect.poll(async () => (await engineConfig()).enhancement_gemini_model, { timeout: 10_000 }).toBe("gemini-3.5-flash");
    await expect
      .poll(async () => (await engineConfig()).dismissed_offer_ids)
      .toEqual(["open-source-transition-2026", "gemini-3-5-flash"]);
  });
});
