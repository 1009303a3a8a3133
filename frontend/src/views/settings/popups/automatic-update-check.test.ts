import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { renderHook } from "@testing-library/react";
import { clearMocks, mockIPC, mockWindowState, mockWindows } from "@appshell/mocks";
import type { UpdateHandle } from "../../../updater";
import { __resetPopupPageStateForTests } from "./page-state";
import { POPUP_READY_TIMEOUT_MS, showPopup } from "./show-popup";
import {
  AUTOMATIC_UPDATE_CHECK_INTERVAL_MS as HOUR,
  startAutomaticUpdateCheck,
  useAutomaticUpdateCheck,
  type AutomaticUpdateCheckServices,
} from "./automatic-update-check";

function offer(version: string, available = true): UpdateHandle & { close: ReturnType<typeof vi.fn> } {
  return {
    id: 1,
    version,
    body: null,
    available,
    channel: "maintenance",
    migration: null,
    close: vi.fn(async () => {}),
    download: vi.fn(),
    install: vi.fn(),
  };
}

function fakeServices() {
  let focus: ((focused: boolean) => void) | undefined;
  let lastShown: string | null = null;
  const order: string[] = [];
  const services = {
    isUpdateAllowed: vi.fn(() => true),
    runAutomaticUpdateCheck: vi.fn(async (): Promise<UpdateHandle | null> => null),
    getLastShownUpdateVersion: () => lastShown,
    setLastShownUpdateVersion: vi.fn((v: string) => {
      order.push(`remember ${v}`);
      lastShown = v;
    }),
    showPopup: vi.fn(async (label: string, payload?: unknown): Promise<boolean> => {
      order.push(`show ${label} ${JSON.stringify(payload)}`);
      return true;
    }),
    onFocusChanged: vi.fn(async (handler: (focused: boolean) => void) => {
      focus = handler;
      return () => (focus = undefined);
    }),
  };
  return {
    services: services as unknown as AutomaticUpdateCheckServices,
    fns: services,
    order,
    focus: (v: boolean) => focus?.(v),
    hasFocusListener: () => focus !== undefined,
    setLastShown: (v: string) => (lastShown = v),
  };
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("automatic update check", () => {
  it("checks at once, every hour and when the window gains the focus", async () => {
    const f = fakeServices();
    const stop = startAutomaticUpdateCheck(f.services);
    await vi.advanceTimersByTimeAsync(0);
    expect(f.fns.runAutomaticUpdateCheck).toHaveBeenCalledTimes(1);

    await vi.advanceTimersByTimeAsync(HOUR);
    expect(f.fns.runAutomaticUpdateCheck).toHaveBeenCalledTimes(2);
    f.focus(false);
    f.focus(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(f.fns.runAutomaticUpdateCheck).toHaveBeenCalledTimes(3);

    stop();
    expect(f.hasFocusListener()).toBe(false);
    await vi.advanceTimersByTimeAsync(3 * HOUR);
    expect(f.fns.runAutomaticUpdateCheck).toHaveBeenCalledTimes(3);
  });

  it("shows a new version once, remembers it after the popup, and always closes the offer", async () => {
    const f = fakeServices();
    const first = offer("1.7.0");
    f.fns.runAutomaticUpdateCheck.mockResolvedValueOnce(first);
    const stop = startAutomaticUpdateCheck(f.services);
    await vi.advanceTimersByTimeAsync(0);
    expect(f.order).toEqual(['show popup-update {"version":"1.7.0","body":"","source":"automatic"}', "remember 1.7.0"]);
    expect(first.close).toHaveBeenCalledTimes(1);

    // The same version again: closed without a popup. An offer that is not available: the same.
    for (const again of [offer("1.7.0"), offer("1.8.0", false)]) {
      f.fns.runAutomaticUpdateCheck.mockResolvedValueOnce(again);
      f.focus(true);
      await vi.advanceTimersByTimeAsync(0);
      expect(again.close).toHaveBeenCalledTimes(1);
    }
    expect(f.fns.showPopup).toHaveBeenCalledTimes(1);
    stop();
  });

  it("skips a trigger while a check runs, and after tear-down shows nothing but still closes the offer", async () => {
    const f = fakeServices();
    let answer!: (h: UpdateHandle | null) => void;
    f.fns.runAutomaticUpdateCheck.mockImplementation(() => new Promise((r) => (answer = r)));
    const stop = startAutomaticUpdateCheck(f.services);
    await vi.advanceTimersByTimeAsync(0);
    f.focus(true);
    await vi.advanceTimersByTimeAsync(HOUR);
    expect(f.fns.runAutomaticUpdateCheck).toHaveBeenCalledTimes(1);

    stop();
    const late = offer("1.7.0");
    answer(late);
    await vi.advanceTimersByTimeAsync(0);
    expect(f.fns.showPopup).not.toHaveBeenCalled();
    expect(f.fns.setLastShownUpdateVersion).not.toHaveBeenCalled();
    expect(late.close).toHaveBeenCalledTimes(1);
  });

  it("asks nothing when the policy refuses, and shows nothing when it refuses after the check", async () => {
    const f = fakeServices();
    f.fns.isUpdateAllowed.mockReturnValue(false);
    const stop = startAutomaticUpdateCheck(f.services);
    await vi.advanceTimersByTimeAsync(0);
    expect(f.fns.runAutomaticUpdateCheck).not.toHaveBeenCalled();

    const o = offer("1.7.0");
    f.fns.isUpdateAllowed.mockReturnValueOnce(true).mockReturnValueOnce(false);
    f.fns.runAutomaticUpdateCheck.mockResolvedValueOnce(o);
    f.focus(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(f.fns.showPopup).not.toHaveBeenCalled();
    expect(o.close).toHaveBeenCalledTimes(1);
    stop();
  });

  it("holds each check back until Lockdown Mode is known to be off, asking again at every trigger", async () => {
    const f = fakeServices();
    const confirm = vi.fn(async () => false); // the status read failed
    const stop = startAutomaticUpdateCheck(f.services, confirm);
    await vi.advanceTimersByTimeAsync(0);
    expect(confirm).toHaveBeenCalledTimes(1);
    expect(f.fns.runAutomaticUpdateCheck).not.toHaveBeenCalled();

    confirm.mockResolvedValue(true); // read again at the next trigger: known and off
    f.focus(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(f.fns.runAutomaticUpdateCheck).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(HOUR);
    expect(confirm).toHaveBeenCalledTimes(3);
    expect(f.fns.runAutomaticUpdateCheck).toHaveBeenCalledTimes(2);
    stop();
  });

  it("passes the activation as the popup's still-wanted check", async () => {
    const f = fakeServices();
    let wanted: (() => boolean) | undefined;
    f.fns.showPopup.mockImplementation(async (_l: string, _p?: unknown, stillWanted?: () => boolean) => {
      wanted = stillWanted;
      return true;
    });
    f.fns.runAutomaticUpdateCheck.mockResolvedValueOnce(offer("1.7.0"));
    const stop = startAutomaticUpdateCheck(f.services);
    await vi.advanceTimersByTimeAsync(0);
    expect(wanted?.()).toBe(true);
    stop();
    expect(wanted?.()).toBe(false);
  });

  it("remembers a version only when its popup reached the screen: one held back by a tear-down is offered again", async () => {
    // The real showPopup against the framework's double: the update popup never answers ready.
    __resetPopupPageStateForTests();
    mockWindows("main", "popup-update");
    mockIPC(() => undefined);
    vi.spyOn(console, "log").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
    try {
      const f = fakeServices();
      const services = { ...f.services, showPopup };
      f.fns.runAutomaticUpdateCheck.mockResolvedValueOnce(offer("1.7.0"));
      const stop = startAutomaticUpdateCheck(services);
      await vi.advanceTimersByTimeAsync(POPUP_READY_TIMEOUT_MS - 500);
      stop(); // e.g. Lockdown Mode turned on while the popup was being readied
      await vi.advanceTimersByTimeAsync(POPUP_READY_TIMEOUT_MS);
      expect(mockWindowState("popup-update")!.visible).toBe(false);
      expect(f.fns.setLastShownUpdateVersion).not.toHaveBeenCalled();

      // The next activation offers it again, shows it and only then remembers it.
      f.fns.runAutomaticUpdateCheck.mockResolvedValueOnce(offer("1.7.0"));
      const again = startAutomaticUpdateCheck(services);
      await vi.advanceTimersByTimeAsync(POPUP_READY_TIMEOUT_MS);
      expect(mockWindowState("popup-update")!.visible).toBe(true);
      expect(f.fns.setLastShownUpdateVersion).toHaveBeenCalledWith("1.7.0");
      again();
    } finally {
      clearMocks();
      vi.restoreAllMocks();
    }
  });

  it.each([
    ["agreement not ready", { eulaReady: false, setupCompleted: true, lockdownOff: true }, 0],
    ["set-up not completed", { eulaReady: true, setupCompleted: false, lockdownOff: true }, 0],
    ["Lockdown Mode on or unknown", { eulaReady: true, setupCompleted: true, lockdownOff: false }, 0],
    ["all three hold", { eulaReady: true, setupCompleted: true, lockdownOff: true }, 1],
  ])("is active only while the gate holds: %s", async (_name, gate, checks) => {
    const f = fakeServices();
    const { rerender, unmount } = renderHook((g) => useAutomaticUpdateCheck(g, f.services), { initialProps: gate });
    await vi.advanceTimersByTimeAsync(0);
    expect(f.fns.runAutomaticUpdateCheck).toHaveBeenCalledTimes(checks);

    // Re-armed with a check of its own when the gate opens.
    rerender({ eulaReady: true, setupCompleted: true, lockdownOff: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(f.fns.runAutomaticUpdateCheck).toHaveBeenCalledTimes(1);
    rerender({ eulaReady: true, setupCompleted: true, lockdownOff: false });
    await vi.advanceTimersByTimeAsync(2 * HOUR);
    expect(f.fns.runAutomaticUpdateCheck).toHaveBeenCalledTimes(1);
    unmount();
  });
});
