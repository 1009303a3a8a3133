import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clearMocks, emitMock, mockCalls, mockIPC, mockWindowState, mockWindows } from "@appshell/mocks";
import { listen } from "@appshell/event";
import { showPopup } from "./show-popup";
import { __resetPopupPageStateForTests, popupPageState } from "./page-state";

const LABELS = ["popup-update", "popup-eula", "popup-review", "popup-error"];

/** The framework traffic of the attempt, in order: listens, emits and window operations. */
function traffic(): string[] {
  return mockCalls()
    .filter((c) => c.cmd.startsWith("plugin:event|") || c.cmd === "plugin:window|show" || c.cmd === "plugin:window|hide")
    .map((c) => {
      if (c.cmd === "plugin:event|listen") return `listen ${c.args.event}`;
      if (c.cmd === "plugin:event|unlisten") return `unlisten ${c.args.event}`;
      if (c.cmd === "plugin:event|emit") return `emit ${c.args.event} ${JSON.stringify(c.args.payload)}`;
      return `${c.cmd.slice("plugin:window|".length)} ${c.args.label}`;
    });
}

/** Answers "<label>:show" with "<label>:ready" after `ms`, as a popup whose frame paints then. */
async function answerReadyAfter(label: string, ms: number) {
  await listen(`${label}:show`, () => {
    setTimeout(() => emitMock(`${label}:ready`), ms);
  });
  mockCalls().length = 0;
}

let logs: string[];

beforeEach(() => {
  vi.useFakeTimers();
  __resetPopupPageStateForTests();
  mockWindows("main", ...LABELS);
  mockIPC(() => undefined);
  logs = [];
  for (const level of ["log", "warn"] as const) {
    vi.spyOn(console, level).mockImplementation((line: string) => void logs.push(`${level} ${line}`));
  }
});

afterEach(() => {
  clearMocks();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("showPopup", () => {
  it("shows the window when the popup's ready comes (at 200 ms), not before", async () => {
    await answerReadyAfter("popup-review", 200);
    let settled = false;
    const shown = showPopup("popup-review").then((result) => ((settled = true), result));

    await vi.advanceTimersByTimeAsync(199);
    expect(mockWindowState("popup-review")!.visible).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await shown).toBe(true);
    expect(settled).toBe(true);
    expect(mockWindowState("popup-review")!.visible).toBe(true);
    expect(logs).toEqual([
      "log [Popup] show waiting label=popup-review",
      "log [Popup] show resolved label=popup-review wait_ms=200",
    ]);
    expect(traffic()).toEqual([
      "listen popup-review:ready",
      "emit popup-review:show null",
      "unlisten popup-review:ready",
      "show popup-review",
    ]);
  });

  it("shows a popup that never answers at 1,500 ms, with the time-out warning", async () => {
    const shown = showPopup("popup-error");
    await vi.advanceTimersByTimeAsync(1499);
    expect(mockWindowState("popup-error")!.visible).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await shown;
    expect(mockWindowState("popup-error")!.visible).toBe(true);
    expect(logs).toContain("warn [Popup] ready timeout label=popup-error wait_ms=1500");
  });

  it("does not show a popup that is no longer wanted when its ready comes, nor one unwanted from the start", async () => {
    await answerReadyAfter("popup-update", 200);
    let wanted = true;
    const shown = showPopup("popup-update", { version: "1.7.0", body: "", source: "automatic" }, () => wanted);
    await vi.advanceTimersByTimeAsync(100);
    wanted = false;
    await vi.advanceTimersByTimeAsync(100);
    expect(await shown).toBe(false);
    expect(mockWindowState("popup-update")!.visible).toBe(false);
    expect(traffic()).not.toContain("show popup-update");

    mockCalls().length = 0;
    expect(await showPopup("popup-update", { version: "1.7.0", body: "", source: "automatic" }, () => false)).toBe(false);
    expect(traffic()).toEqual([]);
  });

  it("hands each popup its data in its own way", async () => {
    for (const label of LABELS) await answerReadyAfter(label, 10);
    const update = { version: "1.7.0", body: "Notes", source: "manual" as const };
    const error = { code: "disk_full", title: "Disk full", message: "Free some space.", retryAction: "" };
    const runs: Array<[string, unknown]> = [
      ["popup-update", update],
      ["popup-eula", { mode: "first-run" }],
      ["popup-review", { initialStep: "feedback" }],
      ["popup-error", error],
    ];
    const seen: Record<string, string[]> = {};
    for (const [label, payload] of runs) {
      mockCalls().length = 0;
      const shown = showPopup(label as "popup-update", payload as never);
      await vi.advanceTimersByTimeAsync(10);
      await shown;
      seen[label] = traffic();
    }
    expect(seen).toEqual({
      // The update popup gets its payload with the show request.
      "popup-update": [
        "listen popup-update:ready",
        `emit popup-update:show ${JSON.stringify(update)}`,
        "unlisten popup-update:ready",
        "show popup-update",
      ],
      "popup-eula": [
        "listen popup-eula:ready",
        'emit eula-data {"mode":"first-run"}',
        "emit popup-eula:show null",
        "unlisten popup-eula:ready",
        "show popup-eula",
      ],
      "popup-review": [
        "listen popup-review:ready",
        'emit popup-review:init {"initialStep":"feedback"}',
        "emit popup-review:show null",
        "unlisten popup-review:ready",
        "show popup-review",
      ],
      // The error's data goes out only after the wait, and is kept for a later fetch.
      "popup-error": [
        "listen popup-error:ready",
        "emit popup-error:show null",
        `emit popup-error:data ${JSON.stringify(error)}`,
        "unlisten popup-error:ready",
        "show popup-error",
      ],
    });
    expect(popupPageState.lastErrorPayload).toEqual(error);
  });

  it("waits for each showing's own ready when attempts overlap", async () => {
    const review = showPopup("popup-review");
    const error = showPopup("popup-error");
    await vi.advanceTimersByTimeAsync(300);
    emitMock("popup-error:ready");
    await error;
    expect(mockWindowState("popup-error")!.visible).toBe(true);
    expect(mockWindowState("popup-review")!.visible).toBe(false);
    await vi.advanceTimersByTimeAsync(1200);
    await review;
    expect(mockWindowState("popup-review")!.visible).toBe(true);
  });

  it("never fails towards its caller: a missing window, a failing emit or a failing show", async () => {
    mockWindows("main", "popup-review", "popup-error");
    const missing = showPopup("popup-update", { version: "1", body: "", source: "automatic" });
    await vi.advanceTimersByTimeAsync(1500);
    await expect(missing).resolves.toBe(false);

    mockIPC((cmd) => {
      if (cmd === "plugin:window|show") throw "window is gone";
      return undefined;
    });
    const failingShow = showPopup("popup-review");
    await vi.advanceTimersByTimeAsync(1500);
    await expect(failingShow).resolves.toBe(false);

    // The double answers events itself; a failing emit is made at the page's end of the bridge.
    const internals = window.__APPSHELL_INTERNALS__!;
    const post = internals.postMessage.bind(internals);
    internals.postMessage = (m) =>
      m.includes('"plugin:event|emit"') && m.includes("popup-error:show")
        ? Promise.resolve(JSON.stringify({ ok: false, error: "no bus" }))
        : post(m);
    mockCalls().length = 0;
    await expect(showPopup("popup-error")).resolves.toBe(false);
    // The listener did not outlive the failed attempt.
    expect(traffic()).toEqual(["listen popup-error:ready", "unlisten popup-error:ready"]);
    expect(mockWindowState("popup-error")!.visible).toBe(false);
  });
});
