// The settings window's page root in jsdom: the consent gate, what fills the
// window, the root's socket messages, the agreement overlays, the Lockdown
// review and the missing speech model. The engine is a fetch double, the
// socket a double the test opens, the shell the appshell test double.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MotionGlobalConfig } from "motion/react";
import { clearMocks, emitMock, mockCalls, mockWindows } from "@appshell/mocks";
import { FakeWebSocket } from "../../foundation/socket/test-support/fake-web-socket";
import { __resetUpdaterForTests } from "../../updater";
import { EulaConsentGate } from "./EulaConsentGate";
import { resetPageOnceForTests } from "./root/page-once";
import { FakeEngine } from "./test-support/fake-engine";
import { switchProbeTab } from "./test-support/switch-probe";
import { DeleteUnusedModelsDialog } from "./tabs/home/DeleteModelDialogs";
import { BUILT_IN_TABS, SettingsTabsContext, type TabRenderer } from "./tabs/registry";

const WAIT = { timeout: 10_000 };
let engine: FakeEngine;
let lines: string[];

beforeEach(() => {
  MotionGlobalConfig.skipAnimations = true;
  resetPageOnceForTests();
  FakeWebSocket.reset();
  vi.stubGlobal("WebSocket", FakeWebSocket);
  engine = new FakeEngine();
  engine.install();
  lines = [];
  for (const level of ["log", "warn", "error"] as const) {
    vi.spyOn(console, level).mockImplementation((...args: unknown[]) => void lines.push(String(args[0])));
  }
  mockWindows("main", "recording-control");
});
afterEach(() => {
  clearMocks();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  localStorage.clear();
});

/** Opens the window's socket as the engine accepts it. */
async function socketUp() {
  await waitFor(() => expect(FakeWebSocket.live().length).toBeGreaterThan(0), WAIT);
  act(() => FakeWebSocket.last().open());
}
const push = (message: unknown) => act(() => FakeWebSocket.last().receive(JSON.stringify(message)));
const sidebar = () => screen.findByRole("navigation", { name: "Settings" }, WAIT);
const curtain = () => screen.queryByTestId("loading-curtain");

describe("consent gate", () => {
  it("shows the curtain while the status cannot be read and asks again every 500 ms", async () => {
    engine.script("GET /api/eula/status", "network", 2);
    render(<EulaConsentGate />);
    expect(screen.getByText("Loading...")).toBeInTheDocument();
    await sidebar();
    expect(engine.sent("GET /api/eula/status")).toHaveLength(3);
    expect(lines.filter((l) => l.startsWith("[EULA] status"))).toEqual([
      "[EULA] status load failed error_type=TypeError",
      "[EULA] status load failed error_type=TypeError",
      "[EULA] status loaded state=ready",
    ]);
  });

  it("holds everything back on first run until the agreement is accepted, then shows the settings", async () => {
    engine.eula = { ...engine.eula, state: "first_run", needs_first_run: true, bundled_version: "2.0", bundled_sha256: "f00d" };
    render(<EulaConsentGate />);
    expect(await screen.findByTestId("eula-consent-gate", undefined, WAIT)).toBeInTheDocument();
    expect(screen.queryByRole("navigation")).toBeNull();
    expect(engine.sent("GET /api/config")).toHaveLength(0);
    await userEvent.click(screen.getByRole("button", { name: "I agree" }));
    await sidebar();
    expect(engine.sent("POST /api/eula/accept").map((r) => r.body)).toEqual([{ eula_version: "2.0", eula_sha256: "f00d" }]);
  });

  it("gives the window back to the agreement when the engine blocks a recording for it", async () => {
    render(<EulaConsentGate />);
    await sidebar();
    await socketUp();
    engine.eula = { ...engine.eula, state: "substantive_update_required", needs_amendment: true };
    push({ type: "recording.blocked", reason: "eula_acceptance_required" });
    expect(await screen.findByTestId("eula-substantive-update", undefined, WAIT)).toBeInTheDocument();
    expect(screen.queryByRole("navigation")).toBeNull();
  });
});

