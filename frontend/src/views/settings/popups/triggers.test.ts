import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { renderHook } from "@testing-library/react";
import { clearMocks, emitMock, mockCalls, mockIPC, mockWindowState, mockWindows } from "@appshell/mocks";
import { EventSocketClient } from "../../../foundation/socket";
import { FakeWebSocket } from "../../../foundation/socket/test-support/fake-web-socket";
import { __resetPopupPageStateForTests, popupPageState } from "./page-state";
import {
  applyBackendDisconnectRule,
  backendDisconnectDue,
  handlePopupSocketMessage,
  openFeedback,
  showUpdatePopup,
  useErrorPopupFetchResponder,
  useUpdatePopupFetchResponder,
} from "./triggers";

let logs: string[];

function emitted(event: string): unknown[] {
  return mockCalls()
    .filter((c) => c.cmd === "plugin:event|emit" && c.args.event === event)
    .map((c) => c.args.payload);
}

beforeEach(() => {
  vi.useFakeTimers();
  __resetPopupPageStateForTests();
  FakeWebSocket.reset();
  mockWindows("main", "popup-update", "popup-eula", "popup-review", "popup-error");
  mockIPC(() => undefined);
  logs = [];
  for (const level of ["log", "warn", "error"] as const) {
    vi.spyOn(console, level).mockImplementation((line: string) => void logs.push(`${level} ${line}`));
  }
});

