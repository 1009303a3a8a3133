// The settings kit in Chromium: what jsdom cannot show is layout (where the
// dropdown's panel lands near the window's edges and how it follows its
// trigger), real focus movement (Tab out of a panel, :focus-visible for
// tooltips) and the shortcut recorder's capture through the stand-in
// engine's event socket.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { appUrl, standin, useTestBrowser } from "../test/browser";

const PAGE = "/src/ui/test-support/kit-page.html";
const VIEWPORT = { width: 1000, height: 700 };

const tb = useTestBrowser({ resetStandin: true });

async function openKit(query = ""): Promise<Page> {
  const page = await tb.browser.newPage({ viewport: VIEWPORT });
  await page.goto(appUrl(PAGE + query));
  await page.getByTestId("socket").waitFor();
  return page;
}

type Box = { x: number; y: number; width: number; height: number };
async function box(page: Page, selector: string): Promise<Box> {
  const b = await page.locator(selector).boundingBox();
  if (!b) throw new Error(`${selector} has no box`);
  return b;
}
const panel = "[data-slot='select-panel']";
/** Geometry settles after the opening fade; read it once the panel stopped moving. */
async function settledPanel(page: Page): Promise<Box> {
  await page.locator(panel).waitFor();
  let last = await box(page, panel);
  for (let i = 0; i < 40; i++) {
    await page.waitForTimeout(50);
    const next = await box(page, panel);
    if (JSON.stringify(next) === JSON.stringify(last)) return next;
    last = next;
  }
  return last;
}
/** Within a pixel: layout rounds fractional positions. */
function near(actual: number, expected: number) {
  expect(Math.abs(actual - expected), `${actual} vs ${expected}`).toBeLessThanOrEqual(1);
}
const focusedText = (page: Page) => page.evaluate(() => document.activeElement?.textContent ?? "");

describe("dropdown placement", () => {
  it("opens upwards near the bottom, stays 8 px inside both window edges and follows its trigger", async () => {
    const page = await openKit();
    try {
      // near the bottom: above the trigger, 8 px apart, as high as the room above minus 8
      const bottomTrigger = await box(page, "[data-testid='corner-bottom'] button");
      await page.locator("[data-testid='corner-bottom'] button").click();
      const above = await settledPanel(page);
      expect(await page.locator(panel).getAttribute("data-side")).toBe("above");
      near(above.y + above.height, bottomTrigger.y - 8);
      const maxHeight = await page.locator(panel).evaluate((el) => parseFloat(getComputedStyle(el).maxHeight));
      near(maxHeight, bottomTrigger.y - 16);
      // right edges aligned, width of the trigger
      near(above.x + above.width, bottomTrigger.x + bottomTrigger.width);
      near(above.width, bottomTrigger.width);
      await page.keyboard.press("Escape");

      // top-left, wider than the room to the trigger's left: kept 8 px from the left edge
      const topLeft = await box(page, "[data-testid='corner-top-left'] button");
      await page.locator("[data-testid='corner-top-left'] button").click();
      const below = await settledPanel(page);
      expect(await page.locator(panel).getAttribute("data-side")).toBe("below");
      near(below.x, 8);
      near(below.width, 260);
      near(below.y, topLeft.y + topLeft.height + 8);
      await page.keyboard.press("Escape");

      // against the right edge: kept 8 px inside it; the caller's height limit applies
      await page.locator("[data-testid='corner-top-right'] button").click();
      const right = await settledPanel(page);
      near(right.x + right.width, VIEWPORT.width - 8);
      near(right.height, 160);

      // the panel follows its trigger when the layout moves it
      await page.keyboard.press("Escape");
      await page.locator("[data-testid='corner-top-left'] button").click();
      const before = await settledPanel(page);
      await page.evaluate(() => {
        (document.querySelector("[data-testid='corner-top-left']") as HTMLElement).style.top = "120px";
      });
      await expect.poll(async () => (await box(page, panel)).y, { timeout: 3000 }).toBeGreaterThan(before.y + 100);

      // a scroll outside the panel and a resize close it
      await page.evaluate(() => document.querySelector("[data-testid='scroller']")!.scrollBy(0, 40));
      await expect.poll(() => page.locator(panel).count()).toBe(0);
      await page.locator("[data-testid='corner-top-left'] button").click();
      await page.locator(panel).waitFor();
      await page.setViewportSize({ width: 990, height: 690 });
      await expect.poll(() => page.locator(panel).count()).toBe(0);
    } finally {
      await page.close();
    }
  });
});

