// useEventSocket: one event-socket connection for the calling view's
// lifetime, its state read as a tiny external store.
import { useEffect, useMemo, useState, useSyncExternalStore } from "react";
import {
  EventSocketClient,
  type EventSocketState,
  type SendMessage,
  type SubscribeMessages,
} from "./event-socket-client";

export interface EventSocket extends EventSocketState {
  /** Sends when the connection is open at this moment; false (and nothing queued) otherwise. Stable. */
  send: SendMessage;
  /** Adds a listener that survives reconnections; returns its unsubscribe operation. Stable. */
  subscribe: SubscribeMessages;
}

/**
 * Opens a connection of its own when the view mounts (never shared between
 * views), reconnects after every close, and closes for good at unmount.
 */
export function useEventSocket(): EventSocket {
  const [client] = useState(() => new EventSocketClient());
  useEffect(() => {
    client.start();
    return () => client.dispose();
  }, [client]);
  const state = useSyncExternalStore(client.subscribeState, client.getSnapshot, client.getSnapshot);
  return useMemo(() => ({ ...state, send: client.send, subscribe: client.subscribe }), [state, client]);
}
