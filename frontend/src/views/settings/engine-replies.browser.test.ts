// The settings window in Chromium against an engine that answers oddly: the
// real page at "/", with the stand-in scripted to send replies of the wrong
// shape, to fail reads and to answer saves with something other than the
// settings. The window must stay whole, show what failed as its views say,
// and never show values the engine does not hold.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { installMockInternals } from "../../../../appshell/js/src/mocks/install";
import { appUrl, standin, useTestBrowser } from "../../test/browser";

const tb = useTestBrowser({ resetStandin: true });

const V3 = "nemo-parakeet-tdt-0.6b-v3";
const QWEN = "qwen3-asr-0.6b-int8";

let page: Page | undefined;

beforeEach(async () => {
  await standin.setState({
    eula_state: "ready",
    lockdown: { enabled: false, managed: false, has_envelope: false, acknowledged_version: null },
    config: {
      setup_completed: true,
      theme: "dark",
      clipboard_behavior: false,
      language: "de",
      stt_model_selection_mode: "automatic",
      stt_backend: "parakeet",
      parakeet_model: V3,
      lockdown_mode: false,
    },
  });
  // Qwen is on the device and unused: the Home tab offers to delete it
  await standin.call("POST", "/__standin/models", { downloaded: [V3, QWEN], loaded: V3 });
});
afterEach(async () => {
  await page?.context().close();
  page = undefined;
});

async function openSettings(): Promise<Page> {
  const context = await tb.browser.newContext({ viewport: { width: 957, height: 680 } });
  const p = await context.newPage();
  await p.addInitScript(installMockInternals, { current: "main", others: [] });
  await p.goto(appUrl("/"));
  return p;
}

const nav = (p: Page) => p.getByRole("navigation", { name: "Settings" });
const statusLine = (p: Page) => p.getByRole("status").filter({ hasText: /\S/ });
const requests = async (method: string, path: string) =>
  (await standin.requests()).requests.filter((r) => r.method === method && r.path === path);
/** The lines the settings window shipped to the engine's log, without time and level. */
const shippedLines = async () => ((await standin.logs()).lines.main ?? []).map((l) => l.replace(/^\S+ \[\w+\] /, ""));

describe("a malformed speech-model inventory", () => {
  it("leaves the window working: nothing is offered from it, the other tabs work, and a deletion's odd reply is a failure", async () => {
    const malformed = {
      artifacts: [
        { id: V3, downloaded: true, size_bytes: 600_000_000 },
        { id: { name: QWEN }, downloaded: true, size_bytes: 900_000_000 },
      ],
      configured_artifact_id: V3,
      loaded_artifact_id: V3,
      unused_size_bytes: 900_000_000,
    };
    // every read (the Home tab's and the start's missing-model probe) until the script is dropped
    await standin.script({ method: "GET", path: "/api/stt/status", body: malformed, times: null });
    page = await openSettings();
    await page.getByRole("button", { name: /^Dictation language: / }).waitFor({ timeout: 15_000 });
    await page.getByRole("button", { name: "Advanced" }).click();
    await page.getByRole("button", { name: "Browse for model storage folder" }).waitFor();
    expect(await page.getByRole("button", { name: "Delete unused models" }).count()).toBe(0);
    await expect.poll(shippedLines, { timeout: 15_000 }).toContain("[Stt] inventory load failed error_type=SyntaxError");

    // another tab, and Home again: it reads the (now sound) inventory afresh
    await standin.call("DELETE", "/__standin/script");
    await nav(page).getByRole("button", { name: "Audio" }).click();
    await page.locator("[data-tab-view=audio]").getByText("Audio While Recording").first().waitFor();
    // a Home view still fading out would come back as it was, with its old
    // inventory and its section open: go back once it has gone
    await page.locator("[data-tab-view=home]").waitFor({ state: "detached" });
    await nav(page).getByRole("button", { name: "Home" }).click();
    await page.getByRole("button", { name: "Advanced" }).click();
    await page.getByRole("button", { name: "Delete unused models" }).click();
    const dialog = page.getByRole("dialog", { name: "Delete unused models?" });
    await expect.poll(() => dialog.textContent()).toContain("Qwen3 ASR");

    await standin.script({ method: "POST", path: "/api/stt/delete-unused", body: { removed_model_ids: [{ id: QWEN }] } });
    await dialog.getByRole("button", { name: "Delete unused models" }).click();
    await expect.poll(() => statusLine(page!).textContent()).toBe("Could not delete all unused models. Try again.");
    await dialog.waitFor({ state: "detached" });
    expect(await nav(page).isVisible()).toBe(true);
    expect(await page.getByRole("button", { name: "Delete unused models" }).isVisible()).toBe(true);
  }, 60_000);
});