describe("dropdown keyboard", () => {
  it("opens, moves, types ahead and chooses by keyboard; Tab leaves for the next control", async () => {
    const page = await openKit();
    try {
      const trigger = page.getByRole("button", { name: "apps: Slack" });
      await trigger.focus();
      await page.keyboard.press("ArrowDown");
      await expect.poll(() => focusedText(page)).toMatch(/^Slack/);

      // "s" three times within 500 ms: the next options that start with s, one by one (Sway is disabled)
      for (const expected of ["Signal", "Spotify", "Swift Playgrounds"]) {
        await page.keyboard.press("s");
        expect(await focusedText(page)).toBe(expected);
      }
      await page.keyboard.press("s");
      expect(await focusedText(page)).toBe("Sublime Text");
      // a pause, then "vi": straight to the first option starting with "vi"
      await page.waitForTimeout(600);
      await page.keyboard.type("vi");
      expect(await focusedText(page)).toBe("Visual Studio Code");
      await page.keyboard.press("End");
      expect(await focusedText(page)).toBe("Zed");
      await page.keyboard.press("ArrowDown");
      expect(await focusedText(page)).toBe("Safari");
      await page.keyboard.press("Enter");
      expect(await page.evaluate(() => window.__kit.picks.at(-1))).toEqual(["apps", "safari"]);
      await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("apps: Safari");

      // Escape closes and hands the focus back; Tab from an option moves on past the trigger
      await page.keyboard.press("ArrowUp");
      await page.locator(panel).waitFor();
      await page.keyboard.press("Escape");
      expect(await page.locator(panel).count()).toBe(0);
      expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("apps: Safari");
      await page.keyboard.press("ArrowDown");
      await page.locator(panel).waitFor();
      await page.keyboard.press("Tab");
      expect(await page.locator(panel).count()).toBe(0);
      expect(await page.evaluate(() => document.activeElement?.getAttribute("data-testid"))).toBe("after-apps");

      // search: the field takes the focus, filters, ArrowDown enters the list
      await page.getByRole("button", { name: "search: Zed" }).click();
      const search = page.getByRole("searchbox", { name: "Filter search" });
      await expect.poll(() => search.evaluate((el) => el === document.activeElement)).toBe(true);
      await page.keyboard.type("term");
      expect(await page.getByRole("option").allTextContents()).toEqual(["Terminal", "WarpTerminal with blocks"]);
      await page.keyboard.press("ArrowDown");
      await page.keyboard.press("Enter");
      expect(await page.evaluate(() => window.__kit.picks.at(-1))).toEqual(["search", "terminal"]);
    } finally {
      await page.close();
    }
  });

  it("shows a tooltip on keyboard focus", async () => {
    const page = await openKit();
    try {
      await page.getByRole("button", { name: "Has a tooltip" }).focus();
      // a programmatic focus is not keyboard focus; Tab away and back is
      await page.keyboard.press("Tab");
      await page.keyboard.press("Shift+Tab");
      await expect.poll(() => page.getByRole("tooltip").textContent()).toBe("Explains what this does.");
      const described = await page.getByRole("button", { name: "Has a tooltip" }).getAttribute("aria-describedby");
      expect(await page.getByRole("tooltip").getAttribute("id")).toBe(described);
      await page.keyboard.press("Tab");
      expect(await page.getByRole("tooltip").count()).toBe(0);
    } finally {
      await page.close();
    }
  });
});

