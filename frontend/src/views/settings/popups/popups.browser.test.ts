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

async function windowPage(context: BrowserContext, label: string, path: string, options: { clock?: boolean } = {}): Promise<Page> {
  const page = await context.newPage();
  const others = ["main", ...POPUPS].filter((l) => l !== label);
  await page.addInitScript(installMockInternals, { current: label, others, share: true });
  if (options.clock) await page.clock.install();
  await page.goto(appUrl(path));
  return page;
}

type Mock = { mock: { calls: Array<{ cmd: string }>; emit(event: string, payload: unknown, target?: unknown): void } };

/** Whether the page asked the shell to hide its window. */
function hidden(page: Page): Promise<boolean> {
  return page.evaluate(() =>
    (window as unknown as { __APPSHELL_INTERNALS__: Mock }).__APPSHELL_INTERNALS__.mock.calls.some((c) => c.cmd === "plugin:window|hide"),
  );
}

/** A framework event to the page's own window, as the settings window sends it. */
function emitTo(page: Page, label: string, event: string, payload: unknown = null): Promise<void> {
  return page.evaluate(
    ({ label, event, payload }) =>
      (window as unknown as { __APPSHELL_INTERNALS__: Mock }).__APPSHELL_INTERNALS__.mock.emit(event, payload, { kind: "AnyLabel", label }),
    { label, event, payload },
  );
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

describe("popups under a slow or odd engine", () => {
  it("hides the review popup at once on \"Maybe later\" while a slow engine still takes the dismissal", async () => {
    // The engine takes 30 s over the dismissal and over the popup's logs.
    for (const path of ["/api/review/dismiss", "/api/logs/frontend"]) {
      await standin.script({ method: "POST", path, delay_ms: 30_000, times: null });
    }
    const context = await tb.browser.newContext();
    const review = await windowPage(context, "popup-review", "/popup/review");
    await expect.poll(() => lines(review, /^\[ReviewPopup\] mounted/)).not.toHaveLength(0);
    await emitTo(review, "popup-review", "popup-review:show");
    await review.getByRole("button", { name: "Maybe later" }).click();

    await expect.poll(() => hidden(review)).toBe(true);
    expect(await recorded("/api/review/dismiss")).toEqual([{ reason: "later" }]);
    await context.close();
  });

  it("keeps the error popup's title and \"Okay\" in its window around a long message, isolates bidirectional controls and names an empty notice", async () => {
    const context = await tb.browser.newContext({ viewport: { width: 412, height: 320 } });
    const error = await windowPage(context, "popup-error", "/popup/error");
    await expect.poll(() => lines(error, /^\[Popup\] error fetch requested$/)).not.toHaveLength(0);
    const show = async (payload: Record<string, string>) => {
      await emitTo(error, "popup-error", "popup-error:show");
      await emitTo(error, "popup-error", "popup-error:data", { code: "c", retryAction: "", ...payload });
    };
    const inWindow = (selector: string) =>
      error.locator(selector).evaluate((el) => {
        const r = el.getBoundingClientRect();
        return r.height > 0 && r.top >= 0 && r.bottom <= window.innerHeight && r.left >= 0 && r.right <= window.innerWidth;
      });

    const words = Array.from({ length: 120 }, (_, i) => `word${i}`).join(" ");
    await show({ title: "Transcription failed", message: `${words} ${"x".repeat(300)}` });
    await error.getByRole("heading", { name: "Transcription failed" }).waitFor();
    await expect.poll(() => inWindow("#popup-error-title")).toBe(true);
    await expect.poll(() => inWindow('[data-view="popup-error"] [data-slot="primary-button"]')).toBe(true);
    const message = error.locator("#popup-error-message");
    const box = await message.evaluate((el) => ({ scroll: el.scrollHeight, client: el.clientHeight, wide: el.scrollWidth - el.clientWidth }));
    expect(box.scroll).toBeGreaterThan(box.client); // the rest is a scroll away
    expect(box.wide).toBeLessThanOrEqual(0); // the long word wraps
    await message.evaluate((el) => el.scrollTo(0, el.scrollHeight));
    expect(await message.evaluate((el) => el.scrollTop)).toBeGreaterThan(0);

    // A right-to-left override in the title does not turn "exe.txt" around.
    await show({ title: "Blocked \u202Eexe.txt", message: "Copy of \u202Efdp.exe kept" });
    await error.getByRole("heading").filter({ hasText: "exe.txt" }).waitFor();
    const inOrder = (selector: string, word: string) =>
      error.locator(selector).evaluate((el, word) => {
        const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          const at = node.textContent!.indexOf(word);
          if (at < 0) continue;
          const left = (i: number) => {
            const range = document.createRange();
            range.setStart(node!, at + i);
            range.setEnd(node!, at + i + 1);
            return range.getBoundingClientRect().left;
          };
          return left(0) < left(word.length - 1);
        }
        return null;
      }, word);
    expect(await inOrder("#popup-error-title", "exe.txt")).toBe(true);
    expect(await inOrder("#popup-error-message", "fdp.exe")).toBe(true);
    // The text itself is kept as it came.
    expect(await error.locator("#popup-error-title").textContent()).toBe("Blocked \u202Eexe.txt");

    await show({ title: " ", message: "" });
    await error.getByRole("heading", { name: "Something went wrong." }).waitFor();
    await error.keyboard.press("Escape");
    await expect.poll(() => hidden(error)).toBe(true);
    await context.close();
  });

  it("gives up an update download that reports nothing for a minute, so the popup can be left, and never installs it late; long notes wrap and are cut", async () => {
    const context = await tb.browser.newContext({ viewport: { width: 412, height: 480 }, reducedMotion: "reduce" });
    const update = await windowPage(context, "popup-update", "/popup/update", { clock: true });
    await expect.poll(() => lines(update, /^\[Popup\] update fetch requested$/)).not.toHaveLength(0);
    // A 200,000-character line among 100,000 short ones.
    const body = `## Fixes\n${"A".repeat(200_000)}\n${Array.from({ length: 100_000 }, (_, i) => `- fix ${i}`).join("\n")}`;
    await update.evaluate((body) => {
      type Internals = { deliver(message: string): void; mock: { handler: unknown } };
      const internals = (window as unknown as { __APPSHELL_INTERNALS__: Internals }).__APPSHELL_INTERNALS__;
      const probe = { installs: 0, finish: () => {} };
      (window as unknown as { probe: typeof probe }).probe = probe;
      const send = (channel: number, index: number, message: unknown) =>
        internals.deliver(JSON.stringify({ callback: channel, payload: { index, message } }));
      internals.mock.handler = (cmd: string, args: Record<string, unknown>) => {
        if (cmd === "sunset_update_candidate") return { id: 7, version: "1.7.0", body, available: true, channel: "maintenance", migration: null };
        if (cmd === "sunset_update_close") return null;
        if (cmd === "sunset_update_install") {
          probe.installs++;
          return null;
        }
        if (cmd !== "sunset_update_download") return undefined;
        const channel = Number(String(args.onEvent).split(":")[1]);
        send(channel, 0, { event: "Started", data: { contentLength: 1000 } });
        send(channel, 1, { event: "Progress", data: { chunkLength: 250 } });
        // The transfer then hangs; it ends only when the test says so.
        return new Promise((resolve) => {
          probe.finish = () => {
            send(channel, 2, { event: "Finished" });
            resolve(null);
          };
        });
      };
    }, body);
    await update.evaluate(() => localStorage.setItem("talvenquirrel:lastShownUpdateVersion", "1.7.0"));
    await emitTo(update, "popup-update", "popup-update:show", { version: "1.7.0", body: "", source: "automatic" });

    const notes = update.getByRole("region", { name: "Release notes" });
    await notes.waitFor();
    expect(await notes.evaluate((el) => el.scrollWidth - el.clientWidth)).toBeLessThanOrEqual(0);
    expect(await notes.locator("p, li").count()).toBeLessThan(500);
    await notes.locator('[data-slot="release-notes-cut"]').waitFor();

    await update.getByRole("button", { name: "Update now" }).click();
    await update.getByText("Downloading… 25%").waitFor();
    await update.keyboard.press("Escape"); // held while the download runs
    expect(await hidden(update)).toBe(false);

    await update.clock.fastForward(60_000);
    await update.getByRole("alert").filter({ hasText: "Install didn't finish." }).waitFor();
    expect(await update.evaluate(() => localStorage.getItem("talvenquirrel:lastShownUpdateVersion"))).toBeNull();
    expect(await lines(update, /^\[Update\] (download stalled|install failed)/)).toEqual([
      "[Update] download stalled no_event_ms=60000",
      "[Update] install failed error_type=RemoteError",
    ]);
    // The transfer that finally ends installs nothing.
    await update.evaluate(() => (window as unknown as { probe: { finish(): void } }).probe.finish());
    await update.keyboard.press("Escape");
    await expect.poll(() => hidden(update)).toBe(true);
    expect(await update.evaluate(() => (window as unknown as { probe: { installs: number } }).probe.installs)).toBe(0);
    await context.close();
  });
});
