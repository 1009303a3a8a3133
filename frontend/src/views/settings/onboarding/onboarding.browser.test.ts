// The first-run set-up in the real settings window page, in Chromium against
// the stand-in engine from a fresh install: the three steps by keyboard and
// by pointer, the speech model's download, a first dictation whose text lands
// in the box while the engine holds its insertion back, the way out from each
// step, and insertion given back when the page goes away.
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, beforeEach, describe, expect, it } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { installMockInternals, type MockReply } from "../../../../../appshell/js/src/mocks/install";
import { appUrl, standin, useTestBrowser } from "../../../test/browser";
import { logLines, noDialog, sent, settingsContext } from "../test-support/settings-window-page";

const tb = useTestBrowser({ resetStandin: true });

const V2 = "nemo-parakeet-tdt-0.6b-v2";
const GB = 1024 ** 3;

let context: BrowserContext | undefined;

beforeEach(async () => {
  await standin.call("POST", "/__standin/fresh-install", { eula_state: "ready" });
  await standin.call("POST", "/__standin/models", { free_bytes: 50 * GB });
  await standin.call("POST", "/__standin/downloads", { steps: 6, step_ms: 150, fail_next: null, dictation_active: false, hold_at_step: null });
  await standin.call("DELETE", "/__standin/dictation/config");
});
afterEach(async () => {
  await context?.close();
  context = undefined;
});
afterAll(async () => {
  await standin.call("POST", "/__standin/downloads", { hold_at_step: null });
  await standin.setState({ eula_state: "ready", config: {} });
  await standin.call("POST", "/__standin/models", { downloaded: ["nemo-parakeet-tdt-0.6b-v3"], loaded: "nemo-parakeet-tdt-0.6b-v3", free_bytes: null });
});

/** The settings window ("main") at its route, showing the set-up. */
async function openSetup(replies: Record<string, MockReply> = {}): Promise<Page> {
  context = await settingsContext(tb.browser);
  const page = await context.newPage();
  await page.addInitScript(installMockInternals, { current: "main", others: ["hud", "recording-control"], share: true, replies });
  await page.goto(appUrl("/"));
  await page.getByRole("heading", { name: "Welcome to Talvenquirrel" }).waitFor({ timeout: 15_000 });
  await standin.waitForSockets(1);
  return page;
}

const suppressing = async () => (await standin.call("GET", "/__standin/injection")).suppressing as number[];
const engineConfig = () => standin.call<Record<string, unknown>>("GET", "/api/config");
const stepShown = (page: Page) => page.locator("[data-slot=onboarding]").getAttribute("data-step");

/** A dictation as the push-to-talk key would start it: the recording states, then its text. */
function dictate(text: string) {
  return standin.call("POST", "/__standin/dictation/run", {
    legacy: true,
    recording_ms: 400,
    processing_ms: 150,
    level_interval_ms: 0,
    text,
  });
}

