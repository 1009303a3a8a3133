// The About tab with the shell's test double answering the update commands
// and a fetch double as the engine: the manual check's states, lines and
// timings, the log export's outcomes, and the support flow to its mail link.
import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { clearMocks, mockCalls, mockIPC, mockWindows } from "@appshell/mocks";
import { __resetUpdaterForTests } from "../../../../updater";
import { FakeEngine } from "../../test-support/fake-engine";
import { AboutTab } from "./AboutTab";
import { buildSupportMailto, canSendSupportRequest, formatCheckedAgo } from "./about-model";

const OFFER = { id: 4, version: "1.4.3", body: null, available: true, channel: "maintenance", migration: null };

let engine: FakeEngine;
let commands: Record<string, (args: Record<string, unknown>) => unknown>;

beforeAll(async () => {
  // the log export loads these on first use
  await Promise.all([import("@appshell/dialog"), import("@appshell/fs")]);
});

beforeEach(() => {
  vi.useFakeTimers();
  // Testing Library waits on a zero timer, which it advances under fake
  // timers it recognises by this global.
  vi.stubGlobal("jest", { advanceTimersByTime: (ms: number) => vi.advanceTimersByTime(ms) });
  vi.setSystemTime(Date.parse("2026-03-01T12:00:00Z"));
  localStorage.clear();
  __resetUpdaterForTests();
  engine = new FakeEngine();
  engine.script("GET /api/version", { status: 200, body: { version: "1.4.2" } }, 5);
  engine.install();
  commands = {};
  mockWindows("main");
  mockIPC((cmd, args) => (commands[cmd] ? commands[cmd]!(args) : null));
});

afterEach(() => {
  clearMocks();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

function renderTab() {
  const props = { onOpenFeedback: vi.fn(), onShowUpdatePopup: vi.fn(), onUpToDate: vi.fn(), openUrl: vi.fn(async () => undefined) };
  const user = userEvent.setup({ advanceTimers: (ms) => vi.advanceTimersByTime(ms) });
  render(<AboutTab {...props} />);
  return { props, user };
}

const status = () => screen.getByTestId("update-status").textContent;
const transitions = (spy: ReturnType<typeof vi.spyOn>) =>
  spy.mock.calls.map((c: unknown[]) => String(c[0])).filter((l: string) => l.startsWith("[Update] state"));

describe("manual update check", { timeout: 30_000 }, () => {
  it("finds nothing: up to date just now, the open-source offer at 300 ms, idle at 2.5 s, and 1 min ago 90 s later", async () => {
    const log = vi.spyOn(console, "log");
    const { props, user } = renderTab();
    await act(async () => undefined);
    expect(screen.getByTestId("about-version")).toHaveTextContent("Version 1.4.2");
    expect(status()).toBe("");

    await user.click(screen.getByRole("button", { name: "Check for updates" }));
    await act(async () => undefined);
    expect(status()).toBe("Version 1 is up to date. Last checked just now.");
    expect(props.onUpToDate).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(300));
    expect(props.onUpToDate).toHaveBeenCalledTimes(1);
    await act(async () => vi.advanceTimersByTime(2200));
    expect(status()).toBe("Last checked just now.");
    await act(async () => vi.advanceTimersByTime(90_000));
    expect(status()).toBe("Last checked 1 min ago.");

    expect(transitions(log)).toEqual([
      "[Update] state event=transition from=first-load to=checking",
      "[Update] state event=transition from=checking to=up-to-date",
      "[Update] state event=transition from=up-to-date to=idle",
    ]);
    expect(mockCalls().map((c) => c.cmd)).toEqual(["sunset_update_check"]);
    expect(props.onShowUpdatePopup).not.toHaveBeenCalled();
  });

  it("finds an update: says so, opens the update popup 300 ms later as a manual one and releases the offer", async () => {
    commands.sunset_update_check = () => OFFER;
    const { props, user } = renderTab();
    await user.click(screen.getByRole("button", { name: "Check for updates" }));
    await act(async () => undefined);
    expect(status()).toBe("Update available. Opening…");
    expect(mockCalls().map((c) => c.cmd)).toEqual(["sunset_update_check", "sunset_update_close"]);
    expect(props.onShowUpdatePopup).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(300));
    expect(props.onShowUpdatePopup).toHaveBeenCalledWith({ version: "1.4.3", body: "", source: "manual" });
    expect(localStorage.getItem("talvenquirrel:lastShownUpdateVersion")).toBe("1.4.3");
    expect(status()).toBe("Last checked just now.");
  });

  it("fails: the error line in rose and Try again, logged by the error's type only", async () => {
    commands.sunset_update_check = () => {
      throw "update_unavailable";
    };
    const warn = vi.spyOn(console, "warn");
    const { user } = renderTab();
    await user.click(screen.getByRole("button", { name: "Check for updates" }));
    await act(async () => undefined);
    expect(status()).toBe("Couldn't check for updates. Try again.");
    expect(screen.getByRole("button", { name: "Try again" })).toBeEnabled();
    expect(warn).toHaveBeenCalledWith("[Update] manual check failed error_type=Error");
    await act(async () => vi.advanceTimersByTime(10_000));
    expect(status()).toBe("Couldn't check for updates. Try again.");
  });

  it("starts idle with the stored last-check time", async () => {
    localStorage.setItem("talvenquirrel:lastCheckedAt", String(Date.now() - 3 * 3600_000));
    renderTab();
    expect(status()).toBe("Last checked 3 hours ago.");
  });
});

