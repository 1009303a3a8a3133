// The Transcripts tab in the real settings window, in Chromium against the
// stand-in engine's history: searching, paging, opening, playing, saving a
// copy, copying and deleting an entry; a deletion the engine refuses;
// importing two files of which one fails; and none of the development
// tools in this build. (jsdom has no layout for the virtual list, no media
// playback, no clipboard and no event socket.)
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { standin, useTestBrowser } from "../../../../test/browser";
import { ipcCalls, logLines, noDialog, openSettingsWindow, openTab, sent, settingsContext, setReply } from "../../test-support/settings-window-page";

const tb = useTestBrowser({ resetStandin: true });

afterAll(async () => {
  await standin.call("POST", "/__standin/transcripts", { clear: true });
  await standin.setState({ eula_state: "ready", config: {}, lockdown: { enabled: false, locked: false, has_envelope: false, history_enabled: true } });
});

beforeEach(async () => {
  await standin.setState({
    eula_state: "ready",
    config: { setup_completed: true, history_enabled: true, save_audio: true },
    lockdown: { enabled: false, locked: false, has_envelope: false, history_enabled: true },
  });
});

const card = (page: Page, id: string) => page.locator(`article[data-transcript-id="${id}"]`);
const cardIds = (page: Page) =>
  page.locator("article[data-transcript-id]").evaluateAll((els) => els.map((e) => e.getAttribute("data-transcript-id")));

/** A small mono 16-bit WAV of a tone. */
function wav(ms: number): Buffer {
  const rate = 8000;
  const n = Math.round((ms / 1000) * rate);
  const data = Buffer.alloc(n * 2);
  for (let i = 0; i < n; i++) data.writeInt16LE(Math.round(Math.sin((2 * Math.PI * 220 * i) / rate) * 8000), i * 2);
  const h = Buffer.alloc(44);
  h.write("RIFF", 0, "ascii");
  h.writeUInt32LE(36 + data.length, 4);
  h.write("WAVEfmt ", 8, "ascii");
  h.writeUInt32LE(16, 16);
  h.writeUInt16LE(1, 20);
  h.writeUInt16LE(1, 22);
  h.writeUInt32LE(rate, 24);
  h.writeUInt32LE(rate * 2, 28);
  h.writeUInt16LE(2, 32);
  h.writeUInt16LE(16, 34);
  h.write("data", 36, "ascii");
  h.writeUInt32LE(data.length, 40);
  return Buffer.concat([h, data]);
}