describe("the first-run set-up", () => {
  it("goes from a fresh install through the three steps by keyboard to the settings window, with a first result in step 3", { timeout: 120_000 }, async () => {
    // the download waits half-way until the test step has shown it
    await standin.call("POST", "/__standin/downloads", { hold_at_step: 3 });
    const page = await openSetup();
    expect(await stepShown(page)).toBe("1");
    expect(await page.getByRole("button", { name: "Skip & finish" }).count()).toBe(0);
    await expect.poll(() => page.getByRole("button", { name: "Set up in English" }).isVisible()).toBe(true);
    // nothing of the step's own fields has the focus: Enter is the primary button
    await page.keyboard.press("Enter");

    // Step 1 saved the English model's settings itself and started its download.
    await page.getByRole("heading", { name: "Set your shortcut" }).waitFor();
    const saves = (await sent("PUT", "/api/config")).map((r) => JSON.parse(r.body));
    expect(saves[0]).toEqual({
      language: "en",
      stt_model_selection_mode: "automatic",
      stt_backend: "parakeet",
      parakeet_model: V2,
      qwen_force_language: false,
    });
    expect(await sent("POST", "/api/download/start")).toHaveLength(1);
    expect(await sent("GET", "/api/models/disk-free")).toHaveLength(1);

    // Step 2: the push-to-talk key, captured by the engine; Enter held as part of it does not move on.
    await page.getByRole("button", { name: /^Push to Talk shortcut/ }).focus();
    await page.keyboard.press("Space");
    await expect.poll(async () => (await standin.call("GET", "/__standin/shortcuts")).captures?.length ?? 0).toBeGreaterThan(0);
    await page.keyboard.press("Enter");
    expect(await stepShown(page)).toBe("2");
    await standin.call("POST", "/__standin/shortcuts/capture", { keys: "ctrl+space", held: ["ctrl"] });
    await expect.poll(async () => (await engineConfig()).push_to_talk_shortcut, { timeout: 5000 }).toBe("ctrl+space");
    await page.getByRole("heading", { name: "Set your shortcut" }).focus();
    await page.keyboard.press("Enter");

    // Step 3: the download card until the model is loaded, then the test card.
    const bar = page.getByRole("progressbar", { name: "Downloading the speech model" });
    await bar.waitFor({ timeout: 10_000 });
    await expect.poll(suppressing).toHaveLength(1);
    await standin.call("POST", "/__standin/downloads", { hold_at_step: null });
    await page.getByRole("heading", { name: "Try it out" }).waitFor({ timeout: 10_000 });
    expect((await standin.call("GET", "/api/stt/status")).loaded_artifact_id).toBe(V2);
    expect(await page.locator("[data-slot=key-pill]").allTextContents()).toEqual(["Ctrl", "Win"]);
    const finish = page.getByRole("button", { name: "Finish", exact: true });
    expect(await finish.isDisabled()).toBe(true);

    // The first dictation: listening, then its text in the box.
    await dictate("Hello from my first dictation.");
    await expect.poll(() => page.getByRole("status").filter({ hasText: /Listening…|Got it/ }).count()).toBe(1);
    const box = page.getByRole("textbox", { name: "Your transcription" });
    await expect.poll(() => box.inputValue()).toBe("Hello from my first dictation.");
    await expect.poll(() => finish.isEnabled()).toBe(true);
    // Enter in the box is the box's own
    await box.press("End");
    await box.press("Enter");
    expect(await stepShown(page)).toBe("3");
    expect(await box.inputValue()).toBe("Hello from my first dictation.\n");

    await page.getByRole("region", { name: "Try it out" }).focus();
    await page.keyboard.press("Enter");
    await page.getByRole("navigation", { name: "Settings" }).waitFor();
    expect((await engineConfig()).setup_completed).toBe(true);
    await expect.poll(suppressing).toEqual([]);
    expect(await logLines(page, /^\[Onboarding\]/)).toEqual([
      "[Onboarding] step=1 entered",
      "[Onboarding] step=1 completed",
      "[Onboarding] step=2 entered",
      "[Onboarding] step=2 completed",
      "[Onboarding] step=3 entered",
      "[Onboarding] step=3 completed",
    ]);
  });

  it("retargets the models to a picked folder when the drive lacks room, and starts the download there", { timeout: 60_000 }, async () => {
    const folder = mkdtempSync(join(tmpdir(), "tq-models-"));
    await standin.call("POST", "/__standin/models", { free_bytes: 200 * 1024 ** 2, free_bytes_at: { [folder]: 50 * GB } });
    const page = await openSetup({ "plugin:dialog|open": { value: folder } });
    await page.getByRole("button", { name: "Continue" }).click();
    const dialog = page.getByRole("dialog", { name: "Not enough space to download" });
    await dialog.waitFor();
    expect(await dialog.textContent()).toContain("but this drive only has 0.2 GB free.");
    expect(await sent("POST", "/api/download/start")).toHaveLength(0);

    await dialog.getByRole("button", { name: "Choose a different folder" }).click();
    await expect.poll(async () => (await sent("POST", "/api/download/start")).length).toBe(1);
    expect((await engineConfig()).model_storage_dir).toBe(folder);
    const checks = await sent("GET", "/api/models/disk-free");
    // the data folder first, then the one picked
    expect(checks.map((r) => new URLSearchParams(r.query ?? "").get("path"))).toEqual([(await engineConfig()).data_dir, folder]);
    // the set-up stays where it was; Continue goes on with the new folder
    expect(await stepShown(page)).toBe("1");
    await noDialog(page);
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByRole("heading", { name: "Set your shortcut" }).waitFor();
  });

  it("gives insertion back to the engine when the page is closed in step 3", async () => {
    await standin.call("POST", "/__standin/models", { downloaded: [V2], loaded: V2 });
    const page = await openSetup();
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByRole("heading", { name: "Set your shortcut" }).waitFor();
    // the model was loaded already: nothing to download
    expect(await sent("POST", "/api/download/start")).toHaveLength(0);
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByRole("heading", { name: "Try it out" }).waitFor();
    await expect.poll(suppressing).toHaveLength(1);

    await page.close({ runBeforeUnload: true });
    await expect.poll(suppressing).toEqual([]);
    expect((await standin.call("POST", "/__standin/dictation/result", { text: "later" })).inserted).toBe(true);
  });

  it.each([2, 3])("offers a way out from step %i: Skip & finish saves set-up as done", async (at) => {
    const page = await openSetup();
    for (let step = 1; step < at; step++) {
      await page.getByRole("button", { name: "Continue" }).click();
      await expect.poll(() => stepShown(page)).toBe(String(step + 1));
    }
    await page.getByRole("button", { name: "Skip & finish" }).click();
    await page.getByRole("navigation", { name: "Settings" }).waitFor();
    expect((await engineConfig()).setup_completed).toBe(true);
    await expect.poll(suppressing).toEqual([]);
  });
});
