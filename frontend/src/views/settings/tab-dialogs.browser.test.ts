// The modal dialogs of the Transcripts and Experimental tabs, the first-run
// set-up and the announcement card, on the real settings window page in
// Chromium with real input: each covers the window with everything outside
// it inert (a click on the sidebar, the title bar's buttons or a control
// behind it reaches nothing there), keeps Tab and Shift+Tab inside its card,
// closes on Escape and gives the focus back to the control that opened it.
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, describe, expect, it, onTestFailed } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { installMockInternals } from "../../../../appshell/js/src/mocks/install";
import { appUrl, standin, useTestBrowser } from "../../test/browser";
import { ipcCalls, noDialog, openSettingsWindow, openTab, settingsContext } from "./test-support/settings-window-page";

const tb = useTestBrowser({ resetStandin: true });

let context: BrowserContext | undefined;
/** The page the last row started, kept for the next row that starts the same way. */
let started: { start: () => Promise<Page>; page: Page } | undefined;

async function closeWindow() {
  await context?.close();
  context = undefined;
  started = undefined;
}

async function pageFor(start: () => Promise<Page>): Promise<Page> {
  if (started?.start !== start) {
    await closeWindow();
    started = { start, page: await start() };
  }
  return started.page;
}

afterEach(async () => {
  if (!started) await closeWindow();
});
afterAll(async () => {
  await closeWindow();
  await standin.call("POST", "/__standin/transcripts", { clear: true });
  await standin.call("POST", "/__standin/models", { downloaded: ["nemo-parakeet-tdt-0.6b-v3"], loaded: "nemo-parakeet-tdt-0.6b-v3", free_bytes: null });
  await standin.setState({ eula_state: "ready", config: {} });
});

async function settingsState(config: Record<string, unknown> = {}) {
  await standin.call("DELETE", "/__standin/agents");
  await standin.call("DELETE", "/__standin/agent-setup");
  await standin.setState({
    eula_state: "ready",
    config: { setup_completed: true, history_enabled: true, save_audio: true, push_to_talk_shortcut: "ctrl+space", toggle_shortcut: "", dismissed_offer_ids: ["open-source-transition-2026", "gemini-3-5-flash"], ...config },
    lockdown: { enabled: false, locked: false, has_envelope: false, history_enabled: true },
  });
  await standin.call("POST", "/__standin/transcripts", { clear: true, count: 5 });
}

async function settingsPage(tab: string): Promise<Page> {
  context = await settingsContext(tb.browser);
  const page = await openSettingsWindow(context);
  await openTab(page, tab);
  await page.locator(`[data-tab-content=${tab.toLowerCase()}]`).or(page.locator(`[data-tab-view=${tab.toLowerCase()}]`)).first().waitFor();
  return page;
}

/** What the person may press, by its accessible name, and where it lies. */
const focused = (page: Page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return { name: "(body)", inDialog: false };
    const name = (el.getAttribute("aria-label") || el.textContent || "").trim();
    return { name, inDialog: el.closest("[data-slot='dialog-card']") !== null };
  });

/**
 * Clicks where the element is drawn, as a pointer would (whatever lies on
 * top): at its middle, or near a corner when the dialog's card lies over the
 * middle, so that the click always lands beside the card.
 */
async function clickWhere(page: Page, selector: string) {
  const box = (await page.locator(selector).first().boundingBox())!;
  const points: Array<[number, number]> = [
    [box.x + box.width / 2, box.y + box.height / 2],
    [box.x + 4, box.y + 4],
    [box.x + box.width - 4, box.y + 4],
    [box.x + 4, box.y + box.height - 4],
    [box.x + box.width - 4, box.y + box.height - 4],
  ];
  const beside = await page.evaluate(
    (candidates) => candidates.find(([x, y]) => !document.elementFromPoint(x, y)?.closest("[data-slot='dialog-card']")),
    points,
  );
  if (!beside) throw new Error(`the dialog's card covers all of ${selector}`);
  await page.mouse.click(beside[0], beside[1]);
}

interface Row {
  name: string;
  role?: "dialog" | "alertdialog";
  /** The window opened on the view the dialog belongs to. */
  start: () => Promise<Page>;
  /** Opens the dialog with real input; returns the accessible name of its opener. */
  open: (page: Page) => Promise<string>;
  /** A control behind the dialog, and what a click on it would have done. */
  behind: string;
  /** Whether a click beside the card closes the dialog. */
  backdropCloses: boolean;
  /** It opens itself (once per mount), so it is not opened again to be clicked around. */
  once?: boolean;
}

