// The Enhancement tab's dialogs in Chromium, in the settings window's own
// page at "/" with its sidebar and title bar: each covers the window, and a
// click where the title bar's buttons or the sidebar are drawn reaches
// neither (a dialog that cannot be dismissed now keeps its focus inside);
// and the provider list, which leads to most of them, works by keyboard.
import { afterEach, describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import { standin, useTestBrowser } from "../../../../test/browser";
import { engineState, openCard, openEnhancement, shellCalls, type EngineSetup } from "./test-support/enhancement-page";

const tb = useTestBrowser({ resetStandin: true });
let page: Page | undefined;

afterEach(async () => {
  await page?.context().close();
  page = undefined;
});

const PROFILES = [
  { id: "chat", name: "Chat", prompt: "", builtin: true },
  { id: "code", name: "Code", prompt: "", builtin: true },
];
const GEMINI_KEY = { enhancement_gemini_api_key: "sk-gem-stored-000", enhancement_gemini_model: "" };
const NEEDS_DOWNLOAD = { installed: [], config: { enhancement_local_model: "gemma4-e2b-instruct" } };

async function pickProvider(p: Page, label: string) {
  await openCard(p);
  await p.locator("[data-slot=provider-picker]").click();
  await p.getByRole("listbox", { name: "Provider" }).getByRole("option", { name: new RegExp(`^${label}\\.`) }).click();
}

const downloadLocal = async (p: Page) => {
  await openCard(p);
  await p.getByRole("button", { name: "Download to use it · about 2.9 GB" }).click();
};

const editor = (p: Page) => p.getByRole("dialog", { name: "New profile" });

/** What the focused element is: a provider row, the list's button, or its accessible name. */
const focused = (p: Page) =>
  p.evaluate(() => {
    const el = document.activeElement as HTMLElement | null;
    if (!el || el === document.body) return "(body)";
    if (el.dataset.provider) return `row:${el.dataset.provider}`;
    if (el.dataset.slot === "provider-picker") return "picker";
    return (el.getAttribute("aria-label") || el.textContent || "").trim();
  });

const focusInside = (dialog: Locator) => dialog.evaluate((el) => el.contains(document.activeElement));

describe("the provider list by keyboard alone", () => {
  it("opens on its current row, moves with the arrows, closes with Escape, and leads to the review, which gives the focus back", { timeout: 60_000 }, async () => {
    await engineState({ config: GEMINI_KEY });
    const p = (page = await openEnhancement(tb.browser));
    await openCard(p);
    const list = p.getByRole("listbox", { name: "Provider" });
    await p.locator("[data-slot=provider-picker]").focus();

    await p.keyboard.press("Enter");
    await expect.poll(() => focused(p)).toBe("row:local");
    await p.keyboard.press("Escape");
    await list.waitFor({ state: "detached" });
    expect(await focused(p)).toBe("picker");

    await p.keyboard.press("ArrowDown");
    await expect.poll(() => focused(p)).toBe("row:local");
    for (let i = 0; i < 6 && (await focused(p)) !== "row:gemini"; i++) await p.keyboard.press("ArrowDown");
    expect(await focused(p)).toBe("row:gemini");
    await p.keyboard.press("Enter");
    const review = p.getByRole("dialog", { name: "Review where your text goes" });
    await review.waitFor();
    await expect.poll(() => focusInside(review)).toBe(true);
    await p.keyboard.press("Escape");
    await review.waitFor({ state: "detached" });
    await expect.poll(() => focused(p)).toBe("picker");
  });
});

describe("every dialog of the tab covers the window", () => {
  const rows: Array<{
    name: string;
    dialog: (p: Page) => Locator;
    setup?: EngineSetup;
    open: (p: Page) => Promise<void>;
    /** Whether a click on the backdrop closes it (false: it stays, with the focus on its controls). */
    dismissible: boolean;
    /** A dialog opened over another one: that one stays open behind it. */
    below?: (p: Page) => Locator;
  }> = [
    {
      name: "the privacy review",
      dialog: (p) => p.getByRole("dialog", { name: "Review where your text goes" }),
      setup: { config: GEMINI_KEY },
      open: (p) => pickProvider(p, "Gemini"),
      dismissible: true,
    },
    {
      name: "the consent notice",
      dialog: (p) => p.getByRole("dialog", { name: "Allow cleanup with Google Gemini?" }),
      setup: { config: GEMINI_KEY },
      open: async (p) => {
        await pickProvider(p, "Gemini");
        await p.getByRole("dialog", { name: "Review where your text goes" }).getByRole("button", { name: "Continue" }).click();
      },
      dismissible: true,
    },
    {
      name: "too little disk",
      dialog: (p) => p.getByRole("dialog", { name: "Not enough space to download" }),
      setup: { ...NEEDS_DOWNLOAD, freeMb: 500 },
      open: downloadLocal,
      dismissible: true,
    },
    {
      name: "too little memory",
      dialog: (p) => p.getByRole("dialog", { name: "Your machine may not have enough memory" }),
      setup: { ...NEEDS_DOWNLOAD, totalRamMb: 8192 },
      open: downloadLocal,
      dismissible: true,
    },
    {
      name: "a download under way",
      dialog: (p) => p.getByRole("dialog", { name: "Downloading your on-device AI" }),
      setup: NEEDS_DOWNLOAD,
      open: async (p) => {
        await standin.call("POST", "/__standin/downloads", { steps: 200, step_ms: 300 });
        await downloadLocal(p);
      },
      dismissible: false,
    },
    {
      name: "the speed check",
      dialog: (p) => p.getByTestId("speed-check-dialog"),
      open: (p) => p.getByRole("switch", { name: "AI Enhancement" }).click(),
      dismissible: true,
    },
    {
      name: "the slow model's question",
      dialog: (p) => p.getByTestId("slow-model-dialog"),
      setup: { installed: ["quirrel-1-lite", "quirrel-1"], config: { enhancement_local_gpu_verdicts: { "quirrel-1": "marginal", "quirrel-1-lite": "viable" } } },
      open: async (p) => {
        await openCard(p);
        await p.getByRole("button", { name: /^Local model/ }).click();
        await p.getByRole("listbox", { name: "Local model" }).getByRole("option", { name: /^Quirrel-1(?! Lite)/ }).click();
      },
      dismissible: true,
    },
    {
      name: "the invitation to clean up on the device",
      dialog: (p) => p.getByTestId("local-cleanup-nudge"),
      setup: { config: { enhancement_provider: "gemini", enhancement_local_nudge_seen: false } },
      open: async () => {},
      dismissible: true,
    },
    {
      name: "the profile editor",
      dialog: editor,
      setup: { config: { profiles: PROFILES, default_profile_id: "chat" } },
      open: (p) => p.getByRole("button", { name: "Add profile" }).click(),
      dismissible: true,
    },
    {
      name: "the rule dialog over the profile editor",
      dialog: (p) => p.getByRole("dialog", { name: "Add a rule" }),
      setup: { config: { profiles: PROFILES, default_profile_id: "chat" } },
      open: async (p) => {
        await p.getByRole("button", { name: "Add profile" }).click();
        await editor(p).getByRole("button", { name: "Add", exact: true }).click();
      },
      dismissible: true,
      below: editor,
    },
  ];

  it.each(rows.map((r) => [r.name, r] as const))("%s", { timeout: 90_000 }, async (_name, r) => {
    await engineState(r.setup);
    const p = (page = await openEnhancement(tb.browser));
    await r.open(p);
    const dialog = r.dialog(p);
    await dialog.waitFor({ timeout: 15_000 });
    await expect.poll(() => focusInside(dialog)).toBe(true);

    const frame = await p.evaluate(() => {
      const box = [...document.querySelectorAll("[data-slot='dialog-overlay']")].at(-1)!.getBoundingClientRect();
      return {
        box: { x: box.x, y: box.y, width: box.width, height: box.height },
        viewport: { x: 0, y: 0, width: window.innerWidth, height: window.innerHeight },
        inert: ["[data-slot=title-bar]", "[data-tab='home']", "[data-tab-content=enhancement]"].map((s) => document.querySelector(s)!.closest("[inert]") !== null),
      };
    });
    expect(frame.box).toEqual(frame.viewport);
    expect(frame.inert).toEqual([true, true, true]);

    // Clicks where the title bar's buttons and the sidebar are drawn, as a person would make them.
    const targets = ["[data-slot=title-bar] button[aria-label=Close]", "[data-slot=title-bar] button[aria-label=Minimize]", "[data-tab='home']"];
    for (const target of r.dismissible ? targets.slice(0, 1) : targets) {
      const box = (await p.locator(target).boundingBox())!;
      await p.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      if (!r.dismissible) {
        expect(await dialog.count()).toBe(1);
        expect(await focusInside(dialog), `the focus after a click on ${target}`).toBe(true);
      }
    }
    if (r.dismissible) await dialog.waitFor({ state: "detached" });
    if (r.below) expect(await r.below(p).count()).toBe(1);
    expect((await shellCalls(p)).map((c) => c.cmd).filter((c) => /^plugin:window\|(close|hide|minimize)$/.test(c))).toEqual([]);
    expect(await p.locator("[data-tab][aria-current='page']").getAttribute("data-tab")).toBe("enhancement");
  });
});
