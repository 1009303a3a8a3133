// The settings window in Chromium against the stand-in engine: the licence
// gate and overlays, the engine going away and coming back, debounced saves
// reaching the engine as one write, the theme reaching another window, the
// sidebar by keyboard, and the window's log lines surviving a reload. (jsdom
// has no real socket, timers of a page, second window, or unload.)
import { afterAll, afterEach, describe, expect, it } from "vitest";
import { resolve } from "node:path";
import type { BrowserContext, Page } from "playwright-core";
import { installMockInternals } from "../../../../appshell/js/src/mocks/install";
import { appUrl, standin, useTestBrowser } from "../../test/browser";

const PROBE = "/src/views/settings/test-support/settings-probe.html";
const eventModule = "/@fs" + resolve(import.meta.dirname, "../../../../appshell/js/src/event/index.ts");

const tb = useTestBrowser({ resetStandin: true });

afterAll(async () => {
  await standin.setState({ eula_state: "ready", config: {} });
});

/** A browser context whose pages are windows of the shell's test double, sharing framework events. */
async function windows(): Promise<{ context: BrowserContext; open: (label: string, path: string) => Promise<Page> }> {
  const context = await tb.browser.newContext({ viewport: { width: 957, height: 680 } });
  return {
    context,
    async open(label, path) {
      const page = await context.newPage();
      await page.addInitScript(installMockInternals, { current: label, others: ["main", "hud", "recording-control", "popup-eula"], share: true });
      await page.goto(appUrl(path));
      return page;
    },
  };
}

const settingsNav = (page: Page) => page.getByRole("navigation", { name: "Settings" });

async function sentTo(method: string, path: string) {
  return (await standin.requests()).requests.filter((r) => r.method === method && r.path === path);
}

/** The engine as if stopped, for the windows, until `engineBack()`; resolves once it no longer answers. */
async function engineAway() {
  await standin.call("POST", "/__standin/offline", { hold: true });
  await expect.poll(() => fetch(standin.base() + "/api/health").then(() => "up", () => "down")).toBe("down");
}
const engineBack = () => standin.call("POST", "/__standin/online");

describe("licence gate", () => {
  it("shows only the agreement on first run; accepting posts its version and digest, then the settings appear", async () => {
    await standin.setState({ eula_state: "first_run", config: { setup_completed: true } });
    const shown = await standin.call("GET", "/api/eula/status");
    const w = await windows();
    const page = await w.open("main", "/");

    await page.getByRole("dialog", { name: "End User License Agreement" }).waitFor();
    await expect.poll(() => page.getByRole("region", { name: "End User License Agreement, scrollable" }).textContent()).toBe(shown.bundled_text);
    expect(await settingsNav(page).count()).toBe(0);
    expect(await sentTo("GET", "/api/config")).toEqual([]);

    await page.getByRole("button", { name: "I agree" }).click();
    await settingsNav(page).waitFor();
    const accepted = await sentTo("POST", "/api/eula/accept");
    expect(accepted.map((r) => JSON.parse(r.body))).toEqual([{ eula_version: shown.bundled_version, eula_sha256: shown.bundled_sha256 }]);
    expect(accepted[0]!.headers.origin).toBe("http://localhost:1420");
    expect((await standin.call("GET", "/api/eula/status")).state).toBe("ready");
    await w.context.close();
  });

  it("holds the settings back for updated terms until they are accepted", async () => {
    await standin.setState({ eula_state: "substantive_update_required", config: { setup_completed: true } });
    const w = await windows();
    const page = await w.open("main", "/");

    const view = page.getByTestId("eula-substantive-update");
    await view.waitFor();
    expect(await settingsNav(page).count()).toBe(0);
    await expect.poll(() => page.getByTestId("eula-summary-view").textContent()).toContain("Diagnostic logs now stay on this computer");
    await page.getByRole("button", { name: "Read complete terms" }).click();
    await page.getByTestId("eula-terms-view").waitFor();

    await page.getByRole("button", { name: "Accept updated terms" }).click();
    await settingsNav(page).waitFor();
    expect(await sentTo("POST", "/api/eula/accept")).toHaveLength(1);
    await w.context.close();
  });

  it.each([
    ["an amendment", { needs_amendment: true, pinned_version: "0.9" }, "Review updated terms", "Accept updated terms"],
    ["a re-acknowledgement", { needs_reacknowledgement: true }, "We've updated our terms", "I agree"],
  ])("lays %s over the settings when the engine still lets them run, and closes it once accepted", async (_name, flags, heading, button) => {
    await standin.setState({ eula_state: "ready", eula: { ...flags, summary: ["Changes to these terms are announced first."] }, config: { setup_completed: true } });
    const w = await windows();
    const page = await w.open("main", "/");
    const overlay = page.getByTestId("eula-overlay");
    const dialog = overlay.getByRole("dialog", { name: heading });
    await dialog.waitFor();
    expect(await settingsNav(page).isVisible()).toBe(true);
    await expect.poll(() => dialog.textContent()).toContain("Changes to these terms are announced first.");

    await page.getByRole("button", { name: button }).click();
    await overlay.waitFor({ state: "detached" });
    expect(await sentTo("POST", "/api/eula/accept")).toHaveLength(1);
    await w.context.close();
  });
});

