// The agreement inside the root: the amendment and re-acknowledgement
// overlays (each once per page), and the refresh after "eula-accepted".
import { useEffect, useState } from "react";
import { getEulaStatus, type EulaStatus } from "../../../foundation/api";
import { EULA_ACCEPTED_EVENT } from "../../../foundation/bus";
import { errorTypeName } from "../../../foundation/errors";
import { subscribeEvent } from "../../../foundation/shell-bridge";
import type { EulaPayload } from "../../popup-eula/eula-payload";
import { pageOnce } from "./page-once";

const text = (value: unknown) => (typeof value === "string" ? value : "");

function basePayload(status: EulaStatus) {
  return {
    eulaText: text(status.bundled_text),
    eulaVersion: text(status.bundled_version),
    eulaSha256: text(status.bundled_sha256),
    softwareVersion: text(status.software_version),
  };
}

const summaryOf = (status: EulaStatus) =>
  Array.isArray(status.summary) ? status.summary.filter((s): s is string => typeof s === "string") : [];

/** The first-run agreement the root shows in place of everything. */
export function firstRunPayload(status: EulaStatus): EulaPayload {
  return { mode: "first-run", ...basePayload(status) };
}

export interface EulaOverlays {
  amendment: EulaPayload | null;
  reacknowledge: EulaPayload | null;
}

/**
 * Opens an overlay the first time in this page that the status asks for it,
 * and closes both on "eula-accepted", after which the status is read again
 * and handed to `setEulaStatus`.
 */
export function useEulaOverlays(status: EulaStatus, setEulaStatus: (status: EulaStatus) => void): EulaOverlays {
  const [amendment, setAmendment] = useState<EulaPayload | null>(null);
  const [reacknowledge, setReacknowledge] = useState<EulaPayload | null>(null);

  useEffect(() => {
    if (status.needs_first_run === true) return;
    if (status.needs_amendment === true) {
      if (pageOnce.amendmentShown) return;
      pageOnce.amendmentShown = true;
      // with what changed, as the consent gate shows it: the summary's heading is never left empty
      const payload: EulaPayload = { mode: "amendment", ...basePayload(status), changeBullets: summaryOf(status) };
      if (typeof status.pinned_version === "string") payload.pinnedVersion = status.pinned_version;
      console.log(
        `[EULA] amendment inline trigger eula_version=${payload.eulaVersion} pinned_version=${payload.pinnedVersion ?? ""}`,
      );
      setAmendment(payload);
      return;
    }
    if (status.needs_reacknowledgement === true) {
      if (pageOnce.reacknowledgeShown) return;
      pageOnce.reacknowledgeShown = true;
      const payload: EulaPayload = {
        mode: "reacknowledge",
        ...basePayload(status),
        changeBullets: summaryOf(status),
      };
      console.log(`[EULA] reacknowledge inline trigger eula_version=${payload.eulaVersion}`);
      setReacknowledge(payload);
    }
  }, [status]);

  useEffect(() => {
    let live = true;
    const stop = subscribeEvent(EULA_ACCEPTED_EVENT, () => {
      console.log("[EULA] accepted event received action=refetch_status");
      setAmendment(null);
      setReacknowledge(null);
      getEulaStatus().then(
        (next) => live && setEulaStatus(next),
        (err) => console.error(`[EULA] post_accept status refetch failed error_type=${errorTypeName(err)}`),
      );
    });
    return () => {
      live = false;
      stop();
    };
  }, [setEulaStatus]);

  return { amendment, reacknowledge };
}
