// The agreement payload the settings window builds from the engine's status
// for its inline licence view.
import { eulaState, type EulaStatus } from "../../foundation/api";
import { eulaModeForState, type EulaPayload } from "../popup-eula/eula-payload";

const text = (value: unknown) => (typeof value === "string" ? value : "");

/** No status counts as a configuration error (with empty texts). */
export function eulaPayloadFromStatus(status: EulaStatus | null | undefined): EulaPayload {
  const payload: EulaPayload = {
    mode: status ? eulaModeForState(eulaState(status)) : "configuration-error",
    eulaText: text(status?.bundled_text),
    eulaVersion: text(status?.bundled_version),
    eulaSha256: text(status?.bundled_sha256),
    softwareVersion: text(status?.software_version),
    changeBullets: Array.isArray(status?.summary) ? status.summary.filter((s) => typeof s === "string") : [],
  };
  if (typeof status?.pinned_version === "string") payload.pinnedVersion = status.pinned_version;
  return payload;
}
