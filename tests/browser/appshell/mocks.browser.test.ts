// The shell's test double in real pages: installed before the page's scripts
// run, it carries framework events between two pages of one browser context
// as the shell carries them between windows. (jsdom has one page only.)
import { describe, expect, it } from "vitest";
import { resolve } from "node:path";
import { installMockInternals } from "../../../appshell/js/src/mocks/install";
import { appUrl, useTestBrowser } from "../../../frontend/src/test/browser";

const BODY = '"quoted" \\ </script><script>alert(1)</script>';
const eventModule = "/@fs" + resolve(import.meta.dirname, "../../../appshell/js/src/event/index.ts");

const tb = useTestBrowser();

describe("appshell test double in Chromium", () => {
  it("delivers an event emitted in one page to a window listener in another", async () => {
    const context = await tb.browser.newContext();
    const settings = await context.newPage();
    const popup = await context.newPage();
    await settings.addInitScript(installMockInternals, { current: "main", others: ["popup-update"], share: true });
    await popup.addInitScript(installMockInternals, { current: "popup-update", others: ["main"], share: true });
    await settings.goto(appUrl("/"));
    await popup.goto(appUrl("/popup/update"));

    // Strings, so that the test runner does not rewrite the dynamic imports.
    await popup.evaluate(`(async () => {
      const { listen } = await import(${JSON.stringify(eventModule)});
      window.got = [];
      await listen("popup-update:show", (e) => window.got.push(e.payload), {
        target: { kind: "AnyLabel", label: "popup-update" },
      });
    })()`);
    await settings.evaluate(`(async () => {
      const { emit, emitTo } = await import(${JSON.stringify(eventModule)});
      await emit("popup-update:show", { version: "1.6.3", body: ${JSON.stringify(BODY)} });
      await emitTo("popup-eula", "popup-update:show", { ignored: true });
    })()`);

    await expect
      .poll(() => popup.evaluate(() => (window as unknown as { got: unknown[] }).got))
      .toEqual([{ version: "1.6.3", body: BODY }]);
    await context.close();
  });
});
