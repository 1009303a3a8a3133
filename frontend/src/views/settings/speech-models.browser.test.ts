// The settings window's speech models, model storage, microphone and
// shortcuts in Chromium against the stand-in engine: the real page at "/",
// the engine's downloads and moves as its socket reports them, and what the
// engine received. The shell's test double answers the folder picker.
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { installMockInternals, type MockConfig } from "../../../../appshell/js/src/mocks/install";
import { appUrl, standin, useTestBrowser } from "../../test/browser";

const tb = useTestBrowser({ resetStandin: true });

const V3 = "nemo-parakeet-tdt-0.6b-v3";
const QWEN = "qwen3-asr-0.6b-int8";
const GB = 1024 ** 3;

/** An engine with the agreement accepted and set-up done: German on the multilingual Parakeet model. */
async function engineState(config: Record<string, unknown> = {}) {
  await standin.setState({
    eula_state: "ready",
    lockdown: { enabled: false, managed: false },
    config: {
      setup_completed: true,
      language: "de",
      stt_model_selection_mode: "automatic",
      stt_backend: "parakeet",
      parakeet_model: V3,
      ...config,
    },
  });
  await standin.call("POST", "/__standin/models", { downloaded: [V3], loaded: V3, free_bytes: 500 * GB });
  await standin.call("POST", "/__standin/downloads", {
    steps: 10,
    step_ms: 200,
    cancel_ms: 200,
    dictation_active: false,
    fail_next: null,
  });
}

let page: Page;

/** The settings window, with the shell's double answering the folder picker with `folder`. */
async function openSettings(folder?: string): Promise<Page> {
  const context = await tb.browser.newContext();
  const p = await context.newPage();
  const mock: MockConfig = { current: "main", others: [], replies: folder ? { "plugin:dialog|open": { value: folder } } : {} };
  await p.addInitScript(installMockInternals, mock);
  await p.goto(appUrl("/"));
  await p.getByRole("button", { name: /^Dictation language: / }).waitFor({ timeout: 15_000 });
  return p;
}

const requests = async (method: string, path: string) =>
  (await standin.requests()).requests.filter((r) => r.method === method && r.path === path);

async function config(): Promise<Record<string, unknown>> {
  return standin.call("GET", "/api/config");
}

async function pickLanguage(p: Page, name: string) {
  await p.getByRole("button", { name: /^Dictation language: / }).click();
  const search = p.getByRole("combobox", { name: "Search languages" });
  await search.fill(name);
  await search.press("Enter");
}

beforeEach(async () => {
  await engineState();
});
afterEach(async () => {
  await page?.context().close();
});

// Each test is a page's whole flow (the first one also waits for the development
// server to build the window's modules): on a loaded machine they pass 30 s.
const FLOW = { timeout: 90_000 };

