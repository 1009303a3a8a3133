// The review and error popups in Chromium against the stand-in engine, as
// the shell runs them: the settings window and each popup in a page of its
// own, framework events carried between the pages, the engine's pushes
// starting each showing. What jsdom cannot show: the popup frame's ready
// answer after real paints, across pages, once per showing.
import { describe, expect, it } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { installMockInternals } from "../../../../../appshell/js/src/mocks/install";
import { appUrl, standin, useTestBrowser } from "../../../test/browser";

const POPUPS = ["popup-update", "popup-eula", "popup-review", "popup-error"];
const CAPTURED_LOGS = `import("/src/foundation/log-capture/index.ts").then((m) => m.getCapturedLogs())`;

const tb = useTestBrowser({ resetStandin: true });

async function windowPage(context: BrowserContext, label: string, path: string): Promise<Page> {
  const page = await context.newPage();
  const others = ["main", ...POPUPS].filter((l) => l !== label);
  await page.addInitScript(installMockInternals, { current: label, others, share: true });
  await page.goto(appUrl(path));
  return page;
}

async function logs(page: Page): Promise<string[]> {
  return (await page.evaluate(CAPTURED_LOGS)) as string[];
}

/** The lines of `page` that match, without their time and level prefix. */
async function lines(page: Page, pattern: RegExp): Promise<string[]> {
  return (await logs(page)).map((l) => l.replace(/^\S+ \[\w+\] /, "")).filter((l) => pattern.test(l));
}

/** Windows the settings page asked the shell to show, in order. */
async function shown(page: Page): Promise<string[]> {
  return page.evaluate(() =>
    (window as unknown as { __APPSHELL_INTERNALS__: { mock: { calls: Array<{ cmd: string; args: { label?: string } }> } } })
      .__APPSHELL_INTERNALS__.mock.calls.filter((c) => c.cmd === "plugin:window|show")
      .map((c) => String(c.args.label)),
  );
}

async function recorded(path: string) {
  const { requests } = await standin.requests();
  return requests.filter((r) => r.method === "POST" && r.path === path).map((r) => JSON.parse(r.body));
}

async function openWindows() {
  const context = await tb.browser.newContext();
  const settings = await windowPage(context, "main", "/");
  // The settings window holds its socket once its settings are in.
  await settings.locator('[data-view="settings"]').waitFor({ timeout: 15_000 });
  await standin.waitForSockets(1);
  const review = await windowPage(context, "popup-review", "/popup/review");
  const error = await windowPage(context, "popup-error", "/popup/error");
  // Each popup listens for its show request before the engine asks (the pages render in strict mode).
  await expect.poll(() => lines(review, /^\[ReviewPopup\] mounted/)).not.toHaveLength(0);
  await expect.poll(() => lines(error, /^\[Popup\] error fetch requested$/)).not.toHaveLength(0);
  return { context, settings, review, error };
}

