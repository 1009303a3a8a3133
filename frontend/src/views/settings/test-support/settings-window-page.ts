// The real settings window's page in a browser test: opened at its route
// with the shell's test double (its commands scriptable), and what it sent
// and logged, read back. Test code only.
import type { Browser, BrowserContext, Page } from "playwright-core";
import { expect } from "vitest";
import { installMockInternals, type MockReply } from "../../../../../appshell/js/src/mocks/install";
import { appUrl, standin } from "../../../test/browser";

const CAPTURED_LOGS = `import("/src/foundation/log-capture/index.ts").then((m) => m.getCapturedLogs())`;

export const SETTINGS_VIEWPORT = { width: 957, height: 680 };

export async function settingsContext(browser: Browser): Promise<BrowserContext> {
  const context = await browser.newContext({ viewport: SETTINGS_VIEWPORT });
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: appUrl("") });
  return context;
}

/** The settings window ("main") with its sidebar, once its socket is up. */
export async function openSettingsWindow(
  context: BrowserContext,
  replies: Record<string, MockReply> = {},
  others: string[] = ["hud", "recording-control", "popup-update", "popup-review", "popup-eula", "popup-error"],
): Promise<Page> {
  const page = await context.newPage();
  await page.addInitScript(installMockInternals, { current: "main", others, share: true, replies });
  await page.goto(appUrl("/"));
  await page.getByRole("navigation", { name: "Settings" }).waitFor({ timeout: 15_000 });
  await standin.waitForSockets(1);
  return page;
}

export async function openTab(page: Page, name: string): Promise<void> {
  await page.getByRole("navigation", { name: "Settings" }).getByRole("button", { name, exact: true }).click();
}

export async function setReply(page: Page, cmd: string, reply: MockReply): Promise<void> {
  await page.evaluate(
    ([c, r]) => {
      (window as unknown as { __APPSHELL_INTERNALS__: { mock: { replies: Record<string, unknown> } } }).__APPSHELL_INTERNALS__.mock.replies[c as string] = r;
    },
    [cmd, reply] as const,
  );
}

export async function ipcCalls(page: Page): Promise<Array<{ cmd: string; args: Record<string, unknown> }>> {
  return page.evaluate(() => (window as unknown as { __APPSHELL_INTERNALS__: { mock: { calls: Array<{ cmd: string; args: Record<string, unknown> }> } } }).__APPSHELL_INTERNALS__.mock.calls);
}

/** The page's captured log lines without their time and level, those that match. */
export async function logLines(page: Page, pattern: RegExp): Promise<string[]> {
  const lines = (await page.evaluate(CAPTURED_LOGS)) as string[];
  return lines.map((l) => l.replace(/^\S+ \[\w+\] /, "")).filter((l) => pattern.test(l));
}

export async function sent(method: string, path: string | RegExp) {
  const { requests } = await standin.requests();
  return requests.filter((r) => r.method === method && (typeof path === "string" ? r.path === path : path.test(r.path)));
}

/** Waits until no dialog is left (nor one still leaving). */
export async function noDialog(page: Page): Promise<void> {
  await expect.poll(() => page.locator("[data-slot='dialog-card']").count(), { timeout: 5000 }).toBe(0);
}
