// What the licence view shows: the payload (from its host, from the
// "eula-data" event or from the engine's status), which of the three views a
// mode selects, whether the terms can be accepted, and the file name of a
// saved copy.

import { eulaState, type EulaStatus } from "../../foundation/api";

export type EulaMode = "first-run" | "amendment" | "substantive-update" | "configuration-error" | "reacknowledge";

export interface EulaPayload {
  /** Which view; a value that is none of the modes shows the first-run view. */
  mode: EulaMode | (string & {});
  eulaText: string;
  eulaVersion: string;
  /** The agreement's digest as the engine computed it; passed back unchanged. */
  eulaSha256: string;
  softwareVersion: string;
  pinnedVersion?: string;
  changeBullets?: string[];
}

export type EulaView = "first-run" | "updated-terms" | "reacknowledge";

export function eulaViewForMode(mode: string): EulaView {
  if (mode === "amendment" || mode === "substantive-update" || mode === "configuration-error") return "updated-terms";
  if (mode === "reacknowledge") return "reacknowledge";
  return "first-run";
}

/** The mode for an agreement state ("ready" and anything unknown show the first-run view). */
export function eulaModeForState(state: string): EulaMode {
  switch (state) {
    case "substantive_update_required":
      return "substantive-update";
    case "reacknowledgement_required":
      return "reacknowledge";
    case "configuration_error":
      return "configuration-error";
    default:
      return "first-run";
  }
}

const text = (value: unknown): string => (typeof value === "string" ? value : "");
const texts = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];

/** The payload the popup window builds from the engine's status when no "eula-data" came. */
export function payloadFromEulaStatus(status: EulaStatus): EulaPayload {
  return {
    mode: eulaModeForState(eulaState(status)),
    eulaText: text(status.bundled_text),
    eulaVersion: text(status.bundled_version),
    eulaSha256: text(status.bundled_sha256),
    softwareVersion: text(status.software_version),
    changeBullets: texts(status.summary),
  };
}

/**
 * The "eula-data" payload as another window sent it, with every member
 * checked: texts that are not texts count as empty; anything but an object
 * is no payload.
 */
export function readEulaPayload(value: unknown): EulaPayload | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  const payload: EulaPayload = {
    mode: text(v.mode),
    eulaText: text(v.eulaText),
    eulaVersion: text(v.eulaVersion),
    eulaSha256: text(v.eulaSha256),
    softwareVersion: text(v.softwareVersion),
  };
  if (typeof v.pinnedVersion === "string") payload.pinnedVersion = v.pinnedVersion;
  if (v.changeBullets !== undefined) payload.changeBullets = texts(v.changeBullets);
  return payload;
}

/** Updated terms can be accepted only with text, version and digest, and never in a configuration error. */
export function isAcceptable(payload: EulaPayload): boolean {
  return (
    payload.mode !== "configuration-error" &&
    payload.eulaText !== "" &&
    payload.eulaVersion !== "" &&
    payload.eulaSha256 !== ""
  );
}

/**
 * "Talvenquirrel-EULA-<version>.txt", the version (which comes from the
 * engine) reduced to letters, digits, ".", "_" and "-" (anything else
 * becomes "_") and without leading dots, so it cannot name another folder
 * or a hidden file.
 */
export function eulaCopyFileName(version: string): string {
  const safe = version.replace(/[^A-Za-z0-9._-]/g, "_").replace(/^\.+/, "");
  return `Talvenquirrel-EULA-${safe}.txt`;
}
