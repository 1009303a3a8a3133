// The Transcripts tab's development tools in a build that turns them on, in
// the real settings window in Chromium against the stand-in engine:
// re-enhancing a transcript, comparing local models and profiles with the
// engine's bake-off messages, trying the active candidate model, and the
// comparison gone while Lockdown Mode is on. Then the shipped build, which
// must not carry any of them.
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { build } from "vite";
import { standin, useTestBrowser } from "../../../../../test/browser";
import { openSettingsWindow, openTab, sent, settingsContext } from "../../../test-support/settings-window-page";

const tb = useTestBrowser({ resetStandin: true });

afterAll(async () => {
  await standin.call("POST", "/__standin/transcripts", { clear: true });
  await standin.setState({ eula_state: "ready", config: {}, lockdown: { enabled: false, locked: false } });
});

const TEXT = "so the quarterly numbers are ready to send";

async function openCard(page: Page, id: string) {
  await openTab(page, "Transcripts");
  const card = page.locator(`article[data-transcript-id="${id}"]`);
  await card.waitFor();
  await card.hover();
  return card;
}

describe("the development tools", () => {
  it("re-enhance, compare and test a candidate against the engine", { timeout: 90_000 }, async () => {
    await standin.setState({ eula_state: "ready", config: { setup_completed: true, enhancement_local_model: "quirrel-1" }, lockdown: { enabled: false, locked: false } });
    const id = (await standin.call("POST", "/__standin/transcripts", { clear: true, records: [{ raw_text: TEXT, has_audio: false }] })).ids[0] as string;
    const context = await settingsContext(tb.browser);
    const page = await openSettingsWindow(context);
    const card = await openCard(page, id);
    expect(await card.locator("[data-slot='card-actions'] button").evaluateAll((bs) => bs.map((b) => b.getAttribute("aria-label")))).toEqual([
      "Re-enhance transcript",
      "Compare enhancements",
      "Test candidate model",
      "Copy original transcript",
      "Delete transcript",
    ]);

    // Re-enhance: the engine's result, shown against the original.
    await card.getByRole("button", { name: "Re-enhance transcript" }).click();
    const result = page.getByTestId("reenhance-result");
    await result.waitFor();
    expect(await result.textContent()).toContain("quirrel-1");
    expect((await result.locator("[data-diff='added']").allTextContents()).map((t) => t.trim())).toEqual(["So", "send."]);
    // (the development server runs each effect twice: the first answer is dropped)
    expect((await sent("POST", `/api/experimental/transcripts/${id}/reenhance`)).length).toBeGreaterThanOrEqual(1);
    await page.getByTestId("transcript-tool-dialog").getByRole("button", { name: "Close" }).click();

    // Compare: two pairs, followed through the engine's socket messages to their results.
    await card.hover();
    await card.getByRole("button", { name: "Compare enhancements" }).click();
    await page.getByRole("checkbox", { name: "Quirrel-1 with chat" }).check();
    await page.getByRole("checkbox", { name: "Quirrel-1 Lite with email" }).check();
    await page.getByRole("button", { name: "Compare 2 pairs" }).click();
    const pairs = page.getByTestId("bakeoff-pair");
    await expect.poll(() => pairs.evaluateAll((els) => els.map((e) => e.getAttribute("data-state"))), { timeout: 10_000 }).toEqual(["complete", "complete"]);
    expect(await page.getByRole("status").filter({ hasText: "finished" }).textContent()).toBe("2 of 2 finished");
    const body = JSON.parse((await sent("POST", `/api/experimental/transcripts/${id}/bakeoff`))[0]!.body);
    expect(body).toEqual({ selections: [{ model_id: "quirrel-1", profile_id: "chat" }, { model_id: "quirrel-1-lite", profile_id: "email" }] });
    const { frames } = await standin.call("GET", "/__standin/sent");
    const types = new Set((frames as Array<{ type?: string }>).map((f) => f.type).filter((t) => t?.startsWith("enhancement.bakeoff.")));
    expect(types).toEqual(new Set(["enhancement.bakeoff.started", "enhancement.bakeoff.progress", "enhancement.bakeoff.result"]));
    await page.getByTestId("transcript-tool-dialog").getByRole("button", { name: "Close" }).click();

    // Candidate test: the active local model in the chosen mode.
    await card.hover();
    await card.getByRole("button", { name: "Test candidate model" }).click();
    await page.getByRole("radio", { name: "Email" }).or(page.getByRole("button", { name: "Email", exact: true })).first().click();
    await page.getByRole("button", { name: "Run", exact: true }).click();
    await page.getByTestId("candidate-result").waitFor();
    expect(JSON.parse((await sent("POST", `/api/dev/transcripts/${id}/enhance`))[0]!.body)).toEqual({ model_id: "quirrel-1", mode: "email" });
    await page.getByTestId("transcript-tool-dialog").getByRole("button", { name: "Close" }).click();

    // Lockdown Mode on: no comparison.
    await standin.setState({ lockdown: { enabled: true, locked: false, has_envelope: true } });
    await standin.push({ type: "lockdown.changed", enabled: true });
    await card.hover();
    await expect.poll(() => card.getByRole("button", { name: "Compare enhancements" }).count()).toBe(0);
    expect(await card.getByRole("button", { name: "Re-enhance transcript" }).count()).toBe(1);
    await context.close();
  });

  it("are left out of the shipped build", { timeout: 120_000 }, async () => {
    const out = mkdtempSync(join(tmpdir(), "tq-shipped-"));
    const saved = { e: process.env.TQ_EXPERIMENTAL_FEATURES, d: process.env.TQ_DEV_TOOLS };
    delete process.env.TQ_EXPERIMENTAL_FEATURES;
    delete process.env.TQ_DEV_TOOLS;
    try {
      const root = resolve(import.meta.dirname, "../../../../../..");
      await build({ root, configFile: join(root, "vite.config.ts"), logLevel: "warn", build: { outDir: out, emptyOutDir: true } });
      const scripts = readdirSync(join(out, "assets")).filter((f) => f.endsWith(".js"));
      const text = scripts.map((f) => readFileSync(join(out, "assets", f), "utf8")).join("\n");
      expect(scripts.some((f) => f.startsWith("TranscriptTools"))).toBe(false);
      for (const marker of ["Compare enhancements", "Re-enhance transcript", "Test candidate model"]) {
        expect(text.includes(marker), marker).toBe(false);
      }
      // (the transcript view itself is there)
      expect(text.includes("Delete this transcript?")).toBe(true);
    } finally {
      process.env.TQ_EXPERIMENTAL_FEATURES = saved.e;
      process.env.TQ_DEV_TOOLS = saved.d;
      rmSync(out, { recursive: true, force: true });
    }
  });
});
