import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clearMocks, mockCalls, mockIPC, mockWindows } from "@appshell/mocks";
import {
  UPDATE_CHECK_BASE_DELAY_MS as DAY,
  __resetUpdaterForTests,
  getLastUpdateCheckAt,
  getUpdateCandidate,
  isUpdateAllowed,
  openUpdate,
  readUpdateSchedule,
  runAutomaticUpdateCheck,
  runManualUpdateCheck,
  type UpdateDownloadEvent,
} from "./updater";
import { openSourceDownloadUrl } from "./open-source-download";

const SCHEDULE_KEY = "talvenquirrel:updateSchedule:v1";
const NOW = Date.parse("2026-03-01T12:00:00Z");
const OFFER = { id: 7, version: "1.7.0", body: "Fixes.", available: true, channel: "maintenance", migration: null };

type Answer = (cmd: string, args: Record<string, unknown>) => unknown;
let answer: Answer;

function updateCalls() {
  return mockCalls().filter((c) => c.cmd.startsWith("sunset_update_"));
}

function storedSchedule() {
  return JSON.parse(localStorage.getItem(SCHEDULE_KEY) ?? "null");
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(NOW);
  localStorage.clear();
  __resetUpdaterForTests();
  answer = (cmd) => (cmd === "sunset_update_check" ? OFFER : null);
  mockWindows("main");
  mockIPC((cmd, args) => answer(cmd, args));
});

afterEach(() => {
  clearMocks();
  vi.useRealTimers();
});

describe("isUpdateAllowed", () => {
  const cutoff = "2027-01-01T00:00:00Z";
  const at = Date.parse(cutoff);
  it.each([
    ["the built-in policy, any time", [0], true],
    ["the built-in policy far ahead", [Date.parse("2099-01-01T00:00:00Z")], true],
    ["customer mode with a cutoff", [NOW, cutoff, "customer"], false],
    ["an unknown mode", [NOW, null, "enterprise"], false],
    ["finite, before the cutoff", [at - 1, cutoff, "finite"], true],
    ["finite, at the cutoff instant", [at, cutoff, "finite"], false],
    ["finite, the 30th of February", [NOW, "2027-02-30T00:00:00Z", "finite"], false],
    ["finite, hour 24", [NOW, "2027-01-01T24:00:00Z", "finite"], false],
    ["finite, fractional seconds", [NOW, "2027-01-01T00:00:00.000Z", "finite"], false],
    ["finite, an offset instead of Z", [NOW, "2027-01-01T00:00:00+00:00", "finite"], false],
    ["finite, no cutoff", [NOW, null, "finite"], false],
  ] as const)("%s", (_name, args, allowed) => {
    expect(isUpdateAllowed(...(args as unknown as [number, string | null, string]))).toBe(allowed);
  });
});

describe("automatic checks and their schedule", () => {
  it.each([
    ["a delay below a day", { attemptedAt: NOW, delay: DAY - 1, failures: 0 }],
    ["a delay above a week", { attemptedAt: NOW, delay: 7 * DAY + 1, failures: 0 }],
    ["four failures", { attemptedAt: NOW, delay: DAY, failures: 4 }],
    ["a negative attempt time", { attemptedAt: -1, delay: DAY, failures: 0 }],
    ["not JSON", "{attemptedAt"],
  ])("ignores a stored schedule with %s: the check is due at once", async (_name, stored) => {
    localStorage.setItem(SCHEDULE_KEY, typeof stored === "string" ? stored : JSON.stringify(stored));
    const handle = await runAutomaticUpdateCheck();
    expect(handle?.version).toBe("1.7.0");
    expect(updateCalls().map((c) => c.cmd)).toEqual(["sunset_update_check"]);
  });

  it("backs off 48 h, 96 h, 7 days, 7 days over failures and restarts at 24 h after a success that found nothing", async () => {
    answer = () => {
      throw "update_unavailable";
    };
    const seen: Array<[number, number]> = [];
    let t = NOW;
    for (let i = 0; i < 4; i++) {
      expect(await runAutomaticUpdateCheck()).toBeNull();
      const s = storedSchedule();
      expect(s.attemptedAt).toBe(t);
      seen.push([s.delay / DAY, s.failures]);
      // Not due a millisecond early; due at the delay.
      vi.setSystemTime(t + s.delay - 1);
      expect(await runAutomaticUpdateCheck()).toBeNull();
      t += s.delay;
      vi.setSystemTime(t);
    }
    expect(seen).toEqual([
      [2, 1],
      [4, 2],
      [7, 3],
      [7, 3],
    ]);
    expect(updateCalls()).toHaveLength(4);
    expect(getLastUpdateCheckAt()).toBeNull();

    answer = () => null;
    expect(await runAutomaticUpdateCheck()).toBeNull();
    expect(storedSchedule()).toEqual({ attemptedAt: t, delay: DAY, failures: 0 });
    expect(getLastUpdateCheckAt()).toBe(t);
  });

  it("writes the schedule before asking, so a check that never answers still defers the next one", async () => {
    localStorage.setItem(SCHEDULE_KEY, JSON.stringify({ attemptedAt: NOW - 3 * DAY, delay: 2 * DAY, failures: 1 }));
    answer = () => new Promise(() => {});
    void runAutomaticUpdateCheck();
    await vi.waitFor(() => expect(updateCalls()).toHaveLength(1));
    expect(storedSchedule()).toEqual({ attemptedAt: NOW, delay: DAY, failures: 1 });

    // Another window (a fresh module state) reads that record: not due for a day.
    __resetUpdaterForTests();
    expect(await runAutomaticUpdateCheck()).toBeNull();
    expect(updateCalls()).toHaveLength(1);
  });

  it("runs one check at a time: a manual check during an automatic one is refused without asking the shell", async () => {
    let release!: (v: unknown) => void;
    answer = () => new Promise((r) => (release = r));
    const automatic = runAutomaticUpdateCheck();
    await vi.waitFor(() => expect(updateCalls()).toHaveLength(1));

    await expect(runManualUpdateCheck()).rejects.toThrow("update_unavailable");
    expect(await runAutomaticUpdateCheck()).toBeNull();
    expect(updateCalls()).toHaveLength(1);

    release(OFFER);
    expect((await automatic)?.id).toBe(7);
    // Free again; a manual check ignores the 24-hour wait.
    answer = () => null;
    expect(await runManualUpdateCheck()).toBeNull();
    expect(updateCalls()).toHaveLength(2);
  });

  it("treats a clock set back behind the last attempt as not due and moves the attempt to now", async () => {
    localStorage.setItem(SCHEDULE_KEY, JSON.stringify({ attemptedAt: NOW + 5 * DAY, delay: DAY, failures: 2 }));
    expect(await runAutomaticUpdateCheck()).toBeNull();
    expect(updateCalls()).toHaveLength(0);
    expect(readUpdateSchedule()).toEqual({ attemptedAt: NOW, delay: DAY, failures: 2 });
    expect(storedSchedule()).toEqual({ attemptedAt: NOW, delay: DAY, failures: 2 });
  });

  it("reads the stored schedule once per window", async () => {
    answer = () => null;
    expect(await runAutomaticUpdateCheck()).toBeNull();
    // Another window writes a schedule that says "just attempted"; this window keeps its own copy.
    localStorage.setItem(SCHEDULE_KEY, JSON.stringify({ attemptedAt: NOW + DAY, delay: DAY, failures: 0 }));
    vi.setSystemTime(NOW + DAY);
    await runAutomaticUpdateCheck();
    expect(updateCalls()).toHaveLength(2);
  });

  it("a failed manual check throws and lengthens the automatic back-off", async () => {
    answer = () => {
      throw "update_unavailable";
    };
    await expect(runManualUpdateCheck()).rejects.toThrow("update_unavailable");
    expect(storedSchedule()).toEqual({ attemptedAt: NOW, delay: 2 * DAY, failures: 1 });
  });
});