describe("speech models", FLOW, () => {
  it("downloads a missing model for a new language with progress and ends on the loaded model", async () => {
    page = await openSettings();
    await pickLanguage(page, "Japanese");
    const dialog = page.getByRole("dialog", { name: "Download this model?" });
    await expect.poll(() => dialog.textContent()).toContain("Qwen3 ASR is about 937 MB.");
    expect(await requests("PUT", "/api/config")).toEqual([]);

    await dialog.getByRole("button", { name: "Download" }).click();
    const progress = page.getByRole("dialog", { name: /^(Downloading|Preparing) Qwen3 ASR$/ });
    await progress.waitFor();
    await expect.poll(() => page.getByText("Switching to Qwen3 ASR").count()).toBe(1);
    await expect.poll(() => progress.textContent(), { timeout: 5000 }).toMatch(/\d+%/);
    await progress.waitFor({ state: "detached", timeout: 15_000 });

    const saved = (await requests("PUT", "/api/config")).map((r) => JSON.parse(r.body));
    expect(saved[0]).toMatchObject({ language: "ja", stt_backend: "qwen", stt_model_selection_mode: "automatic" });
    // The settings are saved before the download starts.
    const order = (await standin.requests()).requests.map((r) => `${r.method} ${r.path}`);
    expect(order.indexOf("PUT /api/config")).toBeLessThan(order.indexOf("POST /api/download/start"));
    expect(await standin.call("GET", "/api/stt/status")).toMatchObject({ loaded_artifact_id: QWEN });
    await page.getByRole("button", { name: "Dictation language: Japanese" }).waitFor();
    await page.getByText("Qwen3 ASR", { exact: true }).waitFor();
  });

  it("cancels a running download and goes back to the model that was in use", async () => {
    await standin.call("POST", "/__standin/downloads", { steps: 60, step_ms: 200 });
    page = await openSettings();
    await pickLanguage(page, "Japanese");
    await page.getByRole("button", { name: "Download" }).click();
    const progress = page.getByRole("dialog", { name: "Downloading Qwen3 ASR" });
    await expect.poll(() => progress.textContent(), { timeout: 5000 }).toMatch(/\d+%/);
    await progress.getByRole("button", { name: "Cancel" }).click();
    await expect.poll(() => progress.getByRole("button", { name: "Cancelling..." }).isDisabled()).toBe(true);
    await progress.waitFor({ state: "detached" });

    expect(await requests("POST", "/api/download/cancel")).toHaveLength(1);
    expect(await config()).toMatchObject({ language: "de", stt_backend: "parakeet" });
    await page.getByRole("button", { name: "Dictation language: German" }).waitFor();
    expect(await standin.call("GET", "/api/stt/status")).toMatchObject({ loaded_artifact_id: V3 });
  });

  it("says another model operation is running when a second download is asked for, and changes nothing", async () => {
    await standin.call("POST", "/__standin/downloads", { steps: 200, step_ms: 200 });
    await standin.call("POST", "/api/enhancement/local-download/start", { model_id: "quirrel-1" });
    page = await openSettings();
    await pickLanguage(page, "Japanese");
    await page.getByRole("button", { name: "Download" }).click();
    const failed = page.getByRole("dialog", { name: "Could not switch models" });
    await expect
      .poll(() => failed.getByRole("alert").textContent())
      .toBe("Talvenquirrel is already updating a model. Try again when it finishes.");
    await expect.poll(async () => (await config()).language).toBe("de");
    await failed.getByRole("button", { name: "Cancel" }).click();
    await failed.waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Dictation language: German" }).waitFor();
    await standin.call("POST", "/api/download/cancel");
  });
});

describe("model storage", FLOW, () => {
  async function openAdvanced(p: Page) {
    await p.getByRole("button", { name: "Advanced" }).click();
    await p.getByRole("button", { name: "Browse for model storage folder" }).waitFor();
  }

  it("moves the models to a picked folder with progress", async () => {
    const folder = mkdtempSync(join(tmpdir(), "tq-models-"));
    await standin.call("POST", "/__standin/downloads", { steps: 8, step_ms: 250 });
    page = await openSettings(folder);
    await openAdvanced(page);
    await page.getByRole("button", { name: "Browse for model storage folder" }).click();
    const dialog = page.getByRole("dialog", { name: "Move your models" });
    await dialog.getByLabel(`To: ${folder}`).waitFor();
    await dialog.getByRole("button", { name: "Move files" }).click();
    const bar = page.getByRole("progressbar", { name: / moved, \d+ percent$/ });
    await bar.waitFor();
    await page.getByRole("dialog", { name: "Models moved" }).waitFor({ timeout: 10_000 });
    await page.getByRole("button", { name: "Done" }).click();
    expect((await config()).model_storage_dir).toBe(folder);
    await page.getByLabel(`Model storage location: ${folder}`).waitFor();
  });

  it("keeps the models where they were when the move fails", async () => {
    const folder = mkdtempSync(join(tmpdir(), "tq-models-"));
    const before = (await config()).data_dir as string;
    await standin.call("POST", "/__standin/downloads", { fail_next: "download_failed", fail_at_step: 3, fail_message: "The disk was removed." });
    page = await openSettings(folder);
    await openAdvanced(page);
    await page.getByRole("button", { name: "Browse for model storage folder" }).click();
    await page.getByRole("button", { name: "Move files" }).click();
    const failed = page.getByRole("dialog", { name: "Couldn't move the models" });
    await expect
      .poll(() => failed.getByRole("alert").textContent(), { timeout: 10_000 })
      .toBe("The disk was removed. Nothing was lost. Your models are still in their original folder and ready to use.");
    await failed.getByRole("button", { name: "Close" }).click();
    expect((await config()).model_storage_dir).toBeNull();
    await page.getByLabel(`Model storage location: ${before}`).waitFor();
  });

  it("refuses a folder on a drive without enough free space and starts nothing", async () => {
    const folder = mkdtempSync(join(tmpdir(), "tq-models-"));
    await standin.call("POST", "/__standin/models", { free_bytes: 10 * 1024 * 1024 });
    page = await openSettings(folder);
    await openAdvanced(page);
    await page.getByRole("button", { name: "Browse for model storage folder" }).click();
    const blocked = page.getByRole("dialog", { name: "Pick a different folder" });
    await blocked.getByText("That drive doesn't have enough free space. Pick a folder with more room.").waitFor();
    await blocked.getByRole("button", { name: "Cancel" }).click();
    expect(await requests("POST", "/api/models/relocate")).toEqual([]);
    expect((await config()).model_storage_dir).toBeNull();
  });
});