describe("log export", { timeout: 30_000 }, () => {
  it.each([
    ["a saved bundle shows Exported for 1.5 s", "/tmp/logs.zip", "Exported", 1500],
    ["a dismissed save dialog goes straight back", null, "Export logs", 0],
  ])("%s", async (_name, path, shown, ms) => {
    commands["plugin:dialog|save"] = () => path;
    const { user } = renderTab();
    await user.click(screen.getByRole("button", { name: "Export logs" }));
    await act(async () => undefined);
    expect(await screen.findByRole("button", { name: shown })).toBeInTheDocument();
    await act(async () => vi.advanceTimersByTime(ms + 1));
    expect(screen.getByRole("button", { name: "Export logs" })).toBeInTheDocument();
  });

  it("shows Couldn't export for 3 s when the engine refuses", async () => {
    engine.script("POST /api/logs/export", { status: 500, body: { error_code: "export_failed" } });
    const { user } = renderTab();
    await user.click(screen.getByRole("button", { name: "Export logs" }));
    await act(async () => undefined);
    expect(screen.getByRole("button", { name: "Couldn't export" })).toBeInTheDocument();
    await act(async () => vi.advanceTimersByTime(2999));
    expect(screen.getByRole("button", { name: "Couldn't export" })).toBeInTheDocument();
    await act(async () => vi.advanceTimersByTime(1));
    expect(screen.getByRole("button", { name: "Export logs" })).toBeInTheDocument();
  });

  it("ignores presses while a bundle is being made", async () => {
    const release = engine.hold("POST /api/logs/export");
    const { user } = renderTab();
    await user.click(screen.getByRole("button", { name: "Export logs" }));
    await user.click(screen.getByRole("button", { name: "Preparing…" }));
    release();
    await act(async () => undefined);
    expect(engine.sent("POST /api/logs/export")).toHaveLength(1);
  });
});