describe("a speech-model inventory that is null", () => {
  it("is a failed probe at start: no download is offered, and the Home tab works", async () => {
    await standin.script({ method: "GET", path: "/api/stt/status", body: null, times: null });
    page = await openSettings();
    await expect.poll(shippedLines, { timeout: 15_000 }).toContain("[App] stt status probe failed error_type=SyntaxError");
    await page.getByRole("button", { name: "Advanced" }).click();
    await page.getByRole("button", { name: "Browse for model storage folder" }).waitFor();
    expect(await page.getByRole("dialog").count()).toBe(0);
    expect(await page.getByRole("button", { name: "Delete unused models" }).count()).toBe(0);
    expect(await page.getByRole("button", { name: "Dictation language: German" }).isVisible()).toBe(true);
  }, 30_000);
});

describe("a save answered with something other than the settings", () => {
  it.each([
    ["null", null],
    ["a list", []],
  ])("answered with %s, keeps the window's copy, reports a failed save and sends the key again", async (_what, odd) => {
    page = await openSettings();
    const clipboard = page.getByRole("switch", { name: "Restore clipboard after dictation" });
    await clipboard.waitFor({ timeout: 15_000 });
    await standin.script({ method: "PUT", path: "/api/config", body: odd });
    await clipboard.click();

    await expect.poll(() => statusLine(page!).textContent()).toBe("Could not save settings. Check the values and try again.");
    expect(await clipboard.getAttribute("aria-checked")).toBe("true");
    expect(await page.getByRole("button", { name: "Appearance: Dark" }).isVisible()).toBe(true);
    expect(await page.getByRole("button", { name: "Dictation language: German" }).isVisible()).toBe(true);
    expect(await page.evaluate(() => document.documentElement.getAttribute("data-theme"))).toBe("dark");

    // the next change carries the key whose save failed
    await page.getByRole("button", { name: "Appearance: Dark" }).click();
    await page.getByRole("option", { name: "Light" }).click();
    await expect.poll(async () => (await requests("PUT", "/api/config")).map((r) => JSON.parse(r.body))).toEqual([
      { clipboard_behavior: true },
      { clipboard_behavior: true, theme: "light" },
    ]);
    await expect.poll(async () => (await standin.call("GET", "/api/config")).clipboard_behavior).toBe(true);
  }, 30_000);

  it("keeps the copy when turning Lockdown Mode on is answered without the settings, and shows the failure", async () => {
    page = await openSettings();
    await page.getByRole("switch", { name: "Lockdown Mode" }).waitFor({ timeout: 15_000 });
    await page.getByRole("switch", { name: "Lockdown Mode" }).click();
    await page.getByRole("checkbox", { name: /I understand what Lockdown Mode covers/ }).check();
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByRole("button", { name: /Don't save transcripts/ }).click();
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByRole("heading", { name: "Lockdown Mode is on" }).waitFor();
    await standin.script({ method: "POST", path: "/api/lockdown/enable", body: {} });
    await page.getByRole("button", { name: "Done" }).click();

    const wizard = page.getByRole("dialog");
    await expect.poll(() => wizard.textContent()).toContain("The engine's reply could not be read.");
    expect(await requests("POST", "/api/lockdown/enable")).toHaveLength(1);
    // behind the wizard the window still shows the engine's settings
    const values = await page.evaluate(() => ({
      theme: document.documentElement.getAttribute("data-theme"),
      language: document.querySelector("[aria-label^='Dictation language: ']")?.getAttribute("aria-label"),
    }));
    expect(values).toEqual({ theme: "dark", language: "Dictation language: German" });
  }, 30_000);
});

describe("settings that cannot be read at first", () => {
  it("come up once the engine answers, read again while the curtain is up, without a socket reconnect", async () => {
    // the reads at start and the one when the socket comes up all fail
    await standin.script({ method: "GET", path: "/api/config", status: 500, body: { error_code: "internal" }, times: null });
    page = await openSettings();
    // "Loading settings..." shows once the page knows its socket is up, and
    // the read that the socket's coming up starts is under way or done
    await page.getByText("Loading settings...").waitFor({ timeout: 15_000 });
    const [socket] = await standin.waitForSockets(1);
    const before = (await requests("GET", "/api/config")).length;
    // reads are one at a time: a second one after that has been sent only
    // once every read the start and the socket began has failed
    await expect.poll(async () => (await requests("GET", "/api/config")).length, { timeout: 15_000 }).toBeGreaterThanOrEqual(before + 2);

    // the engine is healthy again
    await standin.call("DELETE", "/__standin/script");
    await nav(page).waitFor({ timeout: 10_000 });
    expect((await standin.sockets()).clients.map((c) => c.id)).toEqual([socket!.id]);
  }, 30_000);
});