// rows that start the same way share one window
const transcripts = () => settingsState().then(() => settingsPage("Transcripts"));
const experimental = (config: Record<string, unknown> = {}) => () => settingsState(config).then(() => settingsPage("Experimental"));

const rows: Row[] = [
  {
    name: "Delete this transcript?",
    role: "alertdialog",
    start: transcripts,
    open: async (page) => {
      const button = page.locator("article[data-transcript-id]").first().getByRole("button", { name: "Delete transcript" });
      await page.locator("article[data-transcript-id]").first().click();
      await button.focus();
      await page.keyboard.press("Enter");
      return "Delete transcript";
    },
    behind: "article[data-transcript-id]",
    backdropCloses: true,
  },
  {
    name: "Delete all transcripts?",
    role: "alertdialog",
    start: transcripts,
    open: async (page) => {
      await page.getByRole("button", { name: "Transcript settings" }).first().focus();
      await page.keyboard.press("Enter");
      await page.getByRole("button", { name: "Delete all transcripts" }).click();
      return "Transcript settings";
    },
    behind: "article[data-transcript-id]",
    backdropCloses: true,
  },
  {
    name: "Keep only the last 7 days?",
    role: "alertdialog",
    start: transcripts,
    open: async (page) => {
      await page.getByRole("button", { name: "Transcript settings" }).first().focus();
      await page.keyboard.press("Enter");
      await page.getByRole("button", { name: /^Keep transcripts for/ }).click();
      await page.getByRole("option", { name: "7 days" }).click();
      return "Transcript settings";
    },
    behind: "article[data-transcript-id]",
    backdropCloses: true,
  },
  {
    name: "Set up Vadov Ivivu",
    start: experimental(),
    open: async (page) => {
      await page.getByRole("switch", { name: "Vadov Ivivu" }).focus();
      await page.keyboard.press("Space");
      return "Vadov Ivivu";
    },
    behind: "[role=switch][aria-label='Auto-submit dictation']",
    backdropCloses: true,
  },
  {
    name: "Vadov Ivivu",
    start: experimental({ agent_speak_setup_completed: true }),
    open: async (page) => {
      await page.getByRole("button", { name: "Configure Vadov Ivivu" }).focus();
      await page.keyboard.press("Enter");
      await page.getByRole("dialog", { name: "Vadov Ivivu" }).getByRole("region", { name: "Agent" }).waitFor();
      return "Configure Vadov Ivivu";
    },
    behind: "[role=switch][aria-label='Auto-submit dictation']",
    backdropCloses: true,
  },
  {
    name: "Talvenquirrel is going open source!",
    start: async () => {
      await settingsState({ dismissed_offer_ids: ["gemini-3-5-flash"] });
      context = await settingsContext(tb.browser);
      return openSettingsWindow(context);
    },
    // it opens itself once the window is calm; the focus goes back to the page
    open: async () => "",
    behind: "[data-tab='audio']",
    backdropCloses: true,
    once: true,
  },
];

