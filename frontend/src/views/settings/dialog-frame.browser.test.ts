// The settings window's modal dialogs in Chromium, on the real window page
// at "/" with its sidebar and every neighbour: each dialog covers the whole
// window with everything outside it inert, and a dialog that holds what must
// not be lost (the recovery code shown once, a move of the models under way)
// keeps the window on its tab when the sidebar is clicked.
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { installMockInternals, type MockConfig } from "../../../../appshell/js/src/mocks/install";
import { appUrl, standin, useTestBrowser } from "../../test/browser";

const tb = useTestBrowser({ resetStandin: true });

const V3 = "nemo-parakeet-tdt-0.6b-v3";
const COHERE = "cohere-transcribe-03-2026-int8";
const VIEWPORT = { width: 1100, height: 720 };
const CODE_PATTERN = /^[A-Z0-9]{4}(-[A-Z0-9]{4}){4}$/;

async function engineState(config: Record<string, unknown> = {}) {
  await standin.call("PUT", "/__standin/lockdown", { reset: true });
  await standin.setState({
    eula_state: "ready",
    config: {
      setup_completed: true,
      language: "en",
      stt_model_selection_mode: "manual",
      stt_backend: "parakeet",
      parakeet_model: V3,
      model_storage_dir: null,
      ...config,
    },
  });
  await standin.call("POST", "/__standin/models", { downloaded: [V3, COHERE], loaded: V3, free_bytes: 500 * 1024 ** 3 });
  await standin.call("POST", "/__standin/downloads", { steps: 10, step_ms: 200, fail_next: null, dictation_active: false });
}

let page: Page;

async function openSettings(folder?: string): Promise<Page> {
  const context = await tb.browser.newContext({ viewport: VIEWPORT });
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: appUrl("") });
  const p = await context.newPage();
  p.setDefaultTimeout(8000);
  const mock: MockConfig = { current: "main", others: [], replies: folder ? { "plugin:dialog|open": { value: folder } } : {} };
  await p.addInitScript(installMockInternals, mock);
  await p.goto(appUrl("/"));
  await p.getByRole("button", { name: /^Dictation language: / }).waitFor({ timeout: 15_000 });
  return p;
}

/** The open dialog's overlay box and what the page reports about the sidebar behind it. */
async function frame(p: Page) {
  return p.evaluate(() => {
    const overlays = [...document.querySelectorAll<HTMLElement>("[data-slot='dialog-overlay']")];
    const top = overlays.at(-1);
    const box = top?.getBoundingClientRect();
    const audio = document.querySelector<HTMLElement>("[data-tab='audio']")!;
    audio.focus();
    return {
      overlays: overlays.length,
      box: box && { x: box.x, y: box.y, width: box.width, height: box.height },
      viewport: { x: 0, y: 0, width: window.innerWidth, height: window.innerHeight },
      sidebarInert: audio.closest("[inert]") !== null,
      sidebarFocused: document.activeElement === audio,
    };
  });
}

async function expectCoversWindow(p: Page) {
  await expect.poll(async () => (await frame(p)).sidebarInert).toBe(true);
  const f = await frame(p);
  expect(f.box).toEqual(f.viewport);
  expect(f.sidebarFocused).toBe(false);
}

/** A click where the sidebar's "Audio" tab is drawn, as a person would make it (whatever lies on top). */
async function clickSidebarAudio(p: Page) {
  const box = (await p.locator("[data-tab='audio']").boundingBox())!;
  await p.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
}

const activeTab = (p: Page) => p.locator("[data-tab][aria-current='page']").getAttribute("data-tab");

async function noDialog(p: Page) {
  await expect.poll(() => p.locator("[data-slot='dialog-overlay']").count()).toBe(0);
}

async function wizardToRecovery(p: Page): Promise<string> {
  await p.getByRole("switch", { name: "Lockdown Mode" }).click();
  await p.getByRole("checkbox", { name: /I understand what Lockdown Mode covers/ }).check();
  await p.getByRole("button", { name: "Continue" }).click();
  await p.getByRole("button", { name: /Keep encrypted history/ }).click();
  await p.getByRole("button", { name: "Continue" }).click();
  const password = p.getByLabel("Password", { exact: true });
  await expect.poll(() => password.evaluate((el) => el === document.activeElement)).toBe(true);
  await password.fill("correct horse battery");
  await p.getByLabel("Confirm password").fill("correct horse battery");
  await p.getByRole("button", { name: "Continue" }).click();
  const code = (await p.getByTestId("recovery-code").textContent())!.trim();
  expect(code).toMatch(CODE_PATTERN);
  return code;
}

beforeEach(async () => {
  await engineState();
});
afterEach(async () => {
  await page?.context().close();
});

