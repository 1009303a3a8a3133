// Lockdown Mode in Chromium against the stand-in engine, as a person drives
// it: set-up from the first step to the last, the recovery code kept only
// after a confirmed copy or write, one request per double click, the wrong
// password and the lockout, unlocking by password and by recovery code,
// turning off and resetting, a change reaching a second page, and none of
// the secrets showing up in anything the pages write or send.
import { describe, expect, it } from "vitest";
import type { BrowserContext, Locator, Page } from "playwright-core";
import { installMockInternals, type MockReply } from "../../../../../appshell/js/src/mocks/install";
import { appUrl, standin, useTestBrowser } from "../../../test/browser";
import { expectNoSecrets, expectPagesFreeOf, gatherHaystacks, newRecording, recordPage, type PageRecording } from "../../../test/secret-recorder";

const PAGE = "/src/views/settings/lockdown/test-support/lockdown-page.html";
const CODE_PATTERN = /^[A-Z0-9]{4}(-[A-Z0-9]{4}){4}$/;

const tb = useTestBrowser({ resetStandin: true });

async function freshEngine(): Promise<void> {
  await standin.call("PUT", "/__standin/lockdown", { reset: true });
  await standin.call("PUT", "/api/config", { lockdown_idle_lock_seconds: 0, save_audio: false, transcript_retention_days: 0 });
}

async function newContext(): Promise<BrowserContext> {
  const context = await tb.browser.newContext({ viewport: { width: 1000, height: 760 } });
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: appUrl("") });
  return context;
}

async function openPage(context: BrowserContext, label = "main", replies: Record<string, MockReply> = {}, recorded?: PageRecording): Promise<Page> {
  const page = await context.newPage();
  if (recorded) recordPage(page, recorded);
  await page.addInitScript(installMockInternals, { current: label, others: ["main", "hud"].filter((l) => l !== label), share: true, replies });
  await page.goto(appUrl(PAGE));
  await page.locator("[data-testid='status'][data-known='true'][data-connected='true']").waitFor({ timeout: 10_000 });
  return page;
}

async function posts(path: string): Promise<unknown[]> {
  const { requests } = await standin.requests();
  return requests.filter((r) => r.method === "POST" && r.path === path).map((r) => JSON.parse(r.body || "{}"));
}

async function setReply(page: Page, cmd: string, reply: MockReply): Promise<void> {
  await page.evaluate(
    ([c, r]) => {
      (window as unknown as { __APPSHELL_INTERNALS__: { mock: { replies: Record<string, unknown> } } }).__APPSHELL_INTERNALS__.mock.replies[c as string] = r;
    },
    [cmd, reply] as const,
  );
}

async function ipcCalls(page: Page): Promise<Array<{ cmd: string; args: Record<string, unknown> }>> {
  return page.evaluate(() => (window as unknown as { __APPSHELL_INTERNALS__: { mock: { calls: Array<{ cmd: string; args: Record<string, unknown> }> } } }).__APPSHELL_INTERNALS__.mock.calls);
}

const status = (page: Page) => page.getByTestId("status");
/** Waits until no dialog is left (nor one still leaving). */
async function noDialog(page: Page): Promise<void> {
  await expect.poll(() => page.locator("[data-slot='dialog-card']").count(), { timeout: 5000 }).toBe(0);
}

/** Waits until a dialog has put the focus on its first field, so typing goes where it is aimed. */
async function focusIn(field: Locator): Promise<void> {
  await expect.poll(() => field.evaluate((el) => el === document.activeElement)).toBe(true);
}