describe("a fresh root for another agreement", () => {
  it.each([
    ["the same version and digest keep the root", {}, false],
    ["a new version mounts a fresh root", { bundled_version: "1.1" }, true],
    ["a new digest mounts a fresh root", { bundled_sha256: "def" }, true],
  ])("%s", async (_name, change, fresh) => {
    render(<EulaConsentGate />);
    await sidebar();
    await socketUp();
    await userEvent.click(screen.getByRole("button", { name: "Audio" }));
    const reads = engine.sent("GET /api/config").length;

    // the engine hands the window a status that is still "ready"
    engine.eula = { ...engine.eula, ...change };
    push({ type: "recording.blocked", reason: "eula_acceptance_required" });
    await waitFor(() => expect(engine.sent("GET /api/eula/status").length).toBeGreaterThan(1), WAIT);
    await act(async () => new Promise((r) => setTimeout(r, 50)));
    await sidebar();
    // a fresh root reads the settings again and opens on Home
    await waitFor(() => expect(engine.sent("GET /api/config")).toHaveLength(fresh ? reads + 1 : reads), WAIT);
    expect(screen.getByRole("button", { name: fresh ? "Home" : "Audio" })).toHaveAttribute("aria-current", "page");
  });
});

describe("what fills the window", () => {
  it("waits for the engine: 'Loading...', then 'Loading settings...' once the socket is up, then the settings", async () => {
    // the status came, then the engine stopped answering the settings
    engine.script("GET /api/config", "network");
    const release = engine.hold("GET /api/config");
    render(<EulaConsentGate />);
    await waitFor(() => expect(lines).toContain("[App] config load failed error_type=TypeError"), WAIT);
    expect(curtain()).toHaveTextContent("Loading...");

    await socketUp();
    expect(await screen.findByText("Loading settings...")).toBeInTheDocument();
    release();
    await sidebar();
    expect(engine.sent("GET /api/config")).toHaveLength(2);
  });

  it("shows set-up while it is not finished; skipping saves it and opens the settings", async () => {
    engine.config = { ...engine.config, setup_completed: false };
    render(<EulaConsentGate />);
    await userEvent.click(await screen.findByRole("button", { name: "Continue" }, WAIT));
    await userEvent.click(await screen.findByRole("button", { name: "Skip & finish" }, WAIT));
    await sidebar();
    // (the language step's own save may still be on its way: the order of
    // the two writes of different keys does not matter)
    expect(engine.sent("PUT /api/config").map((r) => r.body)).toContainEqual({ setup_completed: true });
  });

  it("dims the layout and shows the 'Loading...' pill while the socket is down", async () => {
    render(<EulaConsentGate />);
    await sidebar();
    const layout = document.querySelector<HTMLElement>("[data-slot=main-layout]")!;
    expect(layout.style.filter).toBe("saturate(0.3) brightness(0.95)");
    expect(screen.getByText("Loading...")).toBeInTheDocument();
    await socketUp();
    await waitFor(() => expect(layout.style.filter).toBe("none"), WAIT);
    // (the pill leaves through its exit animation, a frame or more later)
    await waitFor(() => expect(screen.queryByText("Loading...")).toBeNull(), WAIT);
  });

  it("reports a failed save in the status line with the engine's reason, and keeps the change", async () => {
    render(
      <SettingsTabsContext.Provider value={{ ...BUILT_IN_TABS, home: switchProbeTab("show_recording_control") }}>
        <EulaConsentGate />
      </SettingsTabsContext.Provider>,
    );
    const toggle = await screen.findByRole("switch", { name: "show_recording_control" }, WAIT);
    engine.script("PUT /api/config", { status: 400, body: { error_code: "endpoint_https_required" } });
    engine.script("PUT /api/config", { status: 500, body: {} });
    await userEvent.click(toggle);
    expect(await screen.findByText("Remote endpoints require HTTPS. Update the endpoint to continue.", undefined, WAIT)).toBeInTheDocument();
    expect(toggle).toHaveAttribute("aria-checked", "true");
    await userEvent.click(toggle);
    expect(await screen.findByText("Could not save settings. Check the values and try again.", undefined, WAIT)).toBeInTheDocument();
    expect(engine.sent("PUT /api/config").map((r) => r.body)).toEqual([{ show_recording_control: true }, { show_recording_control: false }]);
  });
});

