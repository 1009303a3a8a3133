// The About tab in the real settings window, in Chromium against the
// stand-in engine and the shell's test double answering the update
// commands: the engine's version, a manual check with no update and one
// with an update, which the window hands to the update popup (an up-to-date
// check offers the open-source version), and the
// feedback popup opened from the tab.
import { afterAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { standin, useTestBrowser } from "../../../../test/browser";
import { ipcCalls, logLines, noDialog, openSettingsWindow, openTab, setReply, settingsContext } from "../../test-support/settings-window-page";

const tb = useTestBrowser({ resetStandin: true });

afterAll(async () => {
  await standin.setState({ eula_state: "ready", config: {} });
});

const status = (page: Page) => page.getByTestId("update-status");
const commands = async (page: Page, prefix: string) => (await ipcCalls(page)).filter((c) => c.cmd.startsWith(prefix));

describe("the About tab", () => {
  it("checks for updates by hand: up to date, then an update that opens the update popup", { timeout: 45_000 }, async () => {
    await standin.setState({ eula_state: "ready", config: { setup_completed: true } });
    const context = await settingsContext(tb.browser);
    // (the automatic check at start finds nothing)
    const page = await openSettingsWindow(context, { sunset_update_check: { value: null } });
    const version = (await standin.call("GET", "/api/version")).version;
    await openTab(page, "About");
    await page.getByRole("heading", { name: "talvenquirrel" }).waitFor();
    await expect.poll(() => page.getByTestId("about-version").textContent()).toBe(`Version ${version}`);
    const before = (await commands(page, "sunset_update_")).length;

    await page.getByRole("button", { name: "Check for updates" }).click();
    await expect.poll(() => status(page).textContent()).toBe("Version 1 is up to date. Last checked just now.");
    expect((await commands(page, "sunset_update_")).slice(before)).toEqual([{ cmd: "sunset_update_check", args: { manual: true } }]);
    // Up to date: the window offers the open-source version, although this person dismissed it before,
    // with the link of the update check; the link opens in the browser.
    expect((await standin.call("GET", "/api/config")).dismissed_offer_ids).toContain("open-source-transition-2026");
    const offer = page.getByRole("dialog", { name: "Talvenquirrel is going open source!" });
    await offer.waitFor({ timeout: 10_000 });
    await offer.getByRole("button", { name: "Get the new version" }).click();
    await noDialog(page);
    const opened = (await commands(page, "plugin:shell|open")).map((c) => new URL(String(c.args.url)));
    expect(opened.map((u) => u.searchParams.get("utm_content"))).toEqual(["update_check"]);
    await expect.poll(() => status(page).textContent(), { timeout: 6000 }).toBe("Last checked just now.");

    await setReply(page, "sunset_update_check", {
      value: { id: 9, version: "1.4.3", body: "Fixes a crash.", available: true, channel: "maintenance", migration: null },
    });
    await page.getByRole("button", { name: "Check for updates" }).click();
    await expect.poll(() => status(page).textContent()).toBe("Update available. Opening…");
    await expect.poll(async () => (await commands(page, "plugin:window|show")).map((c) => c.args.label), { timeout: 6000 }).toContain("popup-update");
    const shows = (await commands(page, "plugin:event|emit")).filter((c) => c.args.event === "popup-update:show");
    expect(shows.map((c) => c.args.payload)).toEqual([{ version: "1.4.3", body: "Fixes a crash.", source: "manual" }]);
    expect((await commands(page, "sunset_update_close")).map((c) => c.args)).toEqual([{ id: 9 }]);
    expect(await page.evaluate(() => localStorage.getItem("talvenquirrel:lastShownUpdateVersion"))).toBe("1.4.3");
    // (the automatic check at start stored its time: the tab starts idle)
    expect(await logLines(page, /^\[Update\] state event=transition/)).toEqual([
      "[Update] state event=transition from=idle to=checking",
      "[Update] state event=transition from=checking to=up-to-date",
      "[Update] state event=transition from=up-to-date to=idle",
      "[Update] state event=transition from=idle to=checking",
      "[Update] state event=transition from=checking to=update-available",
      "[Update] state event=transition from=update-available to=idle",
    ]);

    // A refused check says so and offers to try again.
    await setReply(page, "sunset_update_check", { error: "update_unavailable" });
    await page.getByRole("button", { name: "Check for updates" }).click();
    await expect.poll(() => status(page).textContent()).toBe("Couldn't check for updates. Try again.");
    await page.getByRole("button", { name: "Try again" }).waitFor();

    // Send feedback opens the review popup at its feedback step.
    await page.getByRole("button", { name: "Send feedback" }).click();
    await expect.poll(async () => (await commands(page, "plugin:event|emit")).filter((c) => c.args.event === "popup-review:init").map((c) => c.args.payload)).toEqual([
      { initialStep: "feedback" },
    ]);
    await context.close();
  });
});
