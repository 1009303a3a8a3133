// A page for the browser tests: one view holding the event socket through
// useEventSocket (in strict mode, as the real pages render), recording every
// published state and every delivered message on window.__socketProbe.
import { StrictMode, useEffect } from "react";
import { createRoot } from "react-dom/client";
import { useEventSocket } from "../use-event-socket";
import type { EventSocketState, SendMessage, SocketMessage } from "../event-socket-client";

export interface SocketProbe {
  states: EventSocketState[];
  messages: SocketMessage[];
  send: SendMessage;
}

declare global {
  interface Window {
    __socketProbe: SocketProbe;
  }
}

/** The types the browser tests send and expect (and a few they expect dropped by validation). */
const PROBE_TYPES = [
  "agent.sessions",
  "agent.question.snapshot",
  "agent.response_queue.snapshot",
  "agent.completion",
  "dictation.state",
  "download.progress",
  "download.complete",
  "model.loaded",
  "lockdown.changed",
  "probe.done",
];

const probe: SocketProbe = { states: [], messages: [], send: () => false };
window.__socketProbe = probe;

function Probe() {
  const socket = useEventSocket();
  const { subscribe, send, connected, everConnected, reconnectAttempt, lastDisconnectAt } = socket;
  useEffect(() => subscribe((message) => void probe.messages.push(message), PROBE_TYPES), [subscribe]);
  useEffect(() => {
    probe.send = send;
    probe.states.push({ connected, everConnected, reconnectAttempt, lastDisconnectAt });
  }, [send, connected, everConnected, reconnectAttempt, lastDisconnectAt]);
  return <output>{connected ? "connected" : "disconnected"}</output>;
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Probe />
  </StrictMode>,
);