describe("agreement overlays", () => {
  it("shows an amendment once per page, closes it on 'eula-accepted' and reads the status again", async () => {
    engine.eula = { ...engine.eula, needs_amendment: true, state: "ready", pinned_version: "0.9", bundled_version: "1.1" };
    const { unmount } = render(<EulaConsentGate />);
    expect(await screen.findByTestId("eula-overlay", undefined, WAIT)).toBeInTheDocument();
    expect(lines).toContain("[EULA] amendment inline trigger eula_version=1.1 pinned_version=0.9");
    const reads = engine.sent("GET /api/eula/status").length;

    engine.eula = { ...engine.eula, needs_amendment: false };
    act(() => emitMock("eula-accepted"));
    await waitFor(() => expect(screen.queryByTestId("eula-overlay")).toBeNull(), WAIT);
    await waitFor(() => expect(engine.sent("GET /api/eula/status")).toHaveLength(reads + 1), WAIT);
    expect(lines).toContain("[EULA] accepted event received action=refetch_status");

    // a remount of the root in the same page does not show it again
    unmount();
    engine.eula = { ...engine.eula, needs_amendment: true };
    render(<EulaConsentGate />);
    await sidebar();
    expect(screen.queryByTestId("eula-overlay")).toBeNull();
  });

  it("asks for re-acknowledgement with what changed", async () => {
    engine.eula = { ...engine.eula, needs_reacknowledgement: true, summary: ["Logs stay local."] };
    render(<EulaConsentGate />);
    const overlay = await screen.findByTestId("eula-overlay", undefined, WAIT);
    expect(overlay).toHaveTextContent("We've updated our terms");
    expect(overlay).toHaveTextContent("Logs stay local.");
  });
});

describe("Lockdown scope review", () => {
  it.each([
    ["on, acknowledged an older scope", { enabled: true, acknowledged_version: "2" }, true],
    ["on, never acknowledged", { enabled: true, acknowledged_version: null }, false],
    ["on, current scope", { enabled: true, acknowledged_version: "3" }, false],
    ["off, older scope", { enabled: false, acknowledged_version: "2" }, false],
  ])("%s: open is %s", async (_name, lockdown, open) => {
    engine.lockdown = { ...engine.lockdown, ...lockdown };
    render(<EulaConsentGate />);
    await sidebar();
    await waitFor(() => expect(engine.sent("GET /api/lockdown/status").length).toBeGreaterThan(0), WAIT);
    await act(async () => new Promise((r) => setTimeout(r, 20)));
    expect(screen.queryByRole("alertdialog", { name: "Review Lockdown Mode" }) !== null).toBe(open);
  });

  it("Continue acknowledges the current scope; a refused acknowledgement leaves it open", async () => {
    engine.lockdown = { ...engine.lockdown, enabled: true, acknowledged_version: "2" };
    render(<EulaConsentGate />);
    const dialog = await screen.findByRole("alertdialog", { name: "Review Lockdown Mode" }, WAIT);
    engine.script("POST /api/lockdown/acknowledge", { status: 500, body: {} });
    await userEvent.click(screen.getByRole("button", { name: "Continue" }));
    await waitFor(() => expect(engine.sent("POST /api/lockdown/acknowledge")).toHaveLength(1), WAIT);
    expect(dialog).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Continue" }));
    await waitFor(() => expect(screen.queryByRole("alertdialog", { name: "Review Lockdown Mode" })).toBeNull(), WAIT);
    expect(engine.sent("POST /api/lockdown/acknowledge").map((r) => r.body)).toEqual([{ ack_version: "3" }, { ack_version: "3" }]);
  });
});

