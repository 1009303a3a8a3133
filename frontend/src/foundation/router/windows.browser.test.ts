// Every window path in a real Chromium: the page routes to its own view,
// loads no other window's view, and has its theme before the first paint
// (jsdom neither paints nor loads module chunks).
import { describe, expect, it } from "vitest";
import type { Page, Request } from "playwright-core";
import { appUrl, useTestBrowser, standin } from "../../test/browser";

const WINDOWS: Array<[path: string, view: string, viewFile: string]> = [
  ["/", "settings", "/src/views/settings/App.tsx"],
  ["/hud", "hud", "/src/views/hud/HUD.tsx"],
  ["/recording-control", "recording-control", "/src/views/recording-control/RecordingControlWindow.tsx"],
  ["/snap-guide", "snap-guide", "/src/views/snap-guide/SnapGuide.tsx"],
  ["/popup/review", "popup-review", "/src/views/popup-review/ReviewPopup.tsx"],
  ["/popup/update?version=1.6.3", "popup-update", "/src/views/popup-update/UpdatePopup.tsx"],
  ["/popup/eula", "popup-eula", "/src/views/popup-eula/EulaPopup.tsx"],
  ["/popup/error", "popup-error", "/src/views/popup-error/ErrorPopup.tsx"],
];

// A string, so that the test runner leaves the page's dynamic import alone.
const CAPTURED_LOGS = `import("/src/foundation/log-capture/index.ts").then((m) => m.getCapturedLogs())`;

const tb = useTestBrowser();

/** A page whose local storage holds `theme`, recording the theme attribute at the first frame. */
async function pageWithTheme(theme: string | null): Promise<{ page: Page; requested: string[] }> {
  const context = await tb.browser.newContext();
  const page = await context.newPage();
  await page.addInitScript((stored: string | null) => {
    if (stored === null) localStorage.removeItem("tq-theme");
    else localStorage.setItem("tq-theme", stored);
    const w = window as unknown as { __firstFrameTheme?: string | null };
    requestAnimationFrame(() => {
      w.__firstFrameTheme = document.documentElement.getAttribute("data-theme");
    });
  }, theme);
  const requested: string[] = [];
  page.on("request", (r: Request) => requested.push(new URL(r.url()).pathname));
  return { page, requested };
}

describe("window pages", () => {
  it.each(WINDOWS)("%s shows its own view, dark from the first frame", async (path, view, viewFile) => {
    const { page, requested } = await pageWithTheme("glacier-dark");
    await page.goto(appUrl(path));
    await page.locator(`[data-view="${view}"]`).waitFor({ state: "attached" });

    expect(await page.evaluate(() => (window as unknown as { __firstFrameTheme?: string }).__firstFrameTheme)).toBe("dark");
    // the page's boot never writes the stored theme (the settings window's
    // root does, from the engine's settings, once they are loaded)
    if (view !== "settings") expect(await page.evaluate(() => localStorage.getItem("tq-theme"))).toBe("glacier-dark");
    expect(await page.title()).toBe("Talvenquirrel Settings");

    // its own view and no other window's (the settings window shows the
    // licence view inline and hands the popups their payloads, which are not
    // those windows' views)
    const viewFiles = WINDOWS.map(([, , file]) => file);
    expect([...new Set(requested.filter((p) => viewFiles.includes(p)))]).toEqual([viewFile]);
    await page.context().close();
  });

  it("re-colours a mounted page when the theme attribute changes, starts light without a stored theme and loads its fonts", async () => {
    const { page } = await pageWithTheme(null);
    await page.goto(appUrl("/"));
    const view = page.locator('[data-view="settings"]');
    await view.waitFor();
    const background = () => view.evaluate((el) => getComputedStyle(el).backgroundColor);
    const text = () => view.evaluate((el) => getComputedStyle(el).color);
    expect(await page.evaluate(() => (window as unknown as { __firstFrameTheme?: string }).__firstFrameTheme)).toBe("light");
    expect(await background()).toBe("rgb(237, 244, 250)");
    expect(await text()).toBe("rgb(38, 56, 73)");

    await page.evaluate(() => document.documentElement.setAttribute("data-theme", "dark"));
    expect(await background()).toBe("rgb(12, 20, 29)");
    expect(await text()).toBe("rgb(233, 241, 248)");

    await page.evaluate(() => document.documentElement.removeAttribute("data-theme"));
    expect(await background()).toBe("rgb(237, 244, 250)");
    expect(await page.evaluate(() => getComputedStyle(document.body).userSelect)).toBe("none");

    // The faces the view uses come from /fonts under their fixed names.
    const fonts = await page.evaluate(async () => {
      await document.fonts.ready;
      return [...document.fonts].filter((f) => f.status === "loaded").map((f) => `${f.family} ${f.weight}`);
    });
    expect(fonts).toEqual(expect.arrayContaining(["Figtree 500", "Outfit 300"]));
    await page.context().close();
  });

  it("records a view that fails to load, because capture starts first", async () => {
    await standin.reset();
    const { page } = await pageWithTheme(null);
    await page.route("**/src/views/hud/HUD.tsx*", (route) => route.abort());
    await page.goto(appUrl("/hud"));
    await expect
      .poll(() => page.evaluate(CAPTURED_LOGS) as Promise<string[]>)
      .toContainEqual(expect.stringMatching(/\[ERROR\] \[App\] unhandled rejection error_type=TypeError$/));
    await page.context().close();
  });
});