describe("offers and their handles", () => {
  it("asks for a candidate by version, never without one, and never sends a channel", async () => {
    expect(await getUpdateCandidate("automatic", "")).toBeNull();
    expect(await getUpdateCandidate("manual")).toBeNull();
    expect(updateCalls()).toHaveLength(0);

    answer = (cmd) => (cmd === "sunset_update_candidate" ? { ...OFFER, id: 9 } : null);
    const handle = await getUpdateCandidate("manual", "1.7.0");
    expect(handle?.id).toBe(9);
    await getUpdateCandidate("automatic", "1.7.0");
    expect(updateCalls().map((c) => c.args)).toEqual([
      { manual: true, version: "1.7.0" },
      { manual: false, version: "1.7.0" },
    ]);
    // The schedule and the last-checked time are a check's, not a look-up's.
    expect(localStorage.getItem(SCHEDULE_KEY)).toBeNull();
    expect(getLastUpdateCheckAt()).toBeNull();
  });

  it("closes, downloads and installs by the offer's id, and passes only well-formed channel messages on", async () => {
    const internals = window.__APPSHELL_INTERNALS__!;
    answer = (cmd, args) => {
      if (cmd === "sunset_update_check") return OFFER;
      if (cmd === "sunset_update_close") throw "update_unavailable";
      if (cmd === "sunset_update_download") {
        const callback = Number(String(args.onEvent).split(":")[1]);
        const frames: unknown[] = [
          { event: "Started", data: { contentLength: null } },
          { event: "Progress", data: { chunkLength: "12" } },
          { event: "Surprise" },
          { event: "Progress", data: { chunkLength: 40 } },
          { event: "Finished" },
        ];
        frames.forEach((message, index) => internals.deliver(JSON.stringify({ callback, payload: { index, message } })));
      }
      return null;
    };
    const handle = (await openUpdate(false))!;
    const events: UpdateDownloadEvent[] = [];
    await handle.download((e) => events.push(e));
    await handle.install();
    await expect(handle.close()).resolves.toBeUndefined();

    expect(events).toEqual([
      { event: "Started", data: { contentLength: null } },
      { event: "Progress", data: { chunkLength: 40 } },
      { event: "Finished" },
    ]);
    const calls = updateCalls();
    expect(calls.map((c) => [c.cmd, c.args.id])).toEqual([
      ["sunset_update_check", undefined],
      ["sunset_update_download", 7],
      ["sunset_update_install", 7],
      ["sunset_update_close", 7],
    ]);
    expect(calls[1]!.args.onEvent).toMatch(/^__CHANNEL__:\d+$/);
  });

  it("turns a malformed reply into a refusal and passes a command's own refusal on", async () => {
    answer = () => ({ version: "1.7.0" });
    await expect(openUpdate(false)).rejects.toThrow("update_unavailable");
    answer = () => {
      throw "update_unavailable";
    };
    await expect(openUpdate(true, "1.7.0")).rejects.toBe("update_unavailable");
  });
});

describe("openSourceDownloadUrl", () => {
  it("tags the download page with four parameters in a fixed order, form-encoded", () => {
    expect(openSourceDownloadUrl("update check & more")).toBe(
      "https://talvenquirrel.invalid/download?utm_source=talvenquirrel_app&utm_medium=in_app&utm_campaign=open_source_transition&utm_content=update+check+%26+more",
    );
  });
});