describe("the Transcripts tab", () => {
  it("searches, pages, opens, plays, saves, copies and deletes an entry", { timeout: 60_000 }, async () => {
    const seeded = await standin.call("POST", "/__standin/transcripts", {
      clear: true,
      count: 45,
      records: [
        {
          raw_text: "the zebra quarterly numbers go to the team on friday",
          enhanced_text: "The zebra quarterly numbers go to the team on Friday.",
          enhancement_provenance: { outcome: "success", profile_id: "email", profile_name: "Email" },
          has_audio: true,
          created_at: new Date(Date.now() - 86_400_000 * 400).toISOString(),
        },
      ],
    });
    const zebra = (seeded.ids as string[])[0]!;
    const context = await settingsContext(tb.browser);
    const page = await openSettingsWindow(context, { "plugin:dialog|save": { value: "/tmp/copy.wav" }, "plugin:fs|write_file": { value: null } });
    await openTab(page, "Transcripts");
    await page.getByRole("heading", { name: "Transcripts", exact: true }).waitFor();

    // Page one, then page two with the cursor, reached by scrolling the list.
    await expect.poll(() => cardIds(page).then((ids) => ids.length)).toBeGreaterThan(3);
    // (the development server mounts the page twice: page one may be asked for twice)
    const pageOne = (await sent("GET", "/api/transcripts")).map((r) => r.query);
    expect(new Set(pageOne)).toEqual(new Set(["?limit=20"]));
    const scroll = page.locator("[data-slot='transcript-scroll']");
    await scroll.evaluate((el) => (el.scrollTop = el.scrollHeight));
    await page.getByRole("button", { name: "Load more" }).click();
    await expect
      .poll(async () => (await sent("GET", "/api/transcripts")).map((r) => r.query).slice(pageOne.length))
      .toEqual([expect.stringMatching(/^\?before=tr_[0-9a-f]+&limit=20$/)]);
    // the virtual list holds only what is near the screen
    await scroll.evaluate((el) => (el.scrollTop = el.scrollHeight));
    await expect.poll(() => cardIds(page).then((ids) => ids.length)).toBeLessThan(25);

    // Search: the word without its blanks.
    await scroll.evaluate((el) => (el.scrollTop = 0));
    await standin.reset();
    await page.getByRole("searchbox", { name: "Search transcripts" }).fill("  Zebra ");
    await expect.poll(() => cardIds(page)).toEqual([zebra]);
    expect((await sent("GET", "/api/transcripts")).map((r) => r.query)).toEqual(["?limit=20&q=Zebra"]);

    // Open: the enhanced text with its provenance, the original on request, the recording.
    const entry = card(page, zebra);
    await entry.getByRole("button", { name: /^Open transcript from/ }).click();
    const well = entry.getByRole("region", { name: "Transcript (Enhanced)" });
    await expect.poll(() => well.textContent()).toBe("The zebra quarterly numbers go to the team on Friday.");
    await entry.getByRole("button", { name: "Show original" }).click();
    await expect.poll(() => entry.getByRole("region", { name: "Transcript (Original)" }).textContent()).toBe(
      "the zebra quarterly numbers go to the team on friday",
    );
    await entry.getByRole("button", { name: "Show enhanced" }).click();
    const detail = await standin.call("GET", `/api/transcripts/${zebra}`);
    const bars = Number(await entry.locator("[data-slot='waveform']").getAttribute("data-bars"));
    expect(bars).toBe(Math.min(detail.peaks.length, Math.floor(((await entry.locator("[data-slot='waveform']").evaluate((el) => el.clientWidth)) + 2) / 4)));

    // Play: the audio element plays the engine's recording.
    await page.bringToFront();
    await entry.getByRole("button", { name: "Play", exact: true }).click();
    await expect.poll(() => entry.locator("audio").evaluate((a: HTMLAudioElement) => a.currentTime)).toBeGreaterThan(0.2);
    await entry.getByRole("button", { name: "Pause", exact: true }).click();
    // (a recording of three and a half seconds: five seconds on is its end, five back its start)
    const seek = entry.getByRole("slider", { name: "Seek" });
    await seek.press("ArrowRight");
    expect(await seek.getAttribute("aria-valuenow")).toBe(await seek.getAttribute("aria-valuemax"));
    await seek.press("ArrowLeft");
    expect(await seek.getAttribute("aria-valuenow")).toBe("0");
    await entry.getByRole("button", { name: "Playback speed 1x" }).click();
    await entry.getByRole("button", { name: "Playback speed 1.5x" }).waitFor();

    // Save a copy: the save dialog's path gets the recording's bytes.
    await entry.getByRole("button", { name: "Save a copy" }).click();
    await expect.poll(async () => (await ipcCalls(page)).filter((c) => c.cmd === "plugin:fs|write_file").length).toBe(1);
    const calls = await ipcCalls(page);
    const save = calls.find((c) => c.cmd === "plugin:dialog|save")!;
    expect(save.args).toMatchObject({ options: { defaultPath: expect.stringMatching(/^talvenquirrel-\d{4}-\d{2}-\d{2}-\d{4}\.wav$/), filters: [{ name: "Audio", extensions: ["wav"] }] } });
    expect(calls.find((c) => c.cmd === "plugin:fs|write_file")!.args).toMatchObject({ path: "/tmp/copy.wav" });

    // Copy: the text on screen reaches the clipboard.
    await entry.getByRole("button", { name: "Copy enhanced transcript" }).click();
    await expect.poll(() => page.evaluate(() => navigator.clipboard.readText())).toBe("The zebra quarterly numbers go to the team on Friday.");
    await expect.poll(() => page.getByRole("status").filter({ hasText: "Copied" }).count()).toBe(1);

    // The shipped build's card carries only Copy and Delete.
    expect(await entry.locator("[data-slot='card-actions'] button").evaluateAll((bs) => bs.map((b) => b.getAttribute("aria-label")))).toEqual([
      "Copy enhanced transcript",
      "Delete transcript",
    ]);

    // Delete: after the confirmation the engine's change empties the search.
    await entry.getByRole("button", { name: "Delete transcript" }).click();
    const dialog = page.getByRole("alertdialog", { name: "Delete this transcript?" });
    await dialog.waitFor();
    // (the dialog takes the focus a task after it opens)
    await expect.poll(() => dialog.getByRole("button", { name: "Cancel" }).evaluate((b) => b === document.activeElement)).toBe(true);
    await dialog.getByRole("button", { name: "Delete", exact: true }).click();
    await noDialog(page);
    await page.getByRole("heading", { name: "No transcripts yet" }).waitFor();
    expect(await sent("DELETE", `/api/transcripts/${zebra}`)).toHaveLength(1);
    await context.close();
  });

  it("leaves the list as it was when the engine refuses a deletion, and logs the failure by its type", async () => {
    const seeded = await standin.call("POST", "/__standin/transcripts", {
      clear: true,
      records: [
        { raw_text: "keep me please", created_at: new Date(Date.now() - 60_000).toISOString() },
        { raw_text: "and me too", created_at: new Date(Date.now() - 120_000).toISOString() },
      ],
    });
    const keep = (seeded.ids as string[])[0]!;
    await standin.script({ method: "DELETE", path: `/api/transcripts/${keep}`, status: 500, body: { error_code: "storage_busy", error: "storage_busy", message: "busy" } });
    const context = await settingsContext(tb.browser);
    const page = await openSettingsWindow(context);
    await openTab(page, "Transcripts");
    await expect.poll(() => cardIds(page)).toHaveLength(2);
    const before = await cardIds(page);

    await card(page, keep).hover();
    await card(page, keep).getByRole("button", { name: "Delete transcript" }).click();
    await page.getByRole("alertdialog", { name: "Delete this transcript?" }).getByRole("button", { name: "Delete", exact: true }).click();
    await expect.poll(() => logLines(page, /^\[Transcripts\] delete failed/)).toEqual(["[Transcripts] delete failed error_type=Error"]);
    expect(await cardIds(page)).toEqual(before);
    expect(await page.locator("body").textContent()).toContain("keep me please");
    expect((await standin.call("GET", `/api/transcripts/${keep}`)).raw_text).toBe("keep me please");
    await context.close();
  });

  it("imports two files, one of which fails, with a row for each", { timeout: 30_000 }, async () => {
    await standin.call("POST", "/__standin/transcripts", { clear: true });
    const dir = mkdtempSync(join(tmpdir(), "tq-import-"));
    const good = join(dir, "standup.wav");
    const bad = join(dir, "broken.WAV");
    writeFileSync(good, wav(600));
    writeFileSync(bad, "this is not a recording");
    const context = await settingsContext(tb.browser);
    const page = await openSettingsWindow(context);
    await setReply(page, "plugin:dialog|open", { value: [good, bad, join(dir, "notes.txt")] });
    await openTab(page, "Transcripts");
    await page.getByRole("heading", { name: "No transcripts yet" }).waitFor();
    await page.getByRole("button", { name: "Add file" }).first().click();
    await page.getByRole("button", { name: "Choose files" }).click();

    const rows = page.getByRole("list", { name: "Imported files" }).getByRole("listitem");
    await expect.poll(() => rows.evaluateAll((els) => els.map((e) => e.getAttribute("data-status"))), { timeout: 10_000 }).toEqual(["done", "failed"]);
    expect(await rows.nth(0).textContent()).toContain("Added to your list");
    expect(await rows.nth(1).textContent()).toContain("This file is not audio that can be transcribed.");
    expect((await sent("POST", "/api/import")).map((r) => JSON.parse(r.body))).toEqual([{ paths: [good, bad] }]);
    const open = (await ipcCalls(page)).find((c) => c.cmd === "plugin:dialog|open")!;
    expect(open.args).toEqual({ options: { multiple: true, filters: [{ name: "Audio", extensions: ["wav", "mp3", "m4a", "flac", "ogg"] }] } });

    await rows.nth(1).getByRole("button", { name: "Remove" }).click();
    await expect.poll(() => rows.count()).toBe(1);
    await page.keyboard.press("Escape");
    await expect.poll(() => cardIds(page)).toHaveLength(1);
    expect(await page.locator("article").first().textContent()).toContain("imported recording standup.wav");
    await context.close();
  });

  it("sends a person whose Lockdown Mode has no password to the set-up's history step on the Home tab", async () => {
    await standin.call("POST", "/__standin/transcripts", { clear: true });
    await standin.setState({
      eula_state: "ready",
      config: { setup_completed: true, lockdown_mode: true, history_enabled: false },
      lockdown: { enabled: true, locked: false, has_envelope: false, history_enabled: false, acknowledged_version: "3" },
    });
    const context = await settingsContext(tb.browser);
    const page = await openSettingsWindow(context);
    await openTab(page, "Transcripts");
    await page.getByRole("heading", { name: "Set a password to keep saving" }).waitFor();
    await page.getByRole("button", { name: "Set up password" }).click();
    await page.getByRole("dialog").getByRole("heading", { name: "Keep a transcript history?" }).waitFor();
    expect(await page.getByRole("navigation", { name: "Settings" }).getByRole("button", { name: "Home", exact: true }).getAttribute("aria-current")).toBe("page");
    expect(await sent("PUT", "/api/config")).toEqual([]);
    await context.close();
  });
});
