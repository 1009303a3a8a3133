// A page for the browser tests: the settings window's popup orchestration on
// its own (its event socket, the review and error triggers, the
// backend-disconnect rule and the fetch responder), with log capture as in
// every window. The automatic update check stays off.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { startLogCapture } from "../../../../foundation/log-capture";
import { useEventSocket } from "../../../../foundation/socket";
import { usePopupOrchestration } from "../use-popup-orchestration";

startLogCapture();

function Orchestrator() {
  const socket = useEventSocket();
  usePopupOrchestration({ socket, eulaReady: false, setupCompleted: false, lockdownOff: false });
  return <output data-connected={socket.connected}>{socket.connected ? "connected" : "disconnected"}</output>;
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Orchestrator />
  </StrictMode>,
);