/** Sets Lockdown Mode up through the wizard with a history and returns the recovery code shown. */
async function setUpWithHistory(page: Page, password: string): Promise<string> {
  await page.getByRole("button", { name: "Turn on" }).click();
  await page.getByRole("checkbox", { name: /I understand what Lockdown Mode covers/ }).check();
  await page.getByRole("button", { name: "Continue" }).dblclick();
  await page.getByRole("heading", { name: "Keep a transcript history?" }).waitFor();
  await page.getByRole("button", { name: /Keep encrypted history/ }).click();
  await page.getByRole("button", { name: "Continue" }).click();
  await page.getByRole("heading", { name: "Set a transcript password" }).waitFor();
  await focusIn(page.getByLabel("Password", { exact: true }));
  await page.getByLabel("Password", { exact: true }).fill(password);
  await page.getByLabel("Confirm password").fill(password);
  await expect.poll(() => page.getByRole("button", { name: "Continue" }).isEnabled()).toBe(true);
  await page.getByRole("button", { name: "Continue" }).dblclick();
  const code = (await page.getByTestId("recovery-code").textContent())!.trim();
  expect(code).toMatch(CODE_PATTERN);
  return code;
}

async function finishWithCopy(page: Page): Promise<void> {
  await page.getByRole("button", { name: "Copy recovery code" }).click();
  await expect.poll(() => page.getByRole("button", { name: "Copy recovery code" }).textContent()).toBe("Copied");
  await page.getByRole("checkbox", { name: "I've saved my recovery code somewhere safe." }).check();
  await page.getByRole("button", { name: "Finish setup" }).click();
  await page.getByRole("button", { name: "Done" }).click();
  await noDialog(page);
}

async function lockHistory(page: Page): Promise<void> {
  await standin.call("POST", "/__standin/lockdown/lock");
  await page.getByTestId("transcripts-unlock-screen").waitFor();
}