describe("a dialog of the newer views keeps the window behind it out of reach", () => {
  afterAll(closeWindow);
  it.each(rows.map((r) => [r.name, r] as const))("%s", async (name, row) => {
    onTestFailed(closeWindow);
    const page = await pageFor(row.start);
    const opener = await row.open(page);
    const dialog = page.getByRole(row.role ?? "dialog", { name, exact: true });
    await dialog.waitFor({ timeout: 15_000 });
    await expect.poll(async () => (await focused(page)).inDialog).toBe(true);

    // It covers the window; the sidebar and the tab are inert.
    const cover = await page.evaluate(() => {
      const overlay = [...document.querySelectorAll<HTMLElement>("[data-slot='dialog-overlay']")].at(-1)!.getBoundingClientRect();
      return {
        covers: overlay.x === 0 && overlay.y === 0 && overlay.width === window.innerWidth && overlay.height === window.innerHeight,
        sidebarInert: document.querySelector("[data-tab='audio']")?.closest("[inert]") !== null,
        titleBarInert: document.querySelector("[data-slot='title-bar']")?.closest("[inert]") !== null,
      };
    });
    expect(cover).toEqual({ covers: true, sidebarInert: true, titleBarInert: true });

    // The keyboard stays in the card both ways.
    for (const key of ["Tab", "Tab", "Tab", "Tab", "Tab", "Shift+Tab", "Shift+Tab", "Shift+Tab", "Shift+Tab", "Shift+Tab", "Shift+Tab"]) {
      await page.keyboard.press(key);
      expect((await focused(page)).inDialog, `focus after ${key}`).toBe(true);
    }

    if (row.once) {
      // A click where the sidebar's Audio tab is drawn lands on the backdrop.
      const calls = (await ipcCalls(page)).length;
      await clickWhere(page, "[aria-label='Close']");
      await noDialog(page);
      expect(await page.locator("[data-tab][aria-current='page']").getAttribute("data-tab")).toBe("home");
      expect((await ipcCalls(page)).slice(calls).map((c) => c.cmd).filter((c) => /close|minimi[sz]e|hide/i.test(c))).toEqual([]);
      return;
    }

    // Escape closes it and the focus goes back to where it began.
    await page.keyboard.press("Escape");
    await noDialog(page);
    await expect.poll(async () => (await focused(page)).name).toBe(opener);

    // Open again, then click around it: nothing outside reacts.
    {
      await row.open(page);
      await dialog.waitFor();
      const calls = (await ipcCalls(page)).length;
      const tab = await page.locator("[data-tab][aria-current='page']").getAttribute("data-tab");
      for (const target of ["[aria-label='Close']", "[aria-label='Minimize']", "[data-tab='audio']", row.behind]) {
        await clickWhere(page, target);
        if (row.backdropCloses) {
          // the click landed on the backdrop: the dialog leaves (and is opened again for the next click)
          await noDialog(page);
          await row.open(page);
        }
        await dialog.waitFor();
        await expect.poll(async () => (await focused(page)).inDialog).toBe(true);
      }
      expect(await page.locator("[data-tab][aria-current='page']").getAttribute("data-tab")).toBe(tab);
      const shellCalls = (await ipcCalls(page)).slice(calls).map((c) => c.cmd);
      expect(shellCalls.filter((c) => /close|minimi[sz]e|hide/i.test(c))).toEqual([]);
    }
    // (the window is left calm for the next row that shares it)
    await page.keyboard.press("Escape");
    await noDialog(page);
  }, 90_000);
});

describe("the low-disk question of the first-run set-up", () => {
  it("keeps the set-up behind it out of reach and gives the focus back to Continue", async () => {
    await standin.call("POST", "/__standin/fresh-install", { eula_state: "ready" });
    await standin.call("POST", "/__standin/models", { free_bytes: 200 * 1024 ** 2 });
    context = await settingsContext(tb.browser);
    const page = await context.newPage();
    const folder = mkdtempSync(join(tmpdir(), "tq-lowdisk-"));
    await page.addInitScript(installMockInternals, { current: "main", others: ["hud"], share: true, replies: { "plugin:dialog|open": { value: folder } } });
    await page.goto(appUrl("/"));
    await page.getByRole("heading", { name: "Welcome to Talvenquirrel" }).waitFor({ timeout: 15_000 });
    await page.getByRole("button", { name: "Continue" }).focus();
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog", { name: "Not enough space to download" });
    await dialog.waitFor();
    await expect.poll(async () => (await focused(page)).inDialog).toBe(true);
    expect(await page.evaluate(() => document.querySelector("[data-slot='onboarding']")?.closest("[inert]") !== null)).toBe(true);

    for (const key of ["Tab", "Tab", "Tab", "Shift+Tab", "Shift+Tab", "Shift+Tab", "Shift+Tab"]) {
      await page.keyboard.press(key);
      expect((await focused(page)).inDialog, `focus after ${key}`).toBe(true);
    }
    const calls = (await ipcCalls(page)).length;
    for (const target of ["[aria-label='Close']", "[aria-label='Minimize']"]) {
      await clickWhere(page, target);
      // the click landed on the backdrop: the question goes, and the focus goes back to Continue
      await noDialog(page);
      await expect.poll(async () => (await focused(page)).name).toBe("Continue");
      await page.keyboard.press("Enter");
      await dialog.waitFor();
    }
    expect((await ipcCalls(page)).slice(calls).map((c) => c.cmd).filter((c) => /close|minimi[sz]e|hide/i.test(c))).toEqual([]);
    expect(await page.locator("[data-slot=onboarding]").getAttribute("data-step")).toBe("1");
    await page.keyboard.press("Escape");
    await noDialog(page);
    expect(await page.locator("[data-slot=onboarding]").getAttribute("data-step")).toBe("1");
    await expect.poll(async () => (await focused(page)).name).toBe("Continue");
  }, 60_000);
});
