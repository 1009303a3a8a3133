// The Lockdown wizard, dialogs and unlock screen in jsdom with the engine
// calls replaced: what is sent (once per submit, passwords as typed), what
// counts as done, what a person reads, and that nothing secret is left in
// the page once a dialog has closed.
import { act, configure, fireEvent, render, renderHook, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createHttpFailure } from "../../../foundation/api";
import { TranscriptsUnlockScreen } from "../tabs/transcripts/TranscriptsUnlockScreen";
import { ChangeLockdownPasswordDialog } from "./ChangeLockdownPasswordDialog";
import { LockdownManageDialog } from "./LockdownManageDialog";
import { LockdownScopeReviewDialog } from "./LockdownScopeReviewDialog";
import { LockdownSetupWizard, type LockdownSetupWizardProps } from "./LockdownSetupWizard";
import { useFocusLater } from "./parts";
import { TurnOffLockdownDialog } from "./TurnOffLockdownDialog";
import { ViewRecoveryCodeDialog } from "./ViewRecoveryCodeDialog";
import { deferred } from "../../../test/deferred";

const api = vi.hoisted(() => ({
  enableLockdown: vi.fn(),
  acknowledgeLockdown: vi.fn(),
  disableLockdown: vi.fn(),
  resetLockdown: vi.fn(),
  changeLockdownPassword: vi.fn(),
  viewRecoveryCode: vi.fn(),
  unlockTranscripts: vi.fn(),
}));
vi.mock("../../../foundation/api", async (original) => ({ ...(await original<object>()), ...api }));
const io = vi.hoisted(() => ({ saveRecoveryCodeFile: vi.fn(), printRecoveryCode: vi.fn() }));
vi.mock("./recovery-code", async (original) => ({ ...(await original<object>()), ...io }));

// Flows of many steps: generous limits for a loaded machine.
vi.setConfig({ testTimeout: 30_000 });
configure({ asyncUtilTimeout: 5000 });

const CODE = "QW7E-RT8Y-UP9A-SD2F-GH3J";
const PASSWORD = " correct horse ";
const CONFIG = { lockdown_mode: true, save_audio: true };

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  api.acknowledgeLockdown.mockResolvedValue({ ok: true });
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  Object.values(api).forEach((f) => f.mockReset());
  Object.values(io).forEach((f) => f.mockReset());
});

function wizard(overrides: Partial<LockdownSetupWizardProps> = {}) {
  const props: LockdownSetupWizardProps = {
    open: true,
    idleLockSeconds: 600,
    onClose: vi.fn(),
    onConfigSynced: vi.fn(),
    onLockRefresh: vi.fn(),
    ...overrides,
  };
  const view = render(<LockdownSetupWizard {...props} />);
  return { props, ...view, reopen: (open: boolean) => view.rerender(<LockdownSetupWizard {...props} open={open} />) };
}

const finishButton = () => screen.getByRole("button", { name: "Finish setup" });