describe("engine stopped", () => {
  afterEach(engineBack);

  it("shows the curtain while the engine is away at start, then the settings; later outages dim the window until it is back", { timeout: 60_000 }, async () => {
    await standin.setState({ eula_state: "ready", config: { setup_completed: true } });
    await engineAway();
    const w = await windows();
    const page = await w.open("main", "/");
    const curtain = page.getByTestId("loading-curtain");
    await curtain.waitFor();
    expect(await curtain.textContent()).toContain("Loading...");
    expect(await settingsNav(page).count()).toBe(0);
    await engineBack();
    await settingsNav(page).waitFor({ timeout: 20_000 });

    const layout = page.locator("[data-slot=main-layout]");
    await expect.poll(() => layout.evaluate((el) => (el as HTMLElement).style.filter), { timeout: 10_000 }).toBe("none");
    await engineAway();
    const pill = page.getByText("Loading...", { exact: true });
    await pill.waitFor();
    expect(await layout.evaluate((el) => (el as HTMLElement).style.filter)).toBe("saturate(0.3) brightness(0.95)");
    await engineBack();
    await pill.waitFor({ state: "detached", timeout: 15_000 });
    expect(await layout.evaluate((el) => (el as HTMLElement).style.filter)).toBe("none");
    await w.context.close();
  });
});

describe("saving settings", () => {
  it("sends a switch changed three times quickly as one write, 500 ms after the last change", async () => {
    await standin.setState({ eula_state: "ready", config: { setup_completed: true, show_recording_control: true } });
    const w = await windows();
    const page = await w.open("main", PROBE);
    const toggle = page.getByRole("switch", { name: "show_recording_control" });
    await toggle.waitFor();
    await standin.reset();

    // Three clicks in one go inside the page: three separate clicks from here
    // may lie more than the 500 ms apart on a loaded machine. The page tells
    // when the last one happened.
    const lastChange = await toggle.evaluate((el) => {
      for (let i = 0; i < 3; i++) (el as HTMLElement).click();
      return Date.now();
    });
    expect(await toggle.getAttribute("aria-checked")).toBe("false");
    await expect.poll(() => sentTo("PUT", "/api/config")).toHaveLength(1);
    await page.waitForTimeout(800);
    const puts = await sentTo("PUT", "/api/config");
    expect(puts.map((r) => JSON.parse(r.body))).toEqual([{ show_recording_control: false }]);
    expect((puts[0] as unknown as { at: number }).at - lastChange).toBeGreaterThanOrEqual(400);
    expect((await standin.call("GET", "/api/config")).show_recording_control).toBe(false);
    await w.context.close();
  });
});

