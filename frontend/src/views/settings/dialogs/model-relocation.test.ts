import { describe, expect, it } from "vitest";
import { createHttpFailure } from "../../../foundation/api";
import {
  INITIAL_RELOCATION,
  blockedText,
  canCancel,
  formatGigabytes,
  isAlreadyMoving,
  movingProgress,
  relocationReducer,
  type RelocationEvent,
  type RelocationState,
} from "./model-relocation";

const GB = 1024 ** 3;
const run = (...events: RelocationEvent[]): RelocationState => events.reduce(relocationReducer, INITIAL_RELOCATION);

describe("model relocation", () => {
  it.each([
    [{ outcome: "ok", total_bytes: 3.5 * GB, free_bytes: 40 * GB }, { phase: "confirm", checkTotal: 3.5 * GB, checkFree: 40 * GB }],
    [{ outcome: "reuse", total_bytes: 1, free_bytes: 1 }, { phase: "reuse" }],
    [{ outcome: "blocked", total_bytes: 1, free_bytes: 0, reason: "no_room" }, { phase: "blocked", reason: "no_room" }],
    [{ outcome: "elsewhere" }, { phase: "blocked", reason: null }],
    [null, { phase: "blocked", reason: null }],
  ])("a check answered %j leads to %j", (check, expected) => {
    expect(run({ type: "check" }, { type: "checked", check: check as never })).toMatchObject(expected);
  });

  it("follows the move's progress, falling back to the check's size while the engine reports none", () => {
    const confirmed = run({ type: "checked", check: { outcome: "ok", total_bytes: 4 * GB, free_bytes: 9 * GB } });
    let s = relocationReducer(confirmed, { type: "move" });
    expect(movingProgress(s)).toEqual({ percent: 0, moved: "0.0 GB", total: "4.0 GB", label: "0.0 GB of 4.0 GB moved, 0 percent" });
    s = relocationReducer(s, { type: "progress", downloaded: 1 * GB, total: 0 });
    expect(movingProgress(s)?.percent).toBe(25);
    s = relocationReducer(s, { type: "progress", downloaded: 3 * GB, total: 2 * GB });
    expect([movingProgress(s)?.percent, s.finishing, canCancel(s)]).toEqual([100, true, false]);
    expect(relocationReducer(s, { type: "complete" }).phase).toBe("success");

    // Neither the check nor the engine knows the size: the bar sweeps.
    const unknown = run({ type: "checked", check: { outcome: "reuse", total_bytes: 0, free_bytes: 0 } }, { type: "move" });
    expect(movingProgress(relocationReducer(unknown, { type: "progress", downloaded: 5, total: 0 }))).toBeNull();
  });

  it("sends one cancel, ends in an error with the engine's text, and starts over on Try again", () => {
    let s = run({ type: "checked", check: { outcome: "ok", total_bytes: GB, free_bytes: GB } }, { type: "move" });
    expect(canCancel(s)).toBe(true);
    s = relocationReducer(s, { type: "cancel" });
    expect(canCancel(s)).toBe(false);
    s = relocationReducer(s, { type: "failed", message: "The disk was removed." });
    expect([s.phase, s.errorText]).toEqual(["error", "The disk was removed."]);
    s = relocationReducer(s, { type: "try-again" });
    expect(s).toMatchObject({ phase: "checking", errorText: null, moved: 0, progressTotal: 0, cancelRequested: false, finishing: false });
    expect(run({ type: "check-failed" }).errorText).toBe("Something went wrong while checking the folder.");
    expect(run({ type: "move" }, { type: "start-failed" }).errorText).toBe("Something went wrong while moving the files.");
  });

  it("writes sizes in gigabytes with one decimal", () => {
    expect([0, -1, Number.NaN, 0.05 * GB, 3.5 * GB, 1024 * GB].map(formatGigabytes)).toEqual([
      "0.0 GB",
      "0.0 GB",
      "0.0 GB",
      "0.1 GB",
      "3.5 GB",
      "1024.0 GB",
    ]);
  });

  it("says why a folder is blocked", () => {
    expect(blockedText("no_room")).toBe("That drive doesn't have enough free space. Pick a folder with more room.");
    expect(blockedText("unwritable")).toBe("Talvenquirrel can't save to that folder. Pick another one.");
    expect(blockedText(null)).toBe("That folder already holds other model files. Choose an empty folder instead.");
  });

  it.each([
    [createHttpFailure(409, '{"error_code":"relocation_in_progress"}'), true],
    [createHttpFailure(409, "busy"), true],
    [createHttpFailure(409, '{"error_code":"operation_busy"}'), false],
    [createHttpFailure(409, '{"error_code":"dictation_active"}'), false],
    [createHttpFailure(500, "block 4096 at 409"), false],
    [new TypeError("Failed to fetch"), false],
  ])("treats %s as a move already running: %s", (err, moving) => {
    expect(isAlreadyMoving(err)).toBe(moving);
  });
});