afterEach(() => {
  clearMocks();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

/** A socket client whose every attempt after the first connection fails at once, as with the engine killed. */
function clientWithRuleApplied() {
  let engineUp = true;
  const client = new EventSocketClient({
    createSocket: (url) => {
      const socket = new FakeWebSocket(url);
      queueMicrotask(() => (engineUp ? socket.open() : socket.fail()));
      return socket;
    },
  });
  client.subscribeState(() => applyBackendDisconnectRule(client.getSnapshot()));
  return {
    client,
    setEngine(up: boolean) {
      engineUp = up;
    },
  };
}

const disconnectShows = () => emitted("popup-error:show").length;

describe("backend-disconnect popup", () => {
  it("comes up at the fourth failed attempt, about 7 s after the drop, once per outage", async () => {
    const { client, setEngine } = clientWithRuleApplied();
    client.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(client.getSnapshot().connected).toBe(true);

    setEngine(false);
    FakeWebSocket.last().drop();
    // Closes at 0 s, 1 s, 3 s (attempts 1 to 3): each is either too early or too few.
    await vi.advanceTimersByTimeAsync(6900);
    expect(disconnectShows()).toBe(0);
    await vi.advanceTimersByTimeAsync(100);
    expect(disconnectShows()).toBe(1);
    expect(logs).toContain("warn [App] backend disconnect threshold reached attempt=4");

    // It waits for its ready, then hands over the notice.
    await vi.advanceTimersByTimeAsync(1500);
    expect(emitted("popup-error:data")).toEqual([
      {
        code: "backend_disconnect",
        title: "Talvenquirrel stopped responding",
        message: "Restart Talvenquirrel to recover. Antivirus software can sometimes interrupt it.",
        retryAction: "recheck_health",
        closeWhenEngineAnswers: true,
      },
    ]);
    expect(mockWindowState("popup-error")!.visible).toBe(true);

    // Further failures of the same outage: no second popup.
    await vi.advanceTimersByTimeAsync(60_000);
    expect(disconnectShows()).toBe(1);

    // Back, then lost again: a new outage may show it once more.
    setEngine(true);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(client.getSnapshot().connected).toBe(true);
    setEngine(false);
    FakeWebSocket.last().drop();
    await vi.advanceTimersByTimeAsync(7000);
    expect(disconnectShows()).toBe(2);
    client.dispose();
  });

  it.each<[string, { connected?: boolean; everConnected?: boolean; attempt: number; sinceDrop: number | null }, boolean]>([
    ["attempt 2, 5,001 ms after the drop", { attempt: 2, sinceDrop: 5001 }, true],
    ["attempt 2, exactly 5,000 ms after", { attempt: 2, sinceDrop: 5000 }, false],
    ["attempt 1, long after", { attempt: 1, sinceDrop: 60_000 }, false],
    ["attempt 6, too early", { attempt: 6, sinceDrop: 4000 }, false],
    ["no drop time", { attempt: 3, sinceDrop: null }, false],
    ["never connected", { everConnected: false, attempt: 3, sinceDrop: 9000 }, false],
    ["connected again", { connected: true, attempt: 3, sinceDrop: 9000 }, false],
  ])("is due: %s -> %s", (_name, { connected = false, everConnected = true, attempt, sinceDrop }, due) => {
    const now = 1_000_000;
    const state = { connected, everConnected, reconnectAttempt: attempt, lastDisconnectAt: sinceDrop === null ? null : now - sinceDrop };
    expect(backendDisconnectDue(state, now)).toBe(due);
    popupPageState.backendDisconnectShown = true; // once shown in this outage, never due again
    expect(backendDisconnectDue(state, now)).toBe(false);
  });

  it("never comes up in a window that was never connected", async () => {
    const { client, setEngine } = clientWithRuleApplied();
    setEngine(false);
    client.start();
    await vi.advanceTimersByTimeAsync(120_000);
    expect(client.getSnapshot().reconnectAttempt).toBeGreaterThan(4);
    expect(disconnectShows()).toBe(0);
    client.dispose();
  });
});

describe("review and error triggers", () => {
  it("opens the review popup without a step for the engine's prompt and on its feedback step from the About tab", async () => {
    expect(handlePopupSocketMessage({ type: "review.prompt" })).toBe(true);
    await vi.advanceTimersByTimeAsync(1500);
    void openFeedback();
    await vi.advanceTimersByTimeAsync(1500);
    expect(logs).toContain("log [Review] prompt triggered");
    expect(emitted("popup-review:init")).toEqual([{ initialStep: "feedback" }]);
    expect(emitted("popup-review:show")).toHaveLength(2);
    expect(handlePopupSocketMessage({ type: "dictation.state" })).toBe(false);
  });

  it("shows two error dialogs in a row through the same window, the second replacing the stored payload, and answers the popup's fetch", async () => {
    renderHook(() => useErrorPopupFetchResponder());
    await vi.advanceTimersByTimeAsync(0);

    emitMock("popup-error:fetch");
    expect(logs).toContain("warn [App] popup-error fetch received but no payload stored");

    handlePopupSocketMessage({ type: "error.dialog", code: "mic_lost", title: "Microphone lost", message: "Plug it in.", retry_action: "retry" });
    await vi.advanceTimersByTimeAsync(1500);
    // Members that are not text are passed on as empty text.
    handlePopupSocketMessage({ type: "error.dialog", code: "disk_full", title: "Disk full", message: 42 });
    await vi.advanceTimersByTimeAsync(1500);
    const second = { code: "disk_full", title: "Disk full", message: "", retryAction: "" };
    expect(popupPageState.lastErrorPayload).toEqual(second);
    expect(logs).toEqual(
      expect.arrayContaining(["warn [App] error dialog received code=mic_lost", "warn [App] error dialog received code=disk_full"]),
    );

    mockCalls().length = 0;
    emitMock("popup-error:fetch");
    await vi.advanceTimersByTimeAsync(0);
    expect(emitted("popup-error:data")).toEqual([second]);
    expect(logs).toContain("log [App] popup-error fetch responding code=disk_full");
  });
});

describe("update popup that starts listening late", () => {
  it("gets the show request again while the showing is under way or the popup is on screen, not afterwards", async () => {
    renderHook(() => useUpdatePopupFetchResponder());
    await vi.advanceTimersByTimeAsync(0);
    const offer = { version: "1.7.0", body: "", source: "automatic" as const };

    emitMock("popup-update:fetch");
    await vi.advanceTimersByTimeAsync(0);
    expect(emitted("popup-update:show")).toEqual([]);

    void showUpdatePopup(offer);
    await vi.advanceTimersByTimeAsync(100);
    emitMock("popup-update:fetch");
    await vi.advanceTimersByTimeAsync(0);
    expect(emitted("popup-update:show")).toEqual([offer, offer]);
    expect(logs).toContain("log [App] popup-update fetch responding version=1.7.0");

    await vi.advanceTimersByTimeAsync(1500);
    expect(mockWindowState("popup-update")!.visible).toBe(true);
    emitMock("popup-update:fetch");
    await vi.advanceTimersByTimeAsync(0);
    expect(emitted("popup-update:show")).toHaveLength(3);

    // Dismissed: a page loaded again later does not bring the offer back.
    mockWindowState("popup-update")!.visible = false;
    emitMock("popup-update:fetch");
    await vi.advanceTimersByTimeAsync(0);
    expect(emitted("popup-update:show")).toHaveLength(3);
  });
});
