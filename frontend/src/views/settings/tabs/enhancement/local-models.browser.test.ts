// The on-device models and the speed check in Chromium, in the settings
// window's own page at "/" against the stand-in engine: a model downloaded
// after the disk check (and, with too little room, after another folder was
// picked; with too little memory, after the question), and each outcome of
// the speed check from its start to its last screen, with what the verdict
// changed in the engine's settings.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { standin, useTestBrowser } from "../../../../test/browser";
import { configPuts, engineConfig, engineState, openCard, openEnhancement, recorded, savedSettings, shellCalls } from "./test-support/enhancement-page";

const tb = useTestBrowser({ resetStandin: true });
let page: Page | undefined;

afterEach(async () => {
  await page?.context().close();
  page = undefined;
});

const downloadDialog = (p: Page) => p.getByRole("dialog", { name: "Downloading your on-device AI" });
const localModels = async () => standin.call("GET", "/api/enhancement/models?provider=local");

describe("downloading an on-device model", () => {
  beforeEach(async () => {
    await engineState({ installed: [], config: { enhancement_local_model: "gemma4-e2b-instruct" } });
  });

  it("checks the disk first, follows the download, and makes the downloaded model the one in use", { timeout: 90_000 }, async () => {
    const p = (page = await openEnhancement(tb.browser));
    await openCard(p);
    await p.getByText("Download to use it · about 2.9 GB").waitFor();
    // another model than the configured one, from its row in the dropdown
    await p.getByRole("button", { name: /^Local model/ }).click();
    await p.getByRole("listbox", { name: "Local model" }).waitFor();
    await standin.reset();
    await p.getByRole("button", { name: "Download Quirrel-1 Lite" }).click();
    const dialog = downloadDialog(p);
    await dialog.getByText("Cleanup runs on this computer. About 220 MB.").waitFor();
    await dialog.waitFor({ state: "detached", timeout: 20_000 });

    const order = (await recorded()).filter((r) => r.path.startsWith("/api/enhancement/"));
    const disk = order.findIndex((r) => r.path === "/api/enhancement/disk-free");
    const start = order.findIndex((r) => r.path === "/api/enhancement/local-download/start");
    expect(order[disk]!.query).toBe("?model_id=quirrel-1-lite");
    expect(disk).toBeGreaterThanOrEqual(0);
    expect(start).toBeGreaterThan(disk);
    expect(order[start]!.json).toEqual({ model_id: "quirrel-1-lite" });
    await expect.poll(() => savedSettings()).toMatchObject({ enhancement_local_model: "quirrel-1-lite" });
    expect((await localModels()).installed_ids).toEqual(["quirrel-1-lite"]);
    // the list is read again: the lines no longer offer a download
    await p.getByText("Run the speed check again").waitFor();
    expect(await p.getByText(/^Download to use it/).count()).toBe(0);
  });

  it("asks for another folder when the drive is too full, saves it, checks again and downloads there", { timeout: 90_000 }, async () => {
    await engineState({ installed: [], freeMb: 500, freeMbIn: { "/mnt/models-big": 90_000 }, config: { enhancement_local_model: "gemma4-e2b-instruct" } });
    const p = (page = await openEnhancement(tb.browser, { replies: { "plugin:dialog|open": { value: "/mnt/models-big" } } }));
    await openCard(p);
    const download = p.getByRole("button", { name: "Download to use it · about 2.9 GB" });
    await download.click();
    const low = p.getByRole("dialog", { name: "Not enough space to download" });
    await low.waitFor();
    expect(await low.getByText("Talvenquirrel needs about 3 GB for the on-device model, but this drive only has 0.5 GB free.").count()).toBe(1);
    await expect.poll(() => low.getByRole("button", { name: "Free up space and retry" }).evaluate((el) => el === document.activeElement)).toBe(true);
    // Gemini's free tier only closes it here; nothing is downloaded
    await low.getByRole("button", { name: "Use Gemini's free tier" }).click();
    await low.waitFor({ state: "detached" });
    expect(await recorded("POST", "/api/enhancement/local-download/start")).toEqual([]);

    await standin.reset();
    await download.click();
    await low.getByRole("button", { name: "Choose a different folder" }).click();
    await downloadDialog(p).waitFor();
    await downloadDialog(p).waitFor({ state: "detached", timeout: 20_000 });

    const picker = (await shellCalls(p)).filter((c) => c.cmd === "plugin:dialog|open");
    expect(picker.at(-1)!.args.options).toEqual({ directory: true, multiple: false, title: "Choose where to store models" });
    const steps = (await recorded())
      .filter((r) => (r.method === "PUT" && r.path === "/api/config") || r.path === "/api/enhancement/disk-free" || r.path === "/api/enhancement/local-download/start")
      .map((r) => (r.method === "PUT" ? `PUT ${JSON.stringify(r.json)}` : `${r.method} ${r.path}`));
    // the folder is saved straight away, then the flow runs again from the disk check
    // (the window's own copy of the settings may save the same folder once more)
    expect(steps.filter((s, i) => !s.startsWith("PUT") || steps.indexOf(s) === i).slice(0, 4)).toEqual([
      "GET /api/enhancement/disk-free",
      'PUT {"model_storage_dir":"/mnt/models-big"}',
      "GET /api/enhancement/disk-free",
      "POST /api/enhancement/local-download/start",
    ]);
    expect(await engineConfig()).toMatchObject({ model_storage_dir: "/mnt/models-big", enhancement_local_model: "gemma4-e2b-instruct" });
    expect((await localModels()).installed_ids).toEqual(["gemma4-e2b-instruct"]);
  });

  it("asks when the computer has too little memory, and downloads anyway when told to", { timeout: 90_000 }, async () => {
    await engineState({ installed: [], totalRamMb: 8192, config: { enhancement_local_model: "gemma4-e2b-instruct" } });
    const p = (page = await openEnhancement(tb.browser));
    await openCard(p);
    const download = p.getByRole("button", { name: "Download to use it · about 2.9 GB" });
    await download.click();
    const low = p.getByRole("dialog", { name: "Your machine may not have enough memory" });
    await low
      .getByText("Your machine has 8 GB of RAM. The on-device model needs additional memory to run smoothly, so cleanup may be slow or stutter.")
      .waitFor();
    await expect.poll(() => low.getByRole("button", { name: "Download anyway" }).evaluate((el) => el === document.activeElement)).toBe(true);
    await p.keyboard.press("Escape");
    await low.waitFor({ state: "detached" });
    expect(await recorded("POST", "/api/enhancement/local-download/start")).toEqual([]);

    await download.click();
    await low.getByRole("button", { name: "Download anyway" }).click();
    await downloadDialog(p).waitFor();
    await downloadDialog(p).waitFor({ state: "detached", timeout: 20_000 });
    expect((await recorded("POST", "/api/enhancement/local-download/start")).map((r) => r.json)).toEqual([{ model_id: "gemma4-e2b-instruct" }]);
    expect((await localModels()).installed_ids).toEqual(["gemma4-e2b-instruct"]);
  });

  it("deletes a downloaded model only after its question, keeping the configured model", { timeout: 60_000 }, async () => {
    await engineState({ installed: ["quirrel-1-lite", "quirrel-1"], config: { enhancement_local_model: "quirrel-1-lite", enhancement_provider: "openai" } });
    const p = (page = await openEnhancement(tb.browser));
    await openCard(p);
    // the provider list's "Local" row offers the configured model's removal
    await p.locator("[data-slot=provider-picker]").click();
    const list = p.getByRole("listbox", { name: "Provider" });
    await list.getByRole("button", { name: "Delete local model" }).click();
    await expect.poll(() => list.getByRole("button", { name: "Confirm delete local model" }).evaluate((el) => el === document.activeElement)).toBe(true);
    await list.getByRole("button", { name: "Cancel delete" }).click();
    expect(await recorded("POST", "/api/enhancement/local-download/delete")).toEqual([]);
    await list.getByRole("button", { name: "Delete local model" }).click();
    await list.getByRole("button", { name: "Confirm delete local model" }).click();
    await expect.poll(async () => (await localModels()).installed_ids).toEqual(["quirrel-1"]);
    expect((await recorded("POST", "/api/enhancement/local-download/delete")).map((r) => r.json)).toEqual([{ model_id: "quirrel-1-lite" }]);
    expect(await configPuts()).toEqual([]);
  });
});