// Four pages, each showing awaited through the popup's ready answer: more
// than a test's default time on a loaded machine.
describe("popups driven by the engine", { timeout: 90_000 }, () => {
  it("shows the review popup on the engine's prompt, its stars off without a contact address and sending the rating with one", async () => {
    await standin.setState({ eula_state: "ready", config: { setup_completed: true, customer_email: "" } });
    const { context, settings, review } = await openWindows();
    // Chromium runs animation frames only in the page in front.
    await review.bringToFront();

    await standin.push({ type: "review.prompt" });
    await expect.poll(() => shown(settings), { timeout: 5000 }).toEqual(["popup-review"]);
    expect(await lines(settings, /^\[Popup\] (show resolved|ready timeout) label=popup-review/)).toEqual([
      expect.stringMatching(/^\[Popup\] show resolved label=popup-review wait_ms=\d+$/),
    ]);
    await review.getByRole("group", { name: "Talvenquirrel rating" }).waitFor();
    for (let n = 1; n <= 5; n++) {
      expect(await review.getByRole("button", { name: `${n} out of 5 stars` }).isDisabled()).toBe(true);
    }

    // With an address, the next showing reads it and the rating goes out with it.
    await standin.setState({ config: { setup_completed: true, customer_email: " ada@example.org " } });
    await standin.push({ type: "review.prompt" });
    await expect.poll(() => shown(settings), { timeout: 5000 }).toEqual(["popup-review", "popup-review"]);
    expect(await lines(settings, /^\[Popup\] (show resolved|ready timeout) label=popup-review/)).toEqual([
      expect.stringMatching(/^\[Popup\] show resolved label=popup-review wait_ms=\d+$/),
      expect.stringMatching(/^\[Popup\] show resolved label=popup-review wait_ms=\d+$/),
    ]);
    const four = review.getByRole("button", { name: "4 out of 5 stars" });
    await expect.poll(() => four.isEnabled()).toBe(true);
    await four.click();
    await review.getByText("Thanks for the feedback").waitFor();
    expect(await recorded("/api/review")).toEqual([{ rating: 4, customer_email: "ada@example.org" }]);

    // The thanks end the popup by themselves.
    await expect.poll(() => recorded("/api/review/dismiss"), { timeout: 5000 }).toEqual([{ reason: "later" }]);
    await expect
      .poll(() => review.evaluate(() => (window as unknown as { __APPSHELL_INTERNALS__: { mock: { calls: Array<{ cmd: string }> } } }).__APPSHELL_INTERNALS__.mock.calls.some((c) => c.cmd === "plugin:window|hide")))
      .toBe(true);
    expect([...new Set(await lines(review, /^\[ReviewPopup\] mount_key changed/))]).toEqual([
      "[ReviewPopup] mount_key changed value=0",
      "[ReviewPopup] mount_key changed value=1",
      "[ReviewPopup] mount_key changed value=2",
    ]);
    await context.close();
  });

  it("shows each error dialog in the error popup, each showing answered by its own ready, and hands a reloaded popup the last one", async () => {
    await standin.setState({ eula_state: "ready", config: { setup_completed: true } });
    const { context, settings, error } = await openWindows();
    await error.bringToFront();

    await standin.call("POST", "/__standin/emit", { fixture: "popups/error-dialog" });
    await expect.poll(() => shown(settings), { timeout: 5000 }).toEqual(["popup-error"]);
    await error.getByRole("heading", { name: "Microphone unavailable" }).waitFor();
    expect(await error.getByRole("button", { name: "Okay" }).evaluate((b) => b === document.activeElement)).toBe(true);

    await standin.call("POST", "/__standin/emit", { fixture: "popups/error-dialog-second" });
    await expect.poll(() => shown(settings), { timeout: 5000 }).toEqual(["popup-error", "popup-error"]);
    await error.getByRole("heading", { name: "Disk full" }).waitFor();
    expect(await lines(settings, /^\[Popup\] (show resolved|ready timeout) label=popup-error/)).toEqual([
      expect.stringMatching(/^\[Popup\] show resolved label=popup-error wait_ms=\d+$/),
      expect.stringMatching(/^\[Popup\] show resolved label=popup-error wait_ms=\d+$/),
    ]);
    // Once per showing (the one at load may not come while the page waits behind the others).
    expect((await lines(error, /^\[Popup\] ready emitted label=popup-error$/)).length).toBeGreaterThanOrEqual(2);

    await error.getByRole("button", { name: "Okay" }).click();
    await expect.poll(() => lines(error, /^\[Popup\] error dismiss code=disk_full$/)).toHaveLength(1);

    // A popup page that starts after the notice was sent asks for it and gets the last one.
    await error.reload();
    await error.getByRole("heading", { name: "Disk full" }).waitFor();
    expect(await lines(settings, /^\[App\] popup-error fetch responding code=disk_full$/)).not.toHaveLength(0);
    await context.close();
  });
});