describe("Lockdown status and the automatic update check", () => {
  it("one failed status read at start does not keep the check off: read again on connect, checked at the next focus", async () => {
    __resetUpdaterForTests();
    const checks = () => mockCalls().filter((c) => c.cmd === "sunset_update_check");
    engine.script("GET /api/lockdown/status", "network", 2); // the mount read and the first check's read
    render(<EulaConsentGate />);
    await sidebar();
    await waitFor(() => expect(engine.sent("GET /api/lockdown/status")).toHaveLength(2), WAIT);
    await act(async () => new Promise((r) => setTimeout(r, 20)));
    expect(checks()).toHaveLength(0);

    await socketUp();
    await waitFor(() => expect(engine.sent("GET /api/lockdown/status")).toHaveLength(3), WAIT);
    act(() => emitMock("appshell://focus", null, "main"));
    await waitFor(() => expect(checks()).toHaveLength(1), WAIT);
  });
});

describe("missing speech model", () => {
  it("is surfaced by the start probe and by 'model.missing' only once set-up is done; cancel closes it even when refused", async () => {
    engine.stt = {
      ...engine.stt,
      artifacts: [{ id: "nemo-parakeet-tdt-0.6b-v3", downloaded: false, size_bytes: 1 }],
      configured_artifact_id: "nemo-parakeet-tdt-0.6b-v3",
    };
    render(<EulaConsentGate />);
    const dialog = await screen.findByRole("dialog", { name: "Downloading the speech model" }, WAIT);
    expect(dialog).toHaveTextContent("We'll continue automatically when it's ready.");
    expect(lines).toContain("[App] configured STT model missing on disk artifact=nemo-parakeet-tdt-0.6b-v3; surfacing download");

    engine.script("POST /api/download/cancel", "network");
    await userEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "Downloading the speech model" })).toBeNull(), WAIT);
    expect(lines).toContain("[Download] cancel error error_type=TypeError");

    await socketUp();
    push({ type: "model.missing", model_name: "qwen3-asr-0.6b-int8" });
    expect(await screen.findByRole("dialog", { name: "Downloading the speech model" }, WAIT)).toBeInTheDocument();
  });

  it("takes an inventory that is null as a failed probe", async () => {
    engine.script("GET /api/stt/status", { status: 200, body: null }, 2);
    render(<EulaConsentGate />);
    await sidebar();
    await waitFor(() => expect(lines).toContain("[App] stt status probe failed error_type=SyntaxError"), WAIT);
    expect(screen.queryByRole("dialog", { name: "Downloading the speech model" })).toBeNull();
  });

  it("is not surfaced before set-up is finished", async () => {
    engine.config = { ...engine.config, setup_completed: false };
    render(<EulaConsentGate />);
    await screen.findByRole("heading", { name: "Welcome to Talvenquirrel" }, WAIT);
    await socketUp();
    push({ type: "model.missing", model_name: "qwen3-asr-0.6b-int8" });
    expect(screen.queryByRole("dialog", { name: "Downloading the speech model" })).toBeNull();
    expect(engine.sent("GET /api/stt/status")).toHaveLength(0);
  });
});