// ---- the speed check, each outcome from its start to its last screen ----

const check = (p: Page) => p.getByTestId("speed-check-dialog");

async function startFromTheSwitch(p: Page) {
  await p.getByRole("switch", { name: "AI Enhancement" }).click();
  await check(p).getByRole("heading", { name: "Try the local cleanup model" }).waitFor();
  await expect.poll(() => check(p).getByRole("button", { name: "Cancel" }).evaluate((el) => el === document.activeElement)).toBe(true);
  await check(p).getByRole("button", { name: "Continue" }).click();
}

/**
 * What the speed-check dialog showed, recorded in the page at every change of
 * its content (a phase lasts only 400 ms, too short to be sure to catch it
 * from outside on a loaded machine): its titles in order of appearance, and
 * every text it held.
 */
async function watchDialog(p: Page) {
  await p.evaluate(() => {
    const seen = { titles: [] as string[], texts: new Set<string>() };
    (window as unknown as { __speedCheck: typeof seen }).__speedCheck = seen;
    const note = () => {
      const dialog = document.querySelector("[data-testid=speed-check-dialog]");
      if (!dialog) return;
      for (const h of dialog.querySelectorAll("h2")) {
        const t = h.textContent ?? "";
        if (t && !seen.titles.includes(t)) seen.titles.push(t);
      }
      for (const el of dialog.querySelectorAll("p, span, h2, h3")) seen.texts.add(el.textContent ?? "");
    };
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  const read = () => p.evaluate(() => {
    const seen = (window as unknown as { __speedCheck: { titles: string[]; texts: Set<string> } }).__speedCheck;
    return { titles: seen.titles, texts: [...seen.texts] };
  });
  return {
    titles: async () => (await read()).titles,
    saw: async (text: string) => (await read()).texts.includes(text),
  };
}

describe("the speed check", () => {
  it("meets the target: local cleanup is turned on with the model and its verdict", { timeout: 90_000 }, async () => {
    // a slower pace keeps the graphics check on screen long enough to be drawn on a loaded machine
    await engineState({ outcome: "viable", benchStepMs: 600 });
    const p = (page = await openEnhancement(tb.browser));
    const shown = await watchDialog(p);
    await startFromTheSwitch(p);
    await check(p).getByRole("heading", { name: "You're all set" }).waitFor({ timeout: 15_000 });
    expect(await check(p).getByText("We picked the model that fits your computer. Cleanup runs on this computer.").count()).toBe(1);
    // after the engine's graphics check the download view may stand a moment, though nothing is downloaded
    expect((await shown.titles()).filter((t) => t !== "Downloading the model")).toEqual([
      "Try the local cleanup model",
      "Setting things up",
      "Checking how fast it runs",
      "You're all set",
    ]);
    expect(await shown.saw("Current graphics: Intel Iris Xe Graphics")).toBe(true);
    expect(await shown.saw("Target met")).toBe(true);
    expect((await recorded("POST", "/api/enhancement/benchmark/start")).map((r) => r.json)).toEqual([{ mode: "manual", model_id: "quirrel-1-lite" }]);

    // the phases replaced the button that had the focus: the last one's own button takes it
    await expect.poll(() => check(p).getByRole("button", { name: "Start using it" }).evaluate((el) => el === document.activeElement)).toBe(true);
    await check(p).getByRole("button", { name: "Start using it" }).click();
    await check(p).waitFor({ state: "detached" });
    await expect.poll(() => engineConfig()).toMatchObject({
      enhancement_enabled: true,
      enhancement_provider: "local",
      enhancement_local_model: "quirrel-1-lite",
      enhancement_local_gpu_verdicts: { "quirrel-1-lite": "viable" },
    });
    expect(await p.getByRole("switch", { name: "AI Enhancement" }).getAttribute("aria-checked")).toBe("true");
    // the model server starts, and the pill follows it
    await expect.poll(() => p.getByTestId("enhancement-status").getAttribute("data-kind"), { timeout: 10_000 }).toBe("local-ready");
  });

  it("finds the model slow: 'Use it anyway' uses it with its verdict", { timeout: 90_000 }, async () => {
    await engineState({ outcome: "marginal" });
    const p = (page = await openEnhancement(tb.browser));
    const shown = await watchDialog(p);
    await startFromTheSwitch(p);
    await check(p).getByRole("heading", { name: "This model runs slowly here" }).waitFor({ timeout: 15_000 });
    expect(await shown.saw("Near target")).toBe(true);
    expect(await check(p).locator("[data-slot=speed-bar]").getAttribute("data-tone")).toBe("caution");
    expect(await check(p).getByText("Your current model runs faster here.").count()).toBe(1);
    await check(p).getByRole("button", { name: "Use it anyway" }).click();
    await check(p).waitFor({ state: "detached" });
    await expect.poll(() => engineConfig()).toMatchObject({
      enhancement_enabled: true,
      enhancement_provider: "local",
      enhancement_local_model: "quirrel-1-lite",
      enhancement_local_gpu_verdicts: { "quirrel-1-lite": "marginal" },
    });
    await openCard(p);
    await p.getByText("This model ran slowly in the speed check.").waitFor();
  });

  it("finds the computer too slow: the model downloaded for it goes again and Gemini is offered through its review", { timeout: 90_000 }, async () => {
    await engineState({ outcome: "unviable", installed: [], config: { enhancement_local_model: "gemma4-e2b-instruct" } });
    const p = (page = await openEnhancement(tb.browser));
    const shown = await watchDialog(p);
    await startFromTheSwitch(p);
    await check(p).getByRole("heading", { name: "The speed check found this computer too slow for cleanup" }).waitFor({ timeout: 20_000 });
    const titles = await shown.titles();
    expect(titles.indexOf("Downloading the model")).toBeGreaterThan(0);
    expect(titles.indexOf("Checking how fast it runs")).toBeGreaterThan(titles.indexOf("Downloading the model"));
    await check(p).getByRole("button", { name: "Use Gemini's free tier" }).click();
    await check(p).waitFor({ state: "detached" });
    await p.getByRole("dialog", { name: "Review where your text goes" }).getByText("Going to Google Gemini").waitFor();
    // the freshly downloaded model is removed a moment later
    await expect.poll(async () => (await recorded("POST", "/api/enhancement/local-download/delete")).map((r) => r.json)).toEqual([
      { model_id: "gemma4-e2b-instruct" },
    ]);
    await expect.poll(() => engineConfig()).toMatchObject({ enhancement_local_gpu_verdicts: { "gemma4-e2b-instruct": "unviable" } });
    // cancelling the review changes nothing: no provider, cleanup still off
    await p.getByRole("dialog", { name: "Review where your text goes" }).getByRole("button", { name: "Cancel" }).click();
    await p.waitForTimeout(800);
    expect(await engineConfig()).toMatchObject({ enhancement_provider: "local", enhancement_enabled: false });
    expect((await localModels()).installed_ids).toEqual([]);
  });

  it("cannot run: says so, and 'Try again' starts a new run that succeeds", { timeout: 90_000 }, async () => {
    await engineState({ outcome: "infrastructure_error" });
    const p = (page = await openEnhancement(tb.browser));
    await startFromTheSwitch(p);
    await check(p).getByRole("heading", { name: "Couldn't complete the speed check" }).waitFor({ timeout: 15_000 });
    expect(
      await check(p).getByText("We couldn't download or test the local model. Check your connection or restart Talvenquirrel, then try again.").count(),
    ).toBe(1);
    await standin.call("POST", "/__standin/benchmark", { outcome: "viable" });
    await check(p).getByRole("button", { name: "Try again" }).click();
    await check(p).getByRole("heading", { name: "You're all set" }).waitFor({ timeout: 15_000 });
    expect(await recorded("POST", "/api/enhancement/benchmark/start")).toHaveLength(2);
    await check(p).getByRole("button", { name: "Start using it" }).click();
    await expect.poll(() => engineConfig()).toMatchObject({ enhancement_enabled: true, enhancement_provider: "local" });
  });

  it("rechecks when the engine asks, once, and leaves a person cleaning up with Gemini where they are", { timeout: 90_000 }, async () => {
    await engineState({ outcome: "viable", recheckPending: true, config: { enhancement_provider: "gemini", enhancement_enabled: false } });
    const p = (page = await openEnhancement(tb.browser));
    await check(p).getByRole("heading", { name: "Your graphics hardware changed" }).waitFor({ timeout: 15_000 });
    expect(await check(p).getByText("We're rechecking that local cleanup still runs well here. Dictation keeps working.").count()).toBe(1);
    await check(p).getByRole("heading", { name: "Local cleanup still runs here" }).waitFor({ timeout: 15_000 });
    expect(await check(p).getByText("Nothing changes. Cleanup runs on this computer.").count()).toBe(1);
    await check(p).getByRole("button", { name: "Done" }).click();
    await check(p).waitFor({ state: "detached" });
    await expect.poll(() => engineConfig()).toMatchObject({ enhancement_local_gpu_verdicts: { "quirrel-1-lite": "viable" } });
    expect(await engineConfig()).toMatchObject({ enhancement_provider: "gemini", enhancement_enabled: false });
    // another visit of the tab asks no more
    // (once the old view has gone: one still fading out would come back as it was)
    await p.getByRole("navigation", { name: "Settings" }).getByRole("button", { name: "Home" }).click();
    await p.locator("[data-tab-view=enhancement]").waitFor({ state: "detached" });
    await p.getByRole("navigation", { name: "Settings" }).getByRole("button", { name: "Enhancement" }).click();
    await p.waitForTimeout(1000);
    expect(await check(p).count()).toBe(0);
    expect(await recorded("POST", "/api/enhancement/benchmark/start")).toHaveLength(1);
  });
});