describe("support flow", { timeout: 30_000 }, () => {
  it("collects the message, goes without logs and opens the mail client, then returns to About 2 s later", async () => {
    const { props, user } = renderTab();
    await act(async () => undefined);
    await user.click(screen.getByRole("button", { name: "Get help" }));
    const name = screen.getByRole("textbox", { name: "Your name" });
    expect(name).toHaveFocus();
    await user.type(name, "Ada{Enter}");
    expect(screen.getByRole("textbox", { name: "Your email address" })).toHaveFocus();
    await user.keyboard("ada@example{Enter}");
    expect(screen.getByText("Check your email format.")).toBeInTheDocument();
    await user.type(screen.getByRole("textbox", { name: "Your email address" }), ".org");
    expect(screen.queryByText("Check your email format.")).toBeNull();
    await user.click(screen.getByRole("textbox", { name: "Support message" }));
    await user.keyboard("It crashes");
    const next = screen.getByRole("button", { name: "Next" });
    expect(next).toBeEnabled();
    await user.keyboard("{Control>}{Enter}{/Control}");

    await screen.findByRole("heading", { name: "Include your logs" });
    await user.click(screen.getByRole("button", { name: "Back" }));
    expect(screen.getByRole("textbox", { name: "Support message" })).toHaveValue("It crashes");
    await user.click(screen.getByRole("button", { name: "Next" }));
    await user.click(screen.getByRole("button", { name: "Send without logs" }));

    const open = screen.getByRole("button", { name: "Open email" });
    expect(open).toHaveFocus();
    expect(within(screen.getByTestId("support-flow")).getByText("Your message is ready to go.")).toBeInTheDocument();
    await user.click(open);
    expect(props.openUrl).toHaveBeenCalledWith(
      buildSupportMailto({ name: "Ada", email: "ada@example.org", message: "It crashes" }, "1.4.2", false),
    );
    await act(async () => vi.advanceTimersByTime(2000));
    expect(screen.getByRole("button", { name: "Get help" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Get help" }));
    expect(screen.getByRole("textbox", { name: "Your name" })).toHaveValue("");
  });

  it("goes on to the last step with logs once they were exported", async () => {
    commands["plugin:dialog|save"] = () => "/tmp/logs.zip";
    const { user } = renderTab();
    await user.click(screen.getByRole("button", { name: "Get help" }));
    await user.type(screen.getByRole("textbox", { name: "Your name" }), "Ada");
    await user.type(screen.getByRole("textbox", { name: "Your email address" }), "a@b.co");
    await user.type(screen.getByRole("textbox", { name: "Support message" }), "0123456789");
    await user.click(screen.getByRole("button", { name: "Next" }));
    await user.click(screen.getByRole("button", { name: "Export logs" }));
    await act(async () => undefined);
    expect(screen.getByRole("button", { name: "Exported" })).toBeInTheDocument();
    await act(async () => vi.advanceTimersByTime(800));
    expect(screen.getByText("Attach the log file you exported to the email before sending.")).toBeInTheDocument();
  });
});

describe("rules", { timeout: 30_000 }, () => {
  it("formats the time since the last check in whole units", () => {
    expect(
      [59_999, 60_000, 59 * 60_000 + 59_999, 3600_000, 2 * 3600_000, 86_400_000, 3 * 86_400_000].map(formatCheckedAgo),
    ).toEqual(["just now", "1 min ago", "59 min ago", "1 hour ago", "2 hours ago", "1 day ago", "3 days ago"]);
  });

  it.each([
    [{ name: "Ada", email: "a@b.c", message: "0123456789" }, true],
    [{ name: "Ada", email: "a@b.c", message: "  012345678  " }, false],
    [{ name: "Ada", email: "a@b", message: "0123456789" }, false],
    [{ name: "Ada", email: "a b@c.d", message: "0123456789" }, false],
    [{ name: "   ", email: "a@b.c", message: "0123456789" }, false],
  ])("a support request %j can be sent: %s", (request, expected) => {
    expect(canSendSupportRequest(request)).toBe(expected);
  });

  it("builds the support mail with the details below the message, encoded", () => {
    const link = buildSupportMailto({ name: "Ada L", email: "a@b.co", message: "Hi & bye\nline 2" }, null, true);
    const url = new URL(link);
    expect(url.protocol).toBe("mailto:");
    expect(url.searchParams.get("subject")).toBe("Talvenquirrel support");
    expect(decodeURIComponent(link.split("&body=")[1]!)).toBe(
      "Hi & bye\nline 2\n\n---\nName: Ada L\nEmail: a@b.co\nVersion: unknown\nLogs: yes (talvenquirrel-logs.zip)",
    );
    expect(link).toContain("subject=Talvenquirrel%20support&body=Hi%20%26%20bye%0Aline%202");
  });
});