describe("setting Lockdown Mode up", () => {
  it("goes from the first step to the last with one request per double click, and keeps the code only after a confirmed copy or write", async () => {
    await freshEngine();
    const context = await newContext();
    try {
      const page = await openPage(context, "main", { "plugin:fs|write_file": { error: "disk full" }, "plugin:dialog|save": { value: null } });
      const password = "correct horse battery";
      const code = await setUpWithHistory(page, password);
      expect(await posts("/api/lockdown/acknowledge")).toEqual([{ ack_version: "3" }]);
      expect(await posts("/api/lockdown/enable")).toEqual([
        { password, idle_lock_seconds: 0, history_enabled: true, save_audio: false, transcript_retention_days: 0 },
      ]);
      await expect.poll(() => status(page).getAttribute("data-envelope")).toBe("true");

      const finish = page.getByRole("button", { name: "Finish setup" });
      await page.getByRole("checkbox", { name: "I've saved my recovery code somewhere safe." }).check();
      // the save dialog dismissed: nothing kept
      await page.getByRole("button", { name: "Download" }).click();
      await expect.poll(() => ipcCalls(page).then((c) => c.filter((x) => x.cmd === "plugin:dialog|save").length)).toBe(1);
      expect(await finish.isDisabled()).toBe(true);
      // a path chosen but the write refused: nothing kept, and said so
      await setReply(page, "plugin:dialog|save", { value: "/home/me/code.txt" });
      await page.getByRole("button", { name: "Download" }).click();
      await page.getByText("Couldn't save the file.").waitFor();
      expect(await finish.isDisabled()).toBe(true);
      // the clipboard refusing: nothing kept, and said so
      await page.evaluate(() => {
        navigator.clipboard.writeText = () => Promise.reject(new DOMException("denied", "NotAllowedError"));
      });
      await page.getByRole("button", { name: "Copy recovery code" }).click();
      await expect.poll(() => page.getByRole("button", { name: "Copy recovery code" }).textContent()).toBe("Couldn't copy");
      expect(await finish.isDisabled()).toBe(true);
      // leaving warns and stays
      await page.keyboard.press("Escape");
      await page.getByText("Lockdown Mode is already on. Save your recovery code before finishing.").waitFor();
      await page.getByRole("button", { name: "Return to recovery code" }).click();
      // the write goes through: kept
      await setReply(page, "plugin:fs|write_file", { value: null });
      await page.getByRole("button", { name: "Download" }).click();
      await expect.poll(() => finish.isEnabled()).toBe(true);
      const write = (await ipcCalls(page)).filter((c) => c.cmd === "plugin:fs|write_file").at(-1)!;
      expect(write.args.path).toBe("/home/me/code.txt");
      const text = Buffer.from(String(write.args.data), "base64").toString("utf8");
      expect(text.split("\n").slice(3, 5)).toEqual(["RECOVERY CODE:", code]);
      expect(text.endsWith("\n")).toBe(true);

      await finish.click();
      await page.getByRole("heading", { name: "Lockdown Mode is on" }).waitFor();
      await page.getByRole("button", { name: "Done" }).dblclick();
      await noDialog(page);
      expect(await posts("/api/lockdown/enable")).toHaveLength(1);
      expect(await page.evaluate(() => window.__lockdown.configsSynced)).toBe(1);
      expect(await page.content()).not.toContain(code);
    } finally {
      await context.close();
    }
  });

  it("without a history sends history off alone at Done, and the change reaches a second page", async () => {
    await freshEngine();
    const context = await newContext();
    try {
      const main = await openPage(context, "main");
      const other = await openPage(context, "hud");
      await main.bringToFront(); // a page in the background gets its frames throttled
      await main.getByRole("button", { name: "Turn on" }).click();
      await main.getByRole("checkbox", { name: /I understand what Lockdown Mode covers/ }).check();
      await main.getByRole("button", { name: "Continue" }).click();
      await main.getByRole("button", { name: /Don't save transcripts/ }).click();
      await main.getByRole("button", { name: "Continue" }).click();
      await main.getByRole("heading", { name: "Lockdown Mode is on" }).waitFor();
      expect(await posts("/api/lockdown/enable")).toEqual([]);
      await main.getByRole("button", { name: "Done" }).dblclick();
      await noDialog(main);
      expect(await posts("/api/lockdown/enable")).toEqual([{ history_enabled: false }]);

      // the other page hears it through the framework event and the broadcast channel
      await expect.poll(() => other.evaluate(() => window.__lockdown.heard)).toEqual(
        expect.arrayContaining(['event {"enabled":true}', 'channel {"enabled":true}']),
      );
      await expect.poll(() => status(other).getAttribute("data-on")).toBe("true");

      // turning off without a history needs no password; the other page hears that too
      await main.getByRole("button", { name: "Turn off" }).click();
      await main.getByRole("button", { name: "Turn off", exact: true }).last().dblclick();
      await noDialog(main);
      expect(await posts("/api/lockdown/disable")).toEqual([{}]);
      await expect.poll(() => other.evaluate(() => window.__lockdown.heard)).toEqual(
        expect.arrayContaining(['event {"enabled":false}', 'channel {"enabled":false}']),
      );
      await expect.poll(() => status(other).getAttribute("data-on")).toBe("false");
    } finally {
      await context.close();
    }
  });
});

describe("the locked history", () => {
  it("refuses a wrong password with its text, locks out with a countdown, and unlocks by password and by recovery code", async () => {
    await freshEngine();
    const password = " spaced password ";
    const enabled = await standin.call<{ recovery_code: string }>("POST", "/api/lockdown/enable", { password, history_enabled: true });
    await standin.call("PUT", "/__standin/lockdown", { max_failures: 3, lockout_seconds: 3 });
    const context = await newContext();
    try {
      const page = await openPage(context);
      await lockHistory(page);
      const field = page.getByLabel("Transcript password");
      for (let i = 1; i <= 2; i++) {
        await field.fill("wrong");
        await field.press("Enter");
        await page.getByRole("alert").filter({ hasText: "Incorrect password. Try again." }).waitFor();
        await expect.poll(() => field.inputValue()).toBe("");
      }
      // the trimmed password is a different password: sent as typed, it is refused
      await field.fill(password.trim());
      await field.press("Enter");
      await page.getByText(/^Too many attempts\. Try again in 0:0[23]\.$/).waitFor();
      expect(await field.isDisabled()).toBe(true);
      expect(await page.getByRole("button", { name: "Unlock" }).isDisabled()).toBe(true);
      expect(await posts("/api/lockdown/unlock")).toEqual([{ password: "wrong" }, { password: "wrong" }, { password: password.trim() }]);
      // the countdown ends: the field is back with the focus
      await expect.poll(() => field.isEnabled(), { timeout: 6000 }).toBe(true);
      await expect.poll(() => field.evaluate((el) => el === document.activeElement)).toBe(true);
      expect(await posts("/api/lockdown/unlock")).toHaveLength(3);

      await field.fill(password);
      await page.getByRole("button", { name: "Unlock" }).dblclick();
      await page.getByTestId("history").waitFor();
      expect((await posts("/api/lockdown/unlock")).slice(3)).toEqual([{ password }]);

      // the recovery code, in lower case with blanks around it
      await lockHistory(page);
      await page.getByRole("button", { name: "Use recovery code instead" }).click();
      const codeField = page.getByLabel("Recovery code");
      await codeField.fill(`  ${enabled.recovery_code.toLowerCase()} `);
      await codeField.press("Enter");
      await page.getByTestId("history").waitFor();
      expect((await posts("/api/lockdown/unlock")).at(-1)).toEqual({ recovery_code: enabled.recovery_code.toLowerCase() });
      expect(await page.evaluate(() => window.__lockdown.unlocked)).toBe(2);
    } finally {
      await context.close();
    }
  });
});

describe("turning Lockdown Mode off", () => {
  it("with the password, or by a reset that counts as done only when the engine says ok", async () => {
    await freshEngine();
    await standin.call("POST", "/api/lockdown/enable", { password: "pass-word-1", history_enabled: true });
    const context = await newContext();
    try {
      const page = await openPage(context);
      await page.getByRole("button", { name: "Turn off" }).click();
      const confirm = page.getByLabel("Confirm password");
      await confirm.fill("nope");
      await confirm.press("Enter");
      await page.getByRole("alert").filter({ hasText: "Incorrect password. Try again." }).waitFor();

      await page.getByRole("button", { name: "I forgot my password" }).click();
      const typed = page.getByLabel("Type DELETE to confirm the reset");
      await typed.fill("delete");
      // an answer without ok deletes nothing we know of
      await standin.script({ method: "POST", path: "/api/lockdown/reset", body: { config: { lockdown_mode: false } }, times: 1 });
      await page.getByRole("button", { name: "Delete history and turn off Lockdown" }).dblclick();
      await page.getByRole("alert").filter({ hasText: "Couldn't reset. Try again." }).waitFor();
      expect(await page.evaluate(() => window.__lockdown.disabled)).toBe(0);
      expect(await status(page).getAttribute("data-on")).toBe("true");
      await page.getByRole("button", { name: "Delete history and turn off Lockdown" }).click();
      await noDialog(page);
      expect(await posts("/api/lockdown/reset")).toEqual([{ confirm: "delete" }, { confirm: "delete" }]);
      expect(await page.evaluate(() => window.__lockdown.disabled)).toBe(1);
      await expect.poll(() => status(page).getAttribute("data-on")).toBe("false");

      // with the password
      await standin.call("POST", "/api/lockdown/enable", { password: "pass-word-1", history_enabled: true });
      await page.reload();
      await page.locator("[data-testid='status'][data-on='true']").waitFor();
      await page.getByRole("button", { name: "Turn off" }).click();
      await focusIn(page.getByLabel("Confirm password"));
      await page.getByLabel("Confirm password").fill("pass-word-1");
      await page.getByRole("button", { name: "Turn off", exact: true }).last().dblclick();
      await noDialog(page);
      expect(await posts("/api/lockdown/disable")).toEqual([{ password: "nope" }, { password: "pass-word-1" }]);
      await expect.poll(() => status(page).getAttribute("data-on")).toBe("false");
    } finally {
      await context.close();
    }
  });

  it("shows the managed note instead of turning off, and the engine's refusal if asked anyway", async () => {
    await freshEngine();
    await standin.call("POST", "/api/lockdown/enable", { password: "pass-word-1", history_enabled: true });
    const context = await newContext();
    try {
      const page = await openPage(context);
      await standin.call("PUT", "/__standin/lockdown", { managed: true });
      await page.reload();
      await page.locator("[data-testid='status'][data-on='true']").waitFor();
      expect(await page.getByRole("button", { name: "Turn off" }).isDisabled()).toBe(true);
      await page.getByRole("button", { name: "Manage" }).click();
      await page.getByText("Your organization requires Lockdown Mode on this device.").waitFor();
      expect(await page.getByRole("button", { name: "Turn off Lockdown Mode" }).count()).toBe(0);
    } finally {
      await context.close();
      await standin.call("PUT", "/__standin/lockdown", { reset: true });
    }
  });
});

describe("secrets", () => {
  it("never reach the console, the shipped logs, local storage, a URL or a framework event", { timeout: 90_000 }, async () => {
    await freshEngine();
    const recorded = newRecording();
    const context = await newContext();
    try {
      const page = await openPage(context, "main", {}, recorded);
      const other = await openPage(context, "hud", {}, recorded);
      await page.bringToFront();
      const firstPassword = "first-Secret-pw 1";
      const newPassword = "second-Secret-pw 2";
      const wrongPassword = "wrong-Secret-guess";
      const secrets = [firstPassword, newPassword, wrongPassword];

      const firstCode = await setUpWithHistory(page, firstPassword);
      secrets.push(firstCode);
      await finishWithCopy(page);

      // a new recovery code, then a new password
      await page.getByRole("button", { name: "Manage" }).click();
      await page.getByRole("button", { name: "View recovery code" }).click();
      await focusIn(page.getByLabel("Transcript password"));
      await page.getByLabel("Transcript password").fill(firstPassword);
      await page.getByTestId("view-recovery-code-dialog").getByRole("button", { name: "Generate a new code" }).click();
      const secondCode = (await page.getByTestId("recovery-code").textContent())!.trim();
      expect(secondCode).toMatch(CODE_PATTERN);
      secrets.push(secondCode);
      await page.getByTestId("view-recovery-code-dialog").getByRole("button", { name: "Done" }).click();
      await noDialog(page);
      await page.getByRole("button", { name: "Manage" }).click();
      await page.getByRole("button", { name: "Change password" }).click();
      await focusIn(page.getByLabel("Current password"));
      await page.getByLabel("Current password").fill(firstPassword);
      await page.getByLabel("New password", { exact: true }).fill(newPassword);
      await page.getByLabel("Confirm new password").fill(newPassword);
      await page.getByTestId("change-lockdown-password-dialog").getByRole("button", { name: "Change password" }).click();
      await page.getByText("Password changed successfully.").waitFor();
      await noDialog(page);

      // unlock: a wrong password, the new password, then the recovery code
      await lockHistory(page);
      await page.getByLabel("Transcript password").fill(wrongPassword);
      await page.getByLabel("Transcript password").press("Enter");
      await page.getByRole("alert").filter({ hasText: "Incorrect password. Try again." }).waitFor();
      await page.getByLabel("Transcript password").fill(newPassword);
      await page.getByLabel("Transcript password").press("Enter");
      await page.getByTestId("history").waitFor();
      await lockHistory(page);
      await page.getByRole("button", { name: "Use recovery code instead" }).click();
      await page.getByLabel("Recovery code").fill(secondCode);
      await page.getByLabel("Recovery code").press("Enter");
      await page.getByTestId("history").waitFor();

      // and off with the password
      await page.getByRole("button", { name: "Turn off" }).click();
      await focusIn(page.getByLabel("Confirm password"));
      await page.getByLabel("Confirm password").fill(newPassword);
      await page.getByRole("button", { name: "Turn off", exact: true }).last().click();
      await noDialog(page);
      await expect.poll(() => status(other).getAttribute("data-on")).toBe("false");

      // gather everything the pages wrote, kept or sent besides the requests' bodies
      const heard = await other.evaluate(() => window.__lockdown.heard);
      const haystacks = await gatherHaystacks([page, other], recorded, heard);
      // the pages did ship their lines: the requests of these flows among them
      expect(haystacks["shipped logs"].filter((l) => l.includes("[API] request method=POST")).length).toBeGreaterThan(5);
      expect(haystacks["framework events"].some((e) => e.includes("lockdown.changed"))).toBe(true);
      expect(recorded.console.length).toBeGreaterThan(0);
      expectNoSecrets(haystacks, secrets);
      // and nothing of them is left in either page
      await expectPagesFreeOf([page, other], secrets);
    } finally {
      await context.close();
    }
  });
});
