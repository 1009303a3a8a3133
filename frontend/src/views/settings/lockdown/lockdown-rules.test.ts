// The Lockdown rules that decide what is sent and when a step may go on:
// tables of the cases where a slip would lock a person out of their history
// or let set-up finish with the recovery code kept nowhere.
import { afterEach, describe, expect, it, vi } from "vitest";
import { formatLockoutTime, lockoutOf, unlockCredentials } from "../tabs/transcripts/unlock-model";
import { changePasswordReady } from "./ChangeLockdownPasswordDialog";
import {
  RECOVERY_CODE_FILE_NAME,
  copyRecoveryCode,
  escapeHtml,
  printRecoveryCode,
  recoveryCodeDocument,
  saveRecoveryCodeFile,
} from "./recovery-code";
import { LOCKDOWN_ACK_VERSION, needsLockdownScopeReview } from "./scope";
import { resetConfirmed } from "./TurnOffLockdownDialog";
import { canFinishSetup, passwordReady, wizardOpening } from "./wizard-model";

const CODE = "AB12-CD34-EF56-GH78-JK9L";

describe("wizard opening", () => {
  it.each([
    // acknowledged scope skips "ack" whatever the initial step; "transcripts" highlights "keep"
    [{ ackAccepted: true }, { step: "transcripts", ackChecked: true, highlighted: null }],
    [{ ackAccepted: true, initialStep: "transcripts" }, { step: "transcripts", ackChecked: true, highlighted: "keep" }],
    [{ initialStep: "transcripts" }, { step: "ack", ackChecked: false, highlighted: "keep" }],
    [{}, { step: "ack", ackChecked: false, highlighted: null }],
  ] as const)("%o starts at %o", (input, expected) => {
    expect(wizardOpening(input)).toMatchObject(expected);
  });

  it.each([
    [{ currentSaveAudio: false, currentTranscriptRetentionDays: 0 }, false, 0],
    [{ currentSaveAudio: null, currentTranscriptRetentionDays: null }, true, 7],
    [{}, true, 7],
    [{ currentSaveAudio: true, currentTranscriptRetentionDays: 30 }, true, 30],
  ])("takes false and 0 as choices, only absent values as defaults: %o", (input, saveAudio, retentionDays) => {
    expect(wizardOpening(input)).toMatchObject({ saveAudio, retentionDays });
  });
});

describe("passwords", () => {
  it.each([
    ["1234567", "1234567", false, false],
    ["12345678", "12345679", false, false],
    ["12345678", "12345678", false, true],
    ["12345678", "12345678", true, false], // a request runs
    ["\u{1F512}234567", "\u{1F512}234567", false, true], // an emoji is two code units
    ["       a", "       a", false, true], // blanks count: nothing is trimmed
    ["pass word ", "pass word", false, false],
  ])("set-up: %j confirmed by %j (working %s) may be submitted: %s", (pw, confirmation, working, ready) => {
    expect(passwordReady(pw, confirmation, working)).toBe(ready);
  });

  it.each([
    ["", "12345678", "12345678", false],
    ["old", "1234567", "1234567", false],
    ["old", "12345678", "12345679", false],
    ["old", "12345678", "12345678", true],
    [" ", "12345678", "12345678", true], // a current password of one blank is still a password
  ])("change: current %j, new %j, confirmation %j → %s", (current, next, confirmation, ready) => {
    expect(changePasswordReady(current, next, confirmation, false)).toBe(ready);
    expect(changePasswordReady(current, next, confirmation, true)).toBe(false);
  });

  it.each([
    ["password", "  secret pw  ", { password: "  secret pw  " }],
    ["password", "   ", null],
    ["password", "", null],
    ["recovery", "  ab12-cd34-ef56-gh78-jk9l \n", { recovery_code: "ab12-cd34-ef56-gh78-jk9l" }],
    ["recovery", " \t ", null],
  ] as const)("unlock in %s mode with %j sends %j (passwords as typed, codes trimmed)", (mode, text, body) => {
    expect(unlockCredentials(mode, text)).toEqual(body);
  });
});

describe("finishing set-up and the reset", () => {
  it.each([
    [CODE, false, false, false],
    [CODE, false, true, false], // ticked, but the code was kept nowhere
    [CODE, true, false, false], // kept, but not ticked
    [CODE, true, true, true],
    ["", false, true, true], // no code came back: nothing to keep
    ["", false, false, false],
  ])("code %j saved %s ticked %s → may finish %s", (code, saved, ticked, finish) => {
    expect(canFinishSetup(code, saved, ticked)).toBe(finish);
  });

  it.each([
    ["DELETE", true],
    ["delete", true],
    [" DELETE ", true],
    ["DELET", false],
    ["DELETE IT", false],
    ["", false],
  ])("reset confirmation %j → %s", (text, ok) => {
    expect(resetConfirmed(text)).toBe(ok);
  });

  it.each([
    [true, null, false],
    [true, "2", true],
    [true, LOCKDOWN_ACK_VERSION, false],
    [false, "2", false],
  ])("scope review with enabled %s and acknowledged %j → %s", (enabled, version, review) => {
    expect(needsLockdownScopeReview(enabled, version)).toBe(review);
  });
});

