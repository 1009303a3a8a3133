import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useEventSocket } from "./use-event-socket";
import { FakeWebSocket } from "./test-support/fake-web-socket";
import { captureConsole } from "./test-support/console-lines";

beforeEach(() => {
  FakeWebSocket.reset();
  vi.stubGlobal("WebSocket", FakeWebSocket);
  captureConsole();
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("useEventSocket", () => {
  it("holds one live connection per view, even when mounted twice in strict mode, and re-renders on state changes", async () => {
    const { result, rerender, unmount } = renderHook(() => useEventSocket(), { reactStrictMode: true });
    await act(async () => {});
    expect(FakeWebSocket.live()).toHaveLength(1);
    expect(result.current).toMatchObject({ connected: false, everConnected: false, reconnectAttempt: 0, lastDisconnectAt: null });

    const { send, subscribe } = result.current;
    const listener = vi.fn();
    act(() => void subscribe(listener, ["model.loaded"]));
    act(() => FakeWebSocket.live()[0]!.open());
    expect(result.current).toMatchObject({ connected: true, everConnected: true });
    expect(result.current.send({ type: "profile.override.clear" })).toBe(true);
    act(() => FakeWebSocket.live()[0]!.receive('{"type":"model.loaded"}'));
    expect(listener).toHaveBeenCalledWith({ type: "model.loaded" });

    rerender();
    expect(result.current.send).toBe(send);
    expect(result.current.subscribe).toBe(subscribe);

    const socket = FakeWebSocket.live()[0]!;
    unmount();
    await act(async () => {});
    expect(socket.readyState).toBe(FakeWebSocket.CLOSED);
    expect(FakeWebSocket.live()).toHaveLength(0);
  });

  it("gives each view a connection of its own", async () => {
    renderHook(() => useEventSocket());
    renderHook(() => useEventSocket());
    await act(async () => {});
    expect(FakeWebSocket.live()).toHaveLength(2);
  });

  it("publishes an outage to the view", async () => {
    vi.useFakeTimers({ now: 1_000_000 });
    try {
      const { result } = renderHook(() => useEventSocket());
      act(() => FakeWebSocket.last().open());
      act(() => FakeWebSocket.last().drop());
      expect(result.current).toMatchObject({ connected: false, everConnected: true, reconnectAttempt: 1, lastDisconnectAt: 1_000_000 });
      await act(async () => void vi.advanceTimersByTime(1000));
      act(() => FakeWebSocket.last().open());
      expect(result.current).toMatchObject({ connected: true, reconnectAttempt: 0, lastDisconnectAt: null });
    } finally {
      vi.useRealTimers();
    }
  });
});