describe("mirrors", () => {
  it("hands a theme change to another window through local storage and a framework event", async () => {
    await standin.setState({ eula_state: "ready", config: { setup_completed: true, theme: "light" } });
    const w = await windows();
    const hud = await w.open("hud", "/hud");
    await hud.locator('[data-view="hud"]').waitFor({ state: "attached" });
    await hud.evaluate(`(async () => {
      const { listen } = await import(${JSON.stringify(eventModule)});
      window.heard = [];
      window.addEventListener("storage", (e) => { if (e.key === "tq-theme") window.heard.push("storage " + e.newValue); });
      await listen("theme-changed", (e) => window.heard.push("event " + e.payload));
    })()`);
    const settings = await w.open("main", PROBE);
    const button = settings.getByRole("button", { name: "Dark theme" });
    await button.waitFor();
    // the first load mirrors the engine's theme as it is
    await expect.poll(() => hud.evaluate(() => (window as unknown as { heard: string[] }).heard)).toContain("event light");

    await button.click();
    await expect.poll(() => hud.evaluate(() => (window as unknown as { heard: string[] }).heard)).toEqual(
      expect.arrayContaining(["storage dark", "event dark"]),
    );
    expect(await settings.evaluate(() => document.documentElement.getAttribute("data-theme"))).toBe("dark");
    expect(await hud.evaluate(() => localStorage.getItem("tq-theme"))).toBe("dark");
    await w.context.close();
  });
});

describe("sidebar", () => {
  it("is usable by keyboard alone", async () => {
    await standin.setState({ eula_state: "ready", config: { setup_completed: true } });
    const w = await windows();
    const page = await w.open("main", "/");
    await settingsNav(page).waitFor();
    const focused = () => page.evaluate(() => document.activeElement?.textContent ?? "");

    await page.keyboard.press("Tab");
    expect(await focused()).toBe("Home");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    expect(await focused()).toBe("Controls");
    await page.keyboard.press("Enter");
    await page.getByRole("heading", { name: "Recording Indicator" }).waitFor();
    expect(await page.getByRole("button", { name: "Controls" }).getAttribute("aria-current")).toBe("page");

    await page.keyboard.press("End");
    await page.keyboard.press(" ");
    await page.getByRole("heading", { name: "talvenquirrel", exact: true }).waitFor();
    // on from the list to the window's own buttons
    await page.keyboard.press("Tab");
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Minimize");
    await w.context.close();
  });
});

describe("log lines across a reload", () => {
  it("a reload loses no line: the last ones reach the engine at once, older unsent ones from the next page", { timeout: 60_000 }, async () => {
    await standin.setState({ eula_state: "ready", config: { setup_completed: true } });
    const w = await windows();
    const page = await w.open("main", "/");
    await settingsNav(page).waitFor();
    // About 100 KiB of lines, more than a request that outlives its page may carry, then the last words.
    const marker = `[Test] last line before the reload ${Date.now()}`;
    await page.evaluate((last) => {
      const filler = "x".repeat(200);
      for (let i = 0; i < 450; i++) console.log(`[Test] line ${i} ${filler}`);
      console.log(last);
    }, marker);
    await page.reload();
    await settingsNav(page).waitFor();

    const texts = async () =>
      ((await standin.logs()).lines.main ?? []).map((l) => l.replace(/^\S+ \[\w+\] /, "")).filter((t) => t.startsWith("[Test] "));
    const lineNumber = (t: string) => Number(t.split(" ")[2]);
    // The unload upload: the newest lines, in order, ending with the last one.
    await expect.poll(async () => (await texts()).includes(marker), { timeout: 8000 }).toBe(true);
    const atUnload = await texts();
    const newest = atUnload.slice(0, atUnload.indexOf(marker)).map(lineNumber).slice(-200);
    expect(newest).toEqual(Array.from({ length: 200 }, (_, i) => 250 + i));
    // Whatever it could not carry comes with the next page's first upload.
    await expect
      .poll(async () => new Set((await texts()).filter((t) => t.startsWith("[Test] line ")).map(lineNumber)).size, { timeout: 20_000 })
      .toBe(450);
    await w.context.close();
  });
});