describe("lockout", () => {
  it.each([
    [90, "1:30"],
    [59.2, "1:00"],
    [60, "1:00"],
    [61, "1:01"],
    [0.1, "0:01"],
    [0, "0:00"],
    [-3, "0:00"],
    [Number.NaN, "0:00"],
    [3600, "60:00"],
  ])("%s seconds read %s", (seconds, text) => {
    expect(formatLockoutTime(seconds)).toBe(text);
  });

  it.each([
    [{ ok: false, lockout_remaining_seconds: 30 }, 30],
    [{ ok: false }, 0],
    [{ ok: false, lockout_remaining_seconds: "30" }, 0],
    [{ ok: false, lockout_remaining_seconds: -1 }, 0],
    [null, 0],
  ])("a refusal %j locks out for %s s", (reply, seconds) => {
    expect(lockoutOf(reply)).toBe(seconds);
  });
});

describe("recovery code document and its ways out", () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it("is the exact text, ending with a line feed, with the code on its own line after RECOVERY CODE:", () => {
    const text = recoveryCodeDocument(CODE, new Date(2026, 2, 1, 9, 5), "en-US");
    expect(text).toBe(
      [
        "Talvenquirrel Lockdown Mode - Recovery Code",
        "Quessel Technologies Inc.",
        "",
        "RECOVERY CODE:",
        CODE,
        "",
        "Keep this code somewhere safe and private.",
        "",
        "- This one-time code is the only way back into your transcripts if you forget your",
        "  password.",
        "- Anyone who has this code can unlock your transcripts, so treat it like a key.",
        "- Do not store it in a synced cloud folder (for example OneDrive, Google Drive, or",
        "  Dropbox) or anywhere other people can reach.",
        "- If you lose both your password and recovery code, your history can't be restored. Reset deletes it instead.",
        "",
        "Quessel Technologies never receives this code. It is generated and stored on your",
        "device only.",
        "",
        "Generated: March 1, 2026 at 9:05 AM",
        "",
      ].join("\n"),
    );
  });

  it("saves through the save dialog and the file writer, and never counts a failure or a dismissal as saved", async () => {
    const writes: Array<[string, string]> = [];
    const inShell = () => true;
    const writeFile = async (path: string, bytes: Uint8Array) => void writes.push([path, new TextDecoder().decode(bytes)]);
    const chooseFile = vi.fn(async () => "/home/me/code.txt");
    expect(await saveRecoveryCodeFile(CODE, { inShell, chooseFile, writeFile })).toBe("saved");
    expect(writes).toHaveLength(1);
    expect(writes[0]![0]).toBe("/home/me/code.txt");
    expect(writes[0]![1].split("\n")[4]).toBe(CODE);

    expect(await saveRecoveryCodeFile(CODE, { inShell, chooseFile: async () => null, writeFile })).toBe("cancelled");
    await expect(saveRecoveryCodeFile(CODE, { inShell, chooseFile: async () => Promise.reject("dialog failed"), writeFile })).rejects.toBe(
      "dialog failed",
    );
    await expect(
      saveRecoveryCodeFile(CODE, { inShell, chooseFile, writeFile: async () => Promise.reject("disk full") }),
    ).rejects.toBe("disk full");
    expect(writes).toHaveLength(1);

    // outside the shell there is no save dialog: the browser downloads it
    const download = vi.fn();
    expect(await saveRecoveryCodeFile(CODE, { inShell: () => false, download })).toBe("saved");
    expect(download.mock.calls[0]![0]).toContain(`\n${CODE}\n`);
  });

  it("offers the file under its fixed name with a Text filter", async () => {
    const save = vi.fn(async () => null);
    vi.doMock("@appshell/dialog", () => ({ save }));
    try {
      expect(await saveRecoveryCodeFile(CODE, { inShell: () => true })).toBe("cancelled");
      expect(save).toHaveBeenCalledWith({ defaultPath: RECOVERY_CODE_FILE_NAME, filters: [{ name: "Text", extensions: ["txt"] }] });
    } finally {
      vi.doUnmock("@appshell/dialog");
    }
  });

  it("counts a copy only when the clipboard took it", async () => {
    expect(await copyRecoveryCode(CODE, { writeText: async () => undefined })).toBe(true);
    expect(await copyRecoveryCode(CODE, { writeText: async () => Promise.reject(new DOMException("no", "NotAllowedError")) })).toBe(false);
    expect(await copyRecoveryCode(CODE, undefined)).toBe(false);
  });

  it("prints the escaped document from a frame that is gone a second later", () => {
    vi.useFakeTimers();
    const realCreate = document.createElement.bind(document);
    let frame: HTMLIFrameElement | undefined;
    vi.spyOn(document, "createElement").mockImplementation(((tag: string) => {
      const el = realCreate(tag);
      if (tag === "iframe") frame = el as HTMLIFrameElement;
      return el;
    }) as typeof document.createElement);
    vi.spyOn(console, "error").mockImplementation(() => {}); // jsdom cannot print
    const ok = printRecoveryCode("<b>&</b>", document, new Date(2026, 0, 1));
    expect(ok).toBe(true);
    expect(frame!.contentDocument!.querySelector("pre")!.innerHTML).toContain("&lt;b&gt;&amp;&lt;/b&gt;");
    expect(frame!.contentDocument!.title).toBe("Talvenquirrel Lockdown Mode - Recovery Code");
    expect(document.body.contains(frame!)).toBe(true);
    vi.advanceTimersByTime(999);
    expect(document.body.contains(frame!)).toBe(true);
    vi.advanceTimersByTime(1);
    expect(document.body.contains(frame!)).toBe(false);
    expect(escapeHtml("a<b>&c")).toBe("a&lt;b&gt;&amp;c");
  });
});
