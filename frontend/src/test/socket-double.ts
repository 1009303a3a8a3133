// The window's socket as a view is handed it (send and subscribe), for tests
// in jsdom: it records what is sent while open, refuses sends while closed,
// and delivers what the test pushes to every subscriber.
import { act } from "@testing-library/react";
import { vi } from "vitest";
import type { SocketListener, SocketMessage } from "../foundation/socket";

export function socketDouble(open = true) {
  const listeners = new Set<SocketListener>();
  const socket = {
    open,
    sent: [] as SocketMessage[],
    send: vi.fn((m: SocketMessage) => {
      if (!socket.open) return false;
      socket.sent.push(m);
      return true;
    }),
    subscribe: (l: SocketListener) => {
      listeners.add(l);
      return () => void listeners.delete(l);
    },
    push(m: SocketMessage) {
      act(() => listeners.forEach((l) => l(m)));
    },
  };
  return socket;
}
