import { afterEach, describe, expect, it } from "vitest";
import { emit, emitTo, listen, once, type Event } from ".";
import { clearMocks, emitMock, mockWindows } from "../mocks";
import { getCurrentWindow, Window } from "../window";

afterEach(() => clearMocks());

describe("events", () => {
  it("matches listeners: global ones hear everything, window ones hear their window and global emits", async () => {
    mockWindows("main", "popup-update", "hud");
    const heard: string[] = [];
    await listen<string>("ping", (e) => heard.push(`global:${e.payload}`));
    await getCurrentWindow().listen<string>("ping", (e) => heard.push(`main:${e.payload}`));
    await new Window("popup-update").listen<string>("ping", (e) => heard.push(`popup:${e.payload}`));

    const cases: Array<[() => Promise<void>, string[]]> = [
      [() => emit("ping", "1"), ["global:1", "main:1", "popup:1"]],
      [() => emitTo("popup-update", "ping", "2"), ["global:2", "popup:2"]],
      [() => emitTo("hud", "ping", "3"), ["global:3"]],
      [() => emitTo({ kind: "Any" }, "ping", "4"), ["global:4", "main:4", "popup:4"]],
    ];
    for (const [act, expected] of cases) {
      heard.length = 0;
      await act();
      expect(heard).toEqual(expected);
    }
  });

  it("gives the event its name and listener id, stops after unlisten, and fires `once` one time", async () => {
    mockWindows("main");
    const events: Array<Event<unknown>> = [];
    const unlisten = await listen("lockdown.changed", (e) => events.push(e));
    let onceCount = 0;
    await once("lockdown.changed", () => onceCount++);

    await emit("lockdown.changed", { enabled: true });
    expect(events).toEqual([{ event: "lockdown.changed", id: expect.any(Number), payload: { enabled: true } }]);
    unlisten();
    unlisten();
    await emit("lockdown.changed", { enabled: false });
    emitMock("lockdown.changed", { enabled: false });
    expect(events).toHaveLength(1);
    expect(onceCount).toBe(1);
  });

  it("refuses event names outside the allowed characters", async () => {
    mockWindows("main");
    for (const bad of ["", "has space", "quote\"", "new\nline"]) {
      await expect(emit(bad)).rejects.toThrow(/invalid event name/);
      await expect(listen(bad, () => {})).rejects.toThrow(/invalid event name/);
    }
    await expect(emit("popup-update:show")).resolves.toBeUndefined();
  });

  it("carries events between pages that share the double", async () => {
    const name = `share-${Math.random()}`;
    const { installMockInternals } = await import("../mocks");
    installMockInternals({ current: "main", share: name });
    const got = new Promise<unknown>((resolve) => {
      void listen("eula-accepted", (e) => resolve(e.payload));
    });
    // Another page of the same browser context emitting globally.
    const other = new BroadcastChannel(name);
    other.postMessage({ event: "eula-accepted", target: { kind: "Any" }, payload: { from: "popup-eula" } });
    await expect(got).resolves.toEqual({ from: "popup-eula" });

    const sent = new Promise<unknown>((resolve) => (other.onmessage = (e) => resolve(e.data)));
    await emitTo("popup-error", "popup-error:data", { title: "x" });
    await expect(sent).resolves.toEqual({
      event: "popup-error:data",
      target: { kind: "AnyLabel", label: "popup-error" },
      payload: { title: "x" },
    });
    other.close();
  });
});