describe("dialogs that hold what must not be lost", () => {
  it("keeps the recovery code on screen when the sidebar is clicked on the wizard's recovery step", async () => {
    page = await openSettings();
    const code = await wizardToRecovery(page);
    await expectCoversWindow(page);

    await clickSidebarAudio(page);
    await page.getByText("Lockdown Mode is already on. Save your recovery code before finishing.").waitFor();
    expect(await activeTab(page)).toBe("home");
    expect((await page.getByTestId("recovery-code").textContent())!.trim()).toBe(code);
    // Nor can the keyboard get there.
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Shift+Tab");
    expect(await page.evaluate(() => document.activeElement?.closest("[data-slot='dialog-card']") !== null)).toBe(true);

    await page.getByRole("button", { name: "Return to recovery code" }).click();
    await page.getByRole("button", { name: "Copy recovery code" }).click();
    await page.getByRole("checkbox", { name: "I've saved my recovery code somewhere safe." }).check();
    await page.getByRole("button", { name: "Finish setup" }).click();
    await page.getByRole("button", { name: "Done" }).click();
    await noDialog(page);
    // Once the dialog has gone the sidebar works again.
    await page.locator("[data-tab='audio']").click();
    await expect.poll(() => activeTab(page)).toBe("audio");
  }, 90_000);

  it("keeps a move of the models on screen when the sidebar is clicked, and its end still reaches the tab", async () => {
    const folder = mkdtempSync(join(tmpdir(), "tq-frame-"));
    await standin.call("POST", "/__standin/downloads", { steps: 12, step_ms: 250 });
    page = await openSettings(folder);
    await page.getByRole("button", { name: "Advanced" }).click();
    await page.getByRole("button", { name: "Browse for model storage folder" }).click();
    await page.getByRole("button", { name: "Move files" }).click();
    await page.getByRole("dialog", { name: "Moving your models" }).waitFor();
    await expectCoversWindow(page);

    await clickSidebarAudio(page);
    await page.keyboard.press("Escape");
    expect(await activeTab(page)).toBe("home");
    await page.getByRole("dialog", { name: "Moving your models" }).waitFor();

    await page.getByRole("dialog", { name: "Models moved" }).waitFor({ timeout: 10_000 });
    await page.getByRole("button", { name: "Done" }).click();
    await noDialog(page);
    // The tab heard of the move and shows the new place.
    await page.getByLabel(`Model storage location: ${folder}`).waitFor();
  }, 60_000);
});

describe("every modal dialog covers the window", () => {
  /** Each row opens one dialog on the real page; a click beside its card dismisses it. */
  const dialogs: Array<{
    name: string;
    setup?: () => Promise<void>;
    open: (p: Page) => Promise<void>;
    /** The accessible name of the control that has the focus once it is open. */
    focused: string;
  }> = [
    {
      name: "Pick a language",
      focused: "Search languages",
      open: (p) => p.getByRole("button", { name: /^Dictation language: / }).click(),
    },
    {
      name: "Keep your current speech model?",
      focused: "Keep current setup",
      setup: () => engineState({ stt_model_selection_mode: "automatic", language: "de" }),
      open: async (p) => {
        await p.getByRole("button", { name: "Dictation language: German" }).click();
        await p.getByRole("combobox", { name: "Search languages" }).fill("English");
        await p.keyboard.press("Enter");
      },
    },
    {
      name: "Download this model?",
      focused: "Download",
      open: async (p) => {
        await p.getByRole("button", { name: /^Voice recognition model/ }).click();
        await p.getByRole("option", { name: /Qwen3 ASR/ }).click();
      },
    },
    {
      name: "Delete Cohere Transcribe?",
      focused: "Keep model",
      open: async (p) => {
        await p.getByRole("button", { name: /^Voice recognition model/ }).click();
        await p.getByRole("button", { name: "Delete Cohere Transcribe" }).click();
      },
    },
    {
      name: "Delete unused models?",
      focused: "Keep models",
      open: async (p) => {
        await p.getByRole("button", { name: "Advanced" }).click();
        await p.getByRole("button", { name: "Delete unused models" }).click();
      },
    },
    {
      name: "Before you turn on Lockdown Mode",
      focused: "Cancel",
      open: (p) => p.getByRole("switch", { name: "Lockdown Mode" }).click(),
    },
  ];

  it.each(dialogs.map((d) => [d.name, d] as const))("%s", async (name, d) => {
    await d.setup?.();
    page = await openSettings(mkdtempSync(join(tmpdir(), "tq-frame-")));
    await d.open(page);
    await page.getByRole("dialog", { name }).waitFor();
    await expect
      .poll(() => page.evaluate(() => document.activeElement?.getAttribute("aria-label") || document.activeElement?.textContent?.trim()))
      .toBe(d.focused);
    await expectCoversWindow(page);
    // The click lands on the dialog's backdrop, never on the sidebar.
    await clickSidebarAudio(page);
    await noDialog(page);
    expect(await activeTab(page)).toBe("home");
  }, 60_000);

  it("the Lockdown management dialogs and the root's scope review", async () => {
    page = await openSettings();
    await wizardToRecovery(page);
    await page.getByRole("button", { name: "Copy recovery code" }).click();
    await page.getByRole("checkbox", { name: "I've saved my recovery code somewhere safe." }).check();
    await page.getByRole("button", { name: "Finish setup" }).click();
    await page.getByRole("button", { name: "Done" }).click();
    await noDialog(page);

    for (const [button, name, close] of [
      ["Change password", "Change password", "Cancel"],
      ["View recovery code", "View recovery code", "Cancel"],
      ["Turn off Lockdown Mode", "Turn off Lockdown Mode?", "Keep on"],
    ] as const) {
      await page.getByRole("button", { name: "Manage" }).click();
      await page.getByRole("dialog", { name: "Lockdown Mode" }).waitFor();
      await expectCoversWindow(page);
      await page.getByRole("button", { name: button }).click();
      await page.getByRole("dialog", { name }).waitFor();
      await expectCoversWindow(page);
      await page.getByRole("button", { name: close }).click();
      await noDialog(page);
    }

    // An acknowledgement of an older scope: the root asks for a review.
    await standin.setState({ lockdown: { acknowledged_version: "2" } });
    await page.reload();
    await page.getByRole("alertdialog", { name: "Review Lockdown Mode" }).waitFor({ timeout: 10_000 });
    await expectCoversWindow(page);
  }, 90_000);

  it("the download of a configured model missing on disk", async () => {
    await standin.call("POST", "/__standin/models", { downloaded: [], loaded: null });
    page = await openSettings();
    await page.getByRole("dialog", { name: "Downloading the speech model" }).waitFor({ timeout: 10_000 });
    await expectCoversWindow(page);
  }, 60_000);
});