describe("LockdownSetupWizard", () => {
  it("keeps a history: acknowledges, turns on with one request on a double click, and finishes only once the code was really kept", async () => {
    const user = userEvent.setup();
    const reply = deferred<{ config: object; recovery_code: string }>();
    api.enableLockdown.mockReturnValueOnce(reply.promise);
    const { props } = wizard();

    expect(screen.getByRole("dialog", { name: "Before you turn on Lockdown Mode" })).toHaveAccessibleDescription(
      "Lockdown applies to Talvenquirrel transcription, cleanup, and saved history.",
    );
    const link = screen.getByRole("link", { name: "Download the HIPAA summary (PDF)" });
    expect(link).toHaveAttribute("href", "/hipaa-summary.pdf");
    expect(link).toHaveAttribute("target", "_blank");
    expect(link.getAttribute("rel")).toContain("noopener");
    expect(link.getAttribute("rel")).toContain("noreferrer");
    expect(screen.getByRole("button", { name: "Continue" })).toBeDisabled();
    await user.click(screen.getByRole("checkbox", { name: /I understand what Lockdown Mode covers/ }));
    await user.click(screen.getByRole("button", { name: "Continue" }));
    expect(api.acknowledgeLockdown).toHaveBeenCalledWith("3");

    screen.getByRole("heading", { name: "Keep a transcript history?" });
    expect(screen.getByRole("button", { name: "Continue" })).toBeDisabled();
    await user.click(screen.getByRole("button", { name: /Keep encrypted history/ }));
    expect(screen.getByRole("button", { name: /Keep encrypted history/ })).toHaveAttribute("aria-pressed", "true");
    await user.click(screen.getByRole("switch", { name: "Save audio" })); // true → false
    await user.click(screen.getByRole("button", { name: "Continue" }));

    const password = screen.getByLabelText("Password");
    expect(password).toHaveAttribute("type", "password");
    expect(password).toHaveAttribute("autocomplete", "new-password");
    expect(screen.queryByLabelText("Confirm password")).toBeNull();
    await user.type(password, PASSWORD);
    await user.type(screen.getByLabelText("Confirm password"), PASSWORD.trimEnd());
    const continueButton = screen.getByRole("button", { name: "Continue" });
    expect(continueButton).toBeDisabled(); // the blanks count
    await user.type(screen.getByLabelText("Confirm password"), " ");
    const before = screen.getByRole("button", { name: "Continue" });
    fireEvent.click(before);
    fireEvent.click(before);
    await user.keyboard("{Enter}");
    expect(api.enableLockdown).toHaveBeenCalledTimes(1);
    expect(api.enableLockdown).toHaveBeenCalledWith({
      password: PASSWORD,
      idleLockSeconds: 600,
      historyEnabled: true,
      saveAudio: false,
      transcriptRetentionDays: 7,
    });
    expect(screen.getByRole("button", { name: "Working..." })).toBeDisabled();
    await act(async () => reply.resolve({ config: CONFIG, recovery_code: CODE }));
    expect(props.onConfigSynced).toHaveBeenCalledWith(CONFIG);

    screen.getByRole("heading", { name: "Save your recovery code" });
    expect(screen.getByTestId("recovery-code")).toHaveTextContent(CODE);
    expect(screen.queryByDisplayValue(PASSWORD)).toBeNull();
    const tick = screen.getByRole("checkbox", { name: "I've saved my recovery code somewhere safe." });
    await user.click(tick);
    expect(finishButton()).toBeDisabled();

    // a dismissed save dialog, a failed write and a refused clipboard keep nothing
    io.saveRecoveryCodeFile.mockResolvedValueOnce("cancelled");
    await user.click(screen.getByRole("button", { name: "Download" }));
    expect(finishButton()).toBeDisabled();
    io.saveRecoveryCodeFile.mockRejectedValueOnce(new Error("disk full"));
    await user.click(screen.getByRole("button", { name: "Download" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Couldn't save the file.");
    expect(finishButton()).toBeDisabled();
    const writeText = vi.spyOn(navigator.clipboard, "writeText").mockRejectedValueOnce(new DOMException("denied", "NotAllowedError"));
    await user.click(screen.getByRole("button", { name: "Copy recovery code" }));
    expect(screen.getByRole("button", { name: "Copy recovery code" })).toHaveTextContent("Couldn't copy");
    expect(finishButton()).toBeDisabled();

    // leaving now only warns
    await user.keyboard("{Escape}");
    expect(screen.getByText("Lockdown Mode is already on. Save your recovery code before finishing.").closest("[role='alert']")).not.toBeNull();
    expect(screen.getByRole("button", { name: "Return to recovery code" })).toHaveFocus();
    await user.click(screen.getByRole("button", { name: "Return to recovery code" }));
    expect(props.onClose).not.toHaveBeenCalled();

    await user.click(screen.getByRole("button", { name: "Copy recovery code" }));
    expect(writeText).toHaveBeenLastCalledWith(CODE);
    expect(screen.getByRole("button", { name: "Copy recovery code" })).toHaveTextContent("Copied");
    await user.click(tick);
    expect(finishButton()).toBeDisabled();
    await user.click(tick);
    await user.click(finishButton());

    screen.getByRole("heading", { name: "Lockdown Mode is on" });
    expect(screen.getByText("On-device transcription and cleanup. Saved history locked.")).toBeInTheDocument();
    const refreshes = vi.mocked(props.onLockRefresh!).mock.calls.length; // the acknowledgement refreshed too
    await user.click(screen.getByRole("button", { name: "Done" }));
    expect(api.enableLockdown).toHaveBeenCalledTimes(1);
    expect(props.onLockRefresh).toHaveBeenCalledTimes(refreshes + 1);
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["print", async (user: ReturnType<typeof userEvent.setup>) => {
      io.printRecoveryCode.mockReturnValueOnce(true);
      await user.click(screen.getByRole("button", { name: "Print" }));
    }, true],
    ["a print without a frame", async (user: ReturnType<typeof userEvent.setup>) => {
      io.printRecoveryCode.mockReturnValueOnce(false);
      await user.click(screen.getByRole("button", { name: "Print" }));
    }, false],
    ["a written file", async (user: ReturnType<typeof userEvent.setup>) => {
      io.saveRecoveryCodeFile.mockResolvedValueOnce("saved");
      await user.click(screen.getByRole("button", { name: "Download" }));
    }, true],
  ])("counts %s as keeping the code: %s", async (_what, keep, counts) => {
    const user = userEvent.setup();
    api.enableLockdown.mockResolvedValueOnce({ config: CONFIG, recovery_code: CODE });
    wizard({ ackAccepted: true, initialStep: "transcripts" });
    await user.click(screen.getByRole("button", { name: "Continue" }));
    await user.type(screen.getByLabelText("Password"), "12345678");
    await user.type(screen.getByLabelText("Confirm password"), "12345678{Enter}");
    await screen.findByTestId("recovery-code");
    await keep(user);
    await user.click(screen.getByRole("checkbox", { name: "I've saved my recovery code somewhere safe." }));
    if (counts) expect(finishButton()).toBeEnabled();
    else expect(finishButton()).toBeDisabled();
  });

  it("moves one step for a double click: the second click, landing on the next step's button, does nothing", () => {
    wizard();
    fireEvent.click(screen.getByRole("checkbox", { name: /I understand what Lockdown Mode covers/ }));
    fireEvent.click(screen.getByRole("button", { name: "Continue" }), { detail: 1 });
    screen.getByRole("heading", { name: "Keep a transcript history?" });
    fireEvent.click(screen.getByRole("button", { name: /Keep encrypted history/ }));
    fireEvent.click(screen.getByRole("button", { name: "Continue" }), { detail: 2 });
    screen.getByRole("heading", { name: "Keep a transcript history?" });
    fireEvent.click(screen.getByRole("button", { name: "Continue" }), { detail: 1 });
    screen.getByRole("heading", { name: "Set a transcript password" });
  });

  it("without a history sends nothing until Done, then only history off; a failure stays open", async () => {
    const user = userEvent.setup();
    api.enableLockdown.mockRejectedValueOnce(new Error("")).mockResolvedValueOnce({ config: { lockdown_mode: true }, recovery_code: "" });
    const { props } = wizard({ ackAccepted: true });
    expect(screen.getByRole("heading", { name: "Keep a transcript history?" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: /Don't save transcripts/ }));
    await user.click(screen.getByRole("button", { name: "Continue" }));
    screen.getByRole("heading", { name: "Lockdown Mode is on" });
    expect(screen.getByText("Transcription and cleanup run on this device.")).toBeInTheDocument();
    expect(api.enableLockdown).not.toHaveBeenCalled();

    await user.click(screen.getByRole("button", { name: "Done" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not turn on Lockdown Mode.");
    expect(props.onClose).not.toHaveBeenCalled();
    // Escape on "done" finishes as Done does
    await user.keyboard("{Escape}");
    await waitFor(() => expect(props.onClose).toHaveBeenCalledTimes(1));
    expect(props.onLockRefresh).toHaveBeenCalledTimes(1);
    expect(api.enableLockdown).toHaveBeenCalledTimes(2);
    expect(api.enableLockdown).toHaveBeenLastCalledWith({ historyEnabled: false });
    expect(props.onConfigSynced).toHaveBeenCalledWith({ lockdown_mode: true });
  });

  it("shows the engine's refusal under the password and stays; Enter does nothing while the confirmation differs", async () => {
    const user = userEvent.setup();
    api.enableLockdown.mockRejectedValueOnce(createHttpFailure(409, '{"error_code":"lockdown_already_enabled"}'));
    wizard({ ackAccepted: true, initialStep: "transcripts" });
    await user.click(screen.getByRole("button", { name: "Continue" }));
    await user.type(screen.getByLabelText("Password"), "12345678");
    await user.type(screen.getByLabelText("Confirm password"), "1234567{Enter}");
    expect(api.enableLockdown).not.toHaveBeenCalled();
    await user.type(screen.getByLabelText("Confirm password"), "8{Enter}");
    expect(await screen.findByRole("alert")).toHaveTextContent('409: {"error_code":"lockdown_already_enabled"}');
    screen.getByRole("heading", { name: "Set a transcript password" });
  });

  it("starts afresh on every opening and keeps no password or code once closed", async () => {
    const user = userEvent.setup();
    api.enableLockdown.mockResolvedValueOnce({ config: CONFIG, recovery_code: CODE });
    const { reopen } = wizard({ ackAccepted: true, initialStep: "transcripts" });
    await user.click(screen.getByRole("button", { name: "Continue" }));
    await user.type(screen.getByLabelText("Password"), PASSWORD);
    await user.type(screen.getByLabelText("Confirm password"), PASSWORD + "{Enter}");
    await screen.findByTestId("recovery-code");
    reopen(false);
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    reopen(true);
    screen.getByRole("heading", { name: "Keep a transcript history?" });
    expect(document.body.innerHTML).not.toContain(CODE);
    await user.click(screen.getByRole("button", { name: "Continue" }));
    expect(screen.getByLabelText("Password")).toHaveValue("");
  });
});

describe("TurnOffLockdownDialog", () => {
  const onDisabled = vi.fn();
  const onCancel = vi.fn();
  afterEach(() => {
    onDisabled.mockReset();
    onCancel.mockReset();
  });
  const show = (hasEnvelope: boolean) => render(<TurnOffLockdownDialog open hasEnvelope={hasEnvelope} onCancel={onCancel} onDisabled={onDisabled} />);

  it("needs no password without a locked history: enabled at once, an empty body, no reset link", async () => {
    const user = userEvent.setup();
    api.disableLockdown.mockResolvedValueOnce({ ok: true, config: { lockdown_mode: false } });
    show(false);
    expect(screen.queryByLabelText("Confirm password")).toBeNull();
    expect(screen.queryByRole("button", { name: "I forgot my password" })).toBeNull();
    expect(screen.queryByText("Transcripts will no longer require a password.")).toBeNull();
    await user.click(screen.getByRole("button", { name: "Turn off" }));
    expect(api.disableLockdown).toHaveBeenCalledWith(undefined);
    expect(onDisabled).toHaveBeenCalledWith({ lockdown_mode: false });
  });

  it.each([
    ["ok", () => api.disableLockdown.mockResolvedValueOnce({ ok: true, config: { lockdown_mode: false } }), null, false],
    ["ok false", () => api.disableLockdown.mockResolvedValueOnce({ ok: false, config: {} }), "Incorrect password. Try again.", true],
    ["managed", () => api.disableLockdown.mockRejectedValueOnce(createHttpFailure(403, '{"error_code":"managed_by_organization"}')), "Lockdown Mode is managed by your organization and can't be turned off here.", false],
    ["another failure", () => api.disableLockdown.mockRejectedValueOnce(new TypeError("Failed to fetch")), "Incorrect password. Try again.", true],
  ])("with a password, %s → %s", async (_what, arrange, text, _shakes) => {
    const user = userEvent.setup();
    arrange();
    show(true);
    const field = screen.getByLabelText("Confirm password");
    expect(screen.getByRole("button", { name: "Turn off" })).toBeDisabled();
    await user.type(field, " pw ");
    await user.dblClick(screen.getByRole("button", { name: "Turn off" }));
    expect(api.disableLockdown).toHaveBeenCalledTimes(1);
    expect(api.disableLockdown).toHaveBeenCalledWith(" pw ");
    if (text === null) {
      expect(onDisabled).toHaveBeenCalledWith({ lockdown_mode: false });
    } else {
      expect(await screen.findByRole("alert")).toHaveTextContent(text);
      expect(onDisabled).not.toHaveBeenCalled();
    }
  });

  it("resets only with DELETE typed, sends it trimmed as typed, and counts only an answer with ok", async () => {
    const user = userEvent.setup();
    api.resetLockdown
      .mockResolvedValueOnce({ config: { lockdown_mode: false } }) // no ok: nothing was confirmed
      .mockRejectedValueOnce(createHttpFailure(403, "managed_by_organization"))
      .mockResolvedValueOnce({ ok: true, config: { lockdown_mode: false } });
    show(true);
    await user.click(screen.getByRole("button", { name: "I forgot my password" }));
    const field = screen.getByLabelText("Type DELETE to confirm the reset");
    await waitFor(() => expect(field).toHaveFocus());
    const button = () => screen.getByRole("button", { name: "Delete history and turn off Lockdown" });
    await user.type(field, "delet");
    expect(button()).toBeDisabled();
    await user.type(field, "e ");
    expect(button()).toBeEnabled();
    await user.dblClick(button());
    expect(api.resetLockdown).toHaveBeenCalledTimes(1);
    expect(api.resetLockdown).toHaveBeenCalledWith("delete");
    expect(await screen.findByRole("alert")).toHaveTextContent("Couldn't reset. Try again.");
    expect(onDisabled).not.toHaveBeenCalled();
    await user.click(button());
    expect(await screen.findByRole("alert")).toHaveTextContent("Lockdown Mode is managed by your organization and can't be turned off here.");
    await user.click(button());
    await waitFor(() => expect(onDisabled).toHaveBeenCalledWith({ lockdown_mode: false }));
  });

  it("Escape in the reset view goes back to the password view; the backdrop cancels", async () => {
    const user = userEvent.setup();
    show(true);
    await user.click(screen.getByRole("button", { name: "I forgot my password" }));
    await user.type(screen.getByLabelText("Type DELETE to confirm the reset"), "DEL");
    await user.keyboard("{Escape}");
    expect(screen.getByRole("heading", { name: "Turn off Lockdown Mode?" })).toBeInTheDocument();
    expect(onCancel).not.toHaveBeenCalled();
    await user.click(screen.getByRole("button", { name: "I forgot my password" }));
    expect(screen.getByLabelText("Type DELETE to confirm the reset")).toHaveValue("");
    await user.click(document.querySelector("[data-slot='dialog-backdrop']")!);
    expect(onCancel).toHaveBeenCalledTimes(1);
  });
});

describe("ViewRecoveryCodeDialog and ChangeLockdownPasswordDialog", () => {
  it("asks once for a new code, treats an empty code as a wrong password, and shows nothing after reopening", async () => {
    const user = userEvent.setup();
    const onRegenerated = vi.fn();
    const answer = deferred<{ ok: boolean; recovery_code: string }>();
    api.viewRecoveryCode.mockResolvedValueOnce({ ok: true, recovery_code: "" }).mockReturnValueOnce(answer.promise);
    const dialog = (open: boolean) => <ViewRecoveryCodeDialog open={open} onCancel={vi.fn()} onRegenerated={onRegenerated} />;
    const { rerender } = render(dialog(true));
    const field = screen.getByLabelText("Transcript password");
    expect(field).toHaveAttribute("autocomplete", "current-password");
    await user.type(field, "pw{Enter}");
    expect(await screen.findByRole("alert")).toHaveTextContent("Incorrect password. Try again.");
    await user.type(screen.getByLabelText("Transcript password"), "x");
    expect(screen.queryByRole("alert")).toBeNull();
    fireEvent.keyDown(screen.getByLabelText("Transcript password"), { key: "Enter" });
    fireEvent.keyDown(screen.getByLabelText("Transcript password"), { key: "Enter" });
    fireEvent.click(screen.getByRole("button", { name: "Generating..." }));
    expect(api.viewRecoveryCode).toHaveBeenCalledTimes(2);
    expect(api.viewRecoveryCode).toHaveBeenLastCalledWith("pwx");
    await act(async () => answer.resolve({ ok: true, recovery_code: CODE }));
    expect(screen.getByRole("heading", { name: "Your new recovery code" })).toBeInTheDocument();
    expect(screen.getByTestId("recovery-code")).toHaveTextContent(CODE);
    expect(onRegenerated).toHaveBeenCalledTimes(1);

    rerender(dialog(false));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    rerender(dialog(true));
    expect(screen.getByRole("heading", { name: "View recovery code" })).toBeInTheDocument();
    expect(document.body.innerHTML).not.toContain(CODE);
    expect(screen.getByLabelText("Transcript password")).toHaveValue("");
  });

  it("changes the password with the engine's ok, reports it and hands over 800 ms later; a refusal shakes", async () => {
    const user = userEvent.setup();
    const onChanged = vi.fn();
    api.changeLockdownPassword.mockResolvedValueOnce({ ok: false }).mockResolvedValueOnce({ ok: true });
    render(<ChangeLockdownPasswordDialog open onCancel={vi.fn()} onChanged={onChanged} />);
    await user.type(screen.getByLabelText("Current password"), "old pw ");
    await user.type(screen.getByLabelText("New password"), "new password");
    await user.type(screen.getByLabelText("Confirm new password"), "new password{Enter}");
    expect(await screen.findByRole("alert")).toHaveTextContent("Incorrect password. Try again.");
    expect(screen.getByLabelText("Current password")).toHaveAttribute("aria-invalid", "true");
    vi.useFakeTimers();
    const button = screen.getByRole("button", { name: "Change password" });
    fireEvent.click(button, { detail: 1 });
    fireEvent.click(button, { detail: 2 });
    await act(async () => {
      await Promise.resolve();
      await Promise.resolve();
    });
    expect(api.changeLockdownPassword).toHaveBeenCalledTimes(2);
    expect(api.changeLockdownPassword).toHaveBeenLastCalledWith("old pw ", "new password");
    expect(screen.getByText("Password changed successfully.")).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(799));
    expect(onChanged).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(onChanged).toHaveBeenCalledTimes(1);
  });
});

describe("LockdownManageDialog and LockdownScopeReviewDialog", () => {
  const hub = { onIdleLockChange: vi.fn(), onChangePassword: vi.fn(), onViewRecovery: vi.fn(), onStartSaving: vi.fn(), onDisable: vi.fn(), onClose: vi.fn() };

  it.each([
    [true, false, ["Change password", "View recovery code", "Turn off Lockdown Mode"], ["Start saving transcripts"], false],
    [true, true, ["Change password", "View recovery code"], ["Start saving transcripts", "Turn off Lockdown Mode"], true],
    [false, false, ["Start saving transcripts", "Turn off Lockdown Mode"], ["Change password", "View recovery code"], false],
    [false, true, ["Start saving transcripts"], ["Change password", "Turn off Lockdown Mode"], true],
  ])("with a locked history %s and managed %s shows the right actions", (hasEnvelope, managed, present, absent, note) => {
    render(<LockdownManageDialog open hasEnvelope={hasEnvelope} managed={managed} idleLockSeconds={0} {...hub} />);
    for (const name of present) expect(screen.getByRole("button", { name })).toBeInTheDocument();
    for (const name of absent) expect(screen.queryByRole("button", { name })).toBeNull();
    expect(screen.queryByText("Your organization requires Lockdown Mode on this device.") !== null).toBe(note);
    expect(screen.getByRole("link", { name: "Download the HIPAA summary (PDF)" })).toBeInTheDocument();
    if (hasEnvelope) expect(screen.getByRole("button", { name: /Lock transcripts after idle/ })).toHaveTextContent("Never");
  });

  it("the review cannot be dismissed, and a failed acknowledgement keeps it open for another try", async () => {
    const user = userEvent.setup();
    const onContinue = vi.fn().mockRejectedValueOnce(new Error("offline")).mockResolvedValueOnce(undefined);
    const onTurnOff = vi.fn();
    render(<LockdownScopeReviewDialog open onContinue={onContinue} onTurnOff={onTurnOff} />);
    const dialog = screen.getByRole("alertdialog", { name: "Review Lockdown Mode" });
    await waitFor(() => expect(screen.getByRole("button", { name: "Continue" })).toHaveFocus());
    await user.keyboard("{Escape}");
    await user.click(document.querySelector("[data-slot='dialog-backdrop']")!);
    expect(dialog).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Continue" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "Continue" })).toBeEnabled());
    await user.click(screen.getByRole("button", { name: "Continue" }));
    expect(onContinue).toHaveBeenCalledTimes(2);
    expect(onTurnOff).not.toHaveBeenCalled();
  });
});

describe("TranscriptsUnlockScreen", () => {
  it.each([
    ["ok", { ok: true, lockout_remaining_seconds: 0 }, null, ""],
    ["refused", { ok: false, lockout_remaining_seconds: 0 }, "Incorrect password. Try again.", ""],
    ["refused with a lockout", { ok: false, lockout_remaining_seconds: 90 }, "Too many attempts. Try again in 1:30.", ""],
  ])("%s", async (_what, reply, text, left) => {
    const user = userEvent.setup();
    const onUnlocked = vi.fn();
    api.unlockTranscripts.mockResolvedValueOnce(reply);
    render(<TranscriptsUnlockScreen onUnlocked={onUnlocked} />);
    const field = screen.getByLabelText("Transcript password");
    expect(field).toHaveAttribute("type", "password");
    await user.type(field, "  my pw ");
    fireEvent.keyDown(field, { key: "Enter" });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(api.unlockTranscripts).toHaveBeenCalledTimes(1);
    expect(api.unlockTranscripts).toHaveBeenCalledWith({ password: "  my pw " });
    await waitFor(() => expect(field).toHaveValue(left));
    if (text === null) expect(onUnlocked).toHaveBeenCalledTimes(1);
    else {
      expect(await screen.findByText(text)).toBeInTheDocument();
      expect(onUnlocked).not.toHaveBeenCalled();
    }
  });

  it("counts a lockout down, sends nothing meanwhile, then gives the field back with the focus", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    render(<TranscriptsUnlockScreen initialLockoutSeconds={59.2} onUnlocked={vi.fn()} />);
    const field = screen.getByLabelText("Transcript password");
    expect(screen.getByRole("status")).toHaveTextContent("Too many attempts. Try again in 1:00.");
    expect(field).toBeDisabled();
    expect(screen.getByRole("button", { name: "Unlock" })).toBeDisabled();
    act(() => vi.advanceTimersByTime(1000));
    expect(screen.getByRole("status")).toHaveTextContent("Try again in 0:59.");
    act(() => vi.advanceTimersByTime(59_000));
    expect(screen.queryByRole("status")).toBeNull();
    expect(field).toBeEnabled();
    expect(field).toHaveFocus();
    await user.type(field, "pw");
    expect(screen.getByRole("button", { name: "Unlock" })).toBeEnabled();
    expect(api.unlockTranscripts).not.toHaveBeenCalled();
  });

  it("takes the recovery code trimmed, one way only, and keeps the text when the request fails", async () => {
    const user = userEvent.setup();
    api.unlockTranscripts.mockRejectedValueOnce(new TypeError("Failed to fetch")).mockResolvedValueOnce({ ok: false });
    render(<TranscriptsUnlockScreen onUnlocked={vi.fn()} />);
    await user.type(screen.getByLabelText("Transcript password"), "abc");
    await user.click(screen.getByRole("button", { name: "Use recovery code instead" }));
    expect(screen.queryByRole("button", { name: "Use recovery code instead" })).toBeNull();
    const field = screen.getByLabelText("Recovery code");
    expect(field).toHaveValue("");
    expect(field).toHaveFocus();
    expect(field).toHaveAttribute("autocomplete", "off");
    expect(field).toHaveAttribute("spellcheck", "false");
    expect(screen.getByRole("button", { name: "Unlock" })).toBeDisabled();
    await user.type(field, "   ");
    expect(screen.getByRole("button", { name: "Unlock" })).toBeDisabled();
    await user.type(field, ` ${CODE.toLowerCase()} {Enter}`);
    expect(api.unlockTranscripts).toHaveBeenCalledWith({ recovery_code: CODE.toLowerCase() });
    expect(await screen.findByRole("alert")).toHaveTextContent("Incorrect password. Try again.");
    expect(field).toHaveValue(`    ${CODE.toLowerCase()} `);
    expect(console.error).toHaveBeenCalledWith("[Lockdown] unlock request failed error_type=TypeError");
    await user.click(screen.getByRole("button", { name: "Unlock" }));
    await waitFor(() => expect(field).toHaveValue(""));
    expect(screen.getByRole("alert")).toHaveTextContent("Incorrect password. Try again.");
  });
});

describe("useFocusLater", () => {
  it("focuses its target a moment later, unless the person went into another field meanwhile", () => {
    vi.useFakeTimers();
    const button = document.createElement("button");
    const typing = document.createElement("input");
    const target = document.createElement("input");
    document.body.append(button, typing, target);
    try {
      const { result } = renderHook(() => useFocusLater());
      for (const [moved, expected] of [
        [null, target],
        [button, target],
        [typing, typing],
      ] as const) {
        button.focus();
        result.current(() => target);
        moved?.focus();
        act(() => vi.advanceTimersByTime(60));
        expect(document.activeElement).toBe(expected);
      }
    } finally {
      button.remove();
      typing.remove();
      target.remove();
      vi.useRealTimers();
    }
  });
});