describe("microphone and shortcuts", FLOW, () => {
  it("lists the engine's microphones and saves the one chosen at once", async () => {
    await standin.call("PUT", "/__standin/devices", { devices: ["Built-in Microphone", "Røde NT-USB", "USB Microphone"] });
    await engineState({ audio_input_device: "Old headset" });
    page = await openSettings();
    await page.getByRole("button", { name: "Audio", exact: true }).click();
    await page.getByRole("button", { name: /^Input device: Old headset/ }).click();
    const options = page.getByRole("option");
    await expect
      .poll(() => options.allTextContents())
      .toEqual(["Use system default", "Built-in Microphone", "Røde NT-USB", "USB Microphone", "Old headset"]);
    await page.getByRole("option", { name: "Røde NT-USB" }).click();
    await expect.poll(async () => (await config()).audio_input_device, { timeout: 2000 }).toBe("Røde NT-USB");
    await page.getByRole("button", { name: /^Input device: Røde NT-USB/ }).waitFor();
  });

  it("records Push to Talk and Toggle through the engine and notes a duplicate", async () => {
    await engineState({ push_to_talk_shortcut: "", toggle_shortcut: "" });
    page = await openSettings();
    await page.getByRole("button", { name: "Controls", exact: true }).click();
    await page.getByText("No recording shortcut is set. Set Push to Talk or Toggle to start dictating.").waitFor();

    const capture = async (field: RegExp, keys: string) => {
      await page.getByRole("button", { name: field }).click();
      await expect.poll(async () => (await standin.call("GET", "/__standin/shortcuts")).captures?.length ?? 0).toBeGreaterThan(0);
      await standin.call("POST", "/__standin/shortcuts/capture", { keys, held: [keys.split("+")[0]] });
    };
    await capture(/^Push to Talk shortcut/, "ctrl+shift+space");
    await expect.poll(async () => (await config()).push_to_talk_shortcut).toBe("ctrl+shift+space");
    await capture(/^Toggle shortcut/, "Ctrl + Shift + Space");
    await expect.poll(async () => (await config()).toggle_shortcut).toBe("Ctrl + Shift + Space");
    await expect.poll(() => page.getByText("This key is already used by another shortcut.").count()).toBe(2);
    expect(await page.getByText("No recording shortcut is set.", { exact: false }).count()).toBe(0);

    await capture(/^Toggle shortcut/, "ctrl+alt+t");
    await expect.poll(async () => (await config()).toggle_shortcut).toBe("ctrl+alt+t");
    await expect.poll(() => page.getByText("This key is already used by another shortcut.").count()).toBe(0);
  });
});

describe("language picker", FLOW, () => {
  /** WCAG contrast of two CSS colours (alpha ignored: the card is nearly opaque). */
  const contrastInPage = (p: Page) =>
    p.evaluate(() => {
      const rgb = (css: string) => (css.match(/[\d.]+/g) ?? []).slice(0, 3).map(Number);
      const lum = ([r, g, b]: number[]) => {
        const f = (c: number) => ((c /= 255) <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
        return 0.2126 * f(r!) + 0.7152 * f(g!) + 0.0722 * f(b!);
      };
      const row = document.querySelector<HTMLElement>("[data-highlighted='true']")!;
      const card = row.closest<HTMLElement>("[data-slot='dialog-card']")!;
      const style = getComputedStyle(row);
      const [a, b] = [lum(rgb(style.outlineColor)), lum(rgb(getComputedStyle(card).backgroundColor))];
      return {
        row: row.textContent,
        outline: style.outlineStyle !== "none" && parseFloat(style.outlineWidth) >= 1,
        contrast: (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05),
      };
    });

  it.each(["light", "dark"])("marks the keyboard's highlighted row so that it stands out from the card (%s)", async (theme) => {
    await engineState({ theme });
    page = await openSettings();
    await page.getByRole("button", { name: /^Dictation language: / }).click();
    const search = page.getByRole("combobox", { name: "Search languages" });
    await expect.poll(() => search.evaluate((el) => el === document.activeElement)).toBe(true);
    await search.press("ArrowDown");
    await search.press("ArrowDown");
    const seen = await contrastInPage(page);
    expect(seen.row).toBe("Portuguese");
    expect(seen.outline).toBe(true);
    expect(seen.contrast).toBeGreaterThanOrEqual(3);
  });
});