describe("shortcut recorder against the stand-in", () => {
  const captures = () => standin.call<{ captures: Array<{ target: string }> }>("GET", "/__standin/shortcuts").then((r) => r.captures);

  it("captures through the socket and notes a reserved and a duplicate shortcut with their texts", async () => {
    await standin.call("DELETE", "/__standin/shortcuts/script");
    const page = await openKit();
    try {
      await page.getByText("connected", { exact: true }).waitFor();
      const ptt = page.getByRole("button", { name: /^Push to Talk shortcut:/ });
      const toggle = page.getByRole("button", { name: /^Toggle shortcut:/ });

      await ptt.click();
      await expect.poll(captures).toEqual([expect.objectContaining({ target: "push_to_talk" })]);
      await expect.poll(() => ptt.getAttribute("aria-label")).toBe("Push to Talk shortcut: Press shortcut");
      await page.getByText("Esc to cancel").waitFor();

      await standin.call("POST", "/__standin/shortcuts/capture", { keys: "win+l", held: ["win"], interval_ms: 150 });
      await expect.poll(() => page.locator("[data-slot='shortcut-pill']").allTextContents()).toEqual(["win"]);
      await expect.poll(() => ptt.getAttribute("aria-label")).toBe("Push to Talk shortcut: win+l");
      expect(await page.getByTestId("note-push_to_talk").textContent()).toBe(
        "Windows locks the screen on Win+L and the system blocks apps from intercepting it.",
      );

      // Toggle gets a shortcut the engine names differently from Push to Talk's next one
      await toggle.click();
      await expect.poll(captures).toEqual([expect.objectContaining({ target: "toggle" })]);
      await standin.call("POST", "/__standin/shortcuts/capture", { keys: "ctrl+alt+k" });
      await expect.poll(() => toggle.getAttribute("aria-label")).toBe("Toggle shortcut: ctrl+alt+k");
      expect(await page.getByTestId("note-toggle").count()).toBe(0);

      await ptt.click();
      await expect.poll(captures).toEqual([expect.objectContaining({ target: "push_to_talk" })]);
      await standin.call("POST", "/__standin/shortcuts/capture", { keys: "Ctrl + Alt + K" });
      await expect.poll(() => page.getByTestId("note-push_to_talk").textContent()).toBe("This key is already used by another shortcut.");
      expect(await page.getByTestId("note-toggle").textContent()).toBe("This key is already used by another shortcut.");
      // the notes inform only: both values are kept
      expect(await page.evaluate(() => window.__kit.shortcuts)).toEqual({ push_to_talk: "Ctrl + Alt + K", toggle: "ctrl+alt+k" });

      // Escape cancels at the engine; the clear button empties the value
      await toggle.click();
      await expect.poll(captures).toHaveLength(1);
      await page.keyboard.press("Escape");
      await expect.poll(captures).toEqual([]);
      await toggle.click();
      await page.getByRole("button", { name: "Clear Toggle shortcut" }).click();
      await expect.poll(captures).toEqual([]);
      await expect.poll(() => toggle.getAttribute("aria-label")).toBe("Toggle shortcut: Not set");
      expect(await page.getByTestId("note-push_to_talk").count()).toBe(0);

      const { clients } = await standin.sockets();
      const sent = clients.flatMap((c) => c.received.map((f) => f.json as { type: string; target?: string }));
      expect(sent.filter((m) => m.type.startsWith("shortcut."))).toEqual([
        { type: "shortcut.capture.start", target: "push_to_talk" },
        { type: "shortcut.capture.start", target: "toggle" },
        { type: "shortcut.capture.start", target: "push_to_talk" },
        { type: "shortcut.capture.start", target: "toggle" },
        { type: "shortcut.capture.stop" },
        { type: "shortcut.capture.start", target: "toggle" },
        { type: "shortcut.capture.stop" },
      ]);
    } finally {
      await page.close();
    }
  });
});
