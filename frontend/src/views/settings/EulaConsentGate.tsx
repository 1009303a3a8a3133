// The page root of the settings window: nothing of the window shows until
// the engine reports the licence agreement as accepted. Until then it shows
// the curtain (while the status cannot be read, retried every 500 ms) or the
// agreement itself.
import { useCallback, useEffect, useRef, useState } from "react";
import { eulaState, getEulaStatus, type EulaStatus } from "../../foundation/api";
import { errorTypeName } from "../../foundation/errors";
import { EulaPopup } from "../popup-eula/eula-popup-view";
import { eulaPayloadFromStatus } from "./eula-payload";
import { LoadingCurtain } from "./LoadingCurtain";
import { SettingsWindowRoot } from "./SettingsWindowRoot";
import { WINDOW_BACKGROUND } from "./window-background";

export const EULA_STATUS_RETRY_MS = 500;

export function EulaConsentGate() {
  const [status, setStatus] = useState<EulaStatus | null>(null);
  // Counts failed reads: each one arms the next attempt (a count, not a flag,
  // so that a read failing at once still arms a new timer).
  const [failedReads, setFailedReads] = useState(0);
  const live = useRef(true);

  const read = useCallback(async () => {
    try {
      const next = await getEulaStatus();
      if (!live.current) return;
      console.log(`[EULA] status loaded state=${typeof next.state === "string" ? next.state : ""}`);
      setStatus(next);
    } catch (err) {
      if (!live.current) return;
      console.error(`[EULA] status load failed error_type=${errorTypeName(err)}`);
      setStatus(null);
      setFailedReads((n) => n + 1);
    }
  }, []);

  useEffect(() => {
    live.current = true;
    void read();
    return () => {
      live.current = false;
    };
  }, [read]);

  useEffect(() => {
    if (failedReads === 0) return;
    const timer = setTimeout(() => void read(), EULA_STATUS_RETRY_MS);
    return () => clearTimeout(timer);
  }, [failedReads, read]);

  return (
    <div data-view="settings" className="h-full w-full bg-canvas text-slate">
      <GateContent status={status} onConsentRequired={setStatus} onAccepted={read} />
    </div>
  );
}

function GateContent({
  status,
  onConsentRequired,
  onAccepted,
}: {
  status: EulaStatus | null;
  onConsentRequired: (status: EulaStatus) => void;
  onAccepted: () => Promise<void>;
}) {
  if (status === null) return <LoadingCurtain label="Loading..." />;

  if (eulaState(status) === "ready") {
    // Another agreement version or digest mounts a fresh root.
    const key = `${status.bundled_version ?? ""}:${status.bundled_sha256 ?? ""}`;
    return <SettingsWindowRoot key={key} initialEulaStatus={status} onConsentRequired={onConsentRequired} />;
  }

  return (
    <div data-testid="eula-consent-gate" className="h-full w-full" style={WINDOW_BACKGROUND}>
      <EulaPopup inline initialPayload={eulaPayloadFromStatus(status)} onAccepted={onAccepted} />
    </div>
  );
}
