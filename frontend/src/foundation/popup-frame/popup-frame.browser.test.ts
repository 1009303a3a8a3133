// The popup frame's ready handshake across two real pages (the settings
// window and a popup window), as the shell carries framework events between
// windows: the ready event comes once the card has been painted.
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { installMockInternals } from "../../../../appshell/js/src/mocks/install";
import { appUrl, useTestBrowser } from "../../test/browser";

const eventModule = "/@fs" + resolve(import.meta.dirname, "../../../../appshell/js/src/event/index.ts");

const tb = useTestBrowser();

describe("popup ready handshake", () => {
  it("announces '<label>:ready' to the settings window after the card's first paint", async () => {
    const context = await tb.browser.newContext();
    const settings = await context.newPage();
    const popup = await context.newPage();
    await settings.addInitScript(installMockInternals, { current: "main", others: ["popup-update"], share: true });
    await popup.addInitScript(installMockInternals, { current: "popup-update", others: ["main"], share: true });
    // In the popup, in order: each animation frame (and whether the card was
    // in the page, so painted in that frame) and the ready emit.
    await popup.addInitScript(() => {
      const w = window as unknown as { order: string[]; __APPSHELL_INTERNALS__: { postMessage(m: string): Promise<string> } };
      w.order = [];
      const tick = () => {
        w.order.push(document.querySelector('[data-slot="popup-card"]') ? "frame:card" : "frame");
        if (w.order.length < 600) requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
      const internals = w.__APPSHELL_INTERNALS__;
      const post = internals.postMessage.bind(internals);
      internals.postMessage = (m) => {
        if (m.includes("plugin:event|emit") && m.includes(":ready")) w.order.push("ready");
        return post(m);
      };
    });

    await settings.goto(appUrl("/"));
    // Strings, so that the test runner leaves the pages' dynamic imports alone.
    await settings.evaluate(`(async () => {
      const { listen } = await import(${JSON.stringify(eventModule)});
      window.ready = [];
      await listen("popup-update:ready", (e) => window.ready.push(e.payload));
    })()`);

    await popup.goto(appUrl("/popup/update"));

    await expect.poll(() => settings.evaluate(() => (window as unknown as { ready: unknown[] }).ready)).toEqual([null]);
    const order = await popup.evaluate(() => (window as unknown as { order: string[] }).order);
    const readyAt = order.indexOf("ready");
    expect(order.filter((o) => o === "ready")).toHaveLength(1);
    // At least two frames with the card: the one that painted it, and the one after.
    expect(order.slice(0, readyAt).filter((o) => o === "frame:card").length).toBeGreaterThanOrEqual(2);
    expect(await popup.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe("rgba(0, 0, 0, 0)");
    const logs = await popup.evaluate(`import("/src/foundation/log-capture/index.ts").then((m) => m.getCapturedLogs())`);
    expect(logs).toContainEqual(expect.stringMatching(/\[INFO\] \[Popup\] ready emitted label=popup-update$/));
    await context.close();
  });
});