describe("a view that fails", () => {
  // React's error #31: an object where a text was expected, as a malformed
  // engine reply would put one.
  const objectAsText = { name: "parakeet" } as unknown as string;

  it("takes only its tab down: the sidebar and the other tabs keep working, and the tab can be tried again", async () => {
    let broken = true;
    const tabs = { ...BUILT_IN_TABS, home: () => <p>{broken ? objectAsText : "Home again"}</p> };
    render(
      <SettingsTabsContext.Provider value={tabs}>
        <EulaConsentGate />
      </SettingsTabsContext.Provider>,
    );
    expect(await screen.findByText("This tab could not be shown.", undefined, WAIT)).toBeInTheDocument();
    expect(lines).toContain("[App] view failed area=tab:home error_type=Error");

    await userEvent.click(screen.getByRole("button", { name: "Audio" }));
    expect(await screen.findByText("Audio While Recording", undefined, WAIT)).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Home" }));
    expect(await screen.findByText("This tab could not be shown.", undefined, WAIT)).toBeInTheDocument();
    broken = false;
    await userEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(await screen.findByText("Home again", undefined, WAIT)).toBeInTheDocument();
  });

  it("takes only its dialog down: the notice closes it and the window behind works again", async () => {
    const dismissed: string[] = [];
    const tabs: typeof BUILT_IN_TABS = {
      ...BUILT_IN_TABS,
      home: () => (
        <DeleteUnusedModelsDialog open busy={false} unusedBytes={5} names={[objectAsText]} onKeep={() => dismissed.push("keep")} onDelete={() => undefined} />
      ),
    };
    render(
      <SettingsTabsContext.Provider value={tabs}>
        <EulaConsentGate />
      </SettingsTabsContext.Provider>,
    );
    const notice = await screen.findByText("This dialog could not be shown.", undefined, WAIT);
    expect(lines).toContain("[App] view failed area=dialog:delete-unused-models-dialog error_type=Error");
    expect(screen.getByRole("navigation", { name: "Settings" }).closest("[inert]")).not.toBeNull();
    await userEvent.click(within(notice.parentElement!).getByRole("button", { name: "Close" }));
    await waitFor(() => expect(screen.queryByText("This dialog could not be shown.")).toBeNull(), WAIT);
    expect(dismissed).toEqual(["keep"]);
    await waitFor(() => expect(screen.getByRole("navigation", { name: "Settings" }).closest("[inert]")).toBeNull(), WAIT);
    await userEvent.click(screen.getByRole("button", { name: "Audio" }));
    expect(await screen.findByText("Audio While Recording", undefined, WAIT)).toBeInTheDocument();
  });
});

describe("start", () => {
  it("opens the Enhancement tab when a speed recheck is pending, and mirrors the engine's settings to the other windows", async () => {
    engine.script("GET /api/enhancement/benchmark/verdict", { status: 200, body: { recheck_pending: true } });
    engine.config = { ...engine.config, theme: "dark", show_recording_indicator: true, show_recording_control: true };
    render(<EulaConsentGate />);
    await sidebar();
    await waitFor(() => expect(screen.getByRole("button", { name: "Enhancement" })).toHaveAttribute("aria-current", "page"), WAIT);
    await waitFor(() => expect(localStorage.getItem("tq-recording-control-visible")).toBe("true"), WAIT);
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    expect(localStorage.getItem("tq-theme")).toBe("dark");
    await waitFor(
      () =>
        expect(mockCalls().filter((c) => c.cmd === "plugin:event|emit").map((c) => c.args.event)).toEqual(
          expect.arrayContaining(["theme-changed", "recording-control-visibility-changed"]),
        ),
      WAIT,
    );
  });
});

describe("Lockdown set-up asked for by another tab", () => {
  it("opens the wizard on Home once; a later Home tab has its dialogs closed", async () => {
    const user = userEvent.setup();
    const askingTab: TabRenderer = (ctx) => (
      <button type="button" onClick={ctx.requestLockdownSetup}>
        Start saving transcripts
      </button>
    );
    render(
      <SettingsTabsContext.Provider value={{ ...BUILT_IN_TABS, transcripts: askingTab }}>
        <EulaConsentGate />
      </SettingsTabsContext.Provider>,
    );
    await sidebar();
    await user.click(screen.getByRole("button", { name: "Transcripts" }));
    await user.click(await screen.findByRole("button", { name: "Start saving transcripts" }));
    const wizard = await screen.findByRole("dialog", { name: "Before you turn on Lockdown Mode" }, WAIT);
    await user.click(within(wizard).getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull(), WAIT);

    await user.click(screen.getByRole("button", { name: "Audio" }));
    await user.click(screen.getByRole("button", { name: "Home" }));
    await screen.findByRole("switch", { name: "Lockdown Mode" }, WAIT);
    await act(async () => new Promise((r) => setTimeout(r, 100)));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