describe("the focus after a dialog closes", () => {
  /** The accessible name of the focused element, or "(body)". */
  const focusedName = (p: Page) =>
    p.evaluate(() => {
      const el = document.activeElement;
      if (!el || el === document.body) return "(body)";
      return (el.getAttribute("aria-label") || el.textContent || "").trim();
    });

  it("goes back to the control that began the flow when the element that opened the dialog is gone", async () => {
    await standin.call("POST", "/__standin/downloads", { steps: 4, step_ms: 150 });
    page = await openSettings();
    const modelTrigger = /^Voice recognition model: /;

    // A download chosen in the model list, finished.
    await page.getByRole("button", { name: modelTrigger }).click();
    await page.getByRole("option", { name: /Qwen3 ASR/ }).click();
    await page.getByRole("dialog", { name: "Download this model?" }).getByRole("button", { name: "Download" }).click();
    await noDialog(page);
    await expect.poll(() => focusedName(page)).toMatch(modelTrigger);

    // Escape in "Delete …?", opened from a row of the model list.
    await page.getByRole("button", { name: modelTrigger }).click();
    await page.getByRole("button", { name: "Delete Cohere Transcribe" }).click();
    await page.getByRole("dialog", { name: "Delete Cohere Transcribe?" }).waitFor();
    await expect.poll(() => focusedName(page)).toBe("Keep model");
    await page.keyboard.press("Escape");
    await noDialog(page);
    await expect.poll(() => focusedName(page)).toMatch(modelTrigger);

    // "Delete unused models?" confirmed: its link goes with the last unused model.
    await page.getByRole("button", { name: "Advanced" }).click();
    await page.getByRole("button", { name: "Delete unused models" }).click();
    await page.getByRole("dialog", { name: "Delete unused models?" }).getByRole("button", { name: "Delete unused models" }).click();
    await noDialog(page);
    await expect.poll(() => page.getByRole("button", { name: "Delete unused models" }).count()).toBe(0);
    await expect.poll(() => focusedName(page)).toBe("Browse for model storage folder");
  }, 60_000);

  it("goes back to the language after a download asked for by a language picked in the picker is cancelled", async () => {
    await engineState({ language: "de", stt_model_selection_mode: "automatic" });
    page = await openSettings();
    await page.getByRole("button", { name: "Dictation language: German" }).click();
    await page.getByRole("combobox", { name: "Search languages" }).fill("Japanese");
    await page.keyboard.press("Enter");
    await page.getByRole("dialog", { name: "Download this model?" }).getByRole("button", { name: "Cancel" }).click();
    await noDialog(page);
    await expect.poll(() => focusedName(page)).toBe("Dictation language: German");
  }, 60_000);

  it("goes back to Manage after Done in the new recovery code, opened from the closed management dialog", async () => {
    const password = "correct horse battery";
    await standin.call("POST", "/api/lockdown/enable", { password, history_enabled: true, idle_lock_seconds: 0 });
    page = await openSettings();
    await page.getByRole("button", { name: "Manage" }).click();
    await page.getByRole("button", { name: "View recovery code" }).click();
    const field = page.getByLabel("Transcript password");
    await expect.poll(() => field.evaluate((el) => el === document.activeElement)).toBe(true);
    await field.fill(password);
    await page.getByRole("button", { name: "Generate a new code" }).click();
    await page.getByRole("heading", { name: "Your new recovery code" }).waitFor();
    await page.getByRole("button", { name: "Done" }).click();
    await noDialog(page);
    await expect.poll(() => focusedName(page)).toBe("Manage");
  }, 60_000);
});
