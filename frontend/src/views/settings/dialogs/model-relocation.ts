// The model storage relocation dialog as a state machine: the destination is
// checked, the user confirms, the engine moves the files and reports through
// "download.*" messages of kind "relocate", and the dialog says how it ended.

import type { RelocationCheck } from "../../../foundation/api";
import type { HttpFailure } from "../../../foundation/api";

export type RelocationPhase = "checking" | "confirm" | "reuse" | "blocked" | "moving" | "success" | "error";

export interface RelocationState {
  phase: RelocationPhase;
  checkTotal: number;
  checkFree: number;
  reason: string | null;
  moved: number;
  progressTotal: number;
  finishing: boolean;
  cancelRequested: boolean;
  errorText: string | null;
}

export const INITIAL_RELOCATION: RelocationState = Object.freeze({
  phase: "checking",
  checkTotal: 0,
  checkFree: 0,
  reason: null,
  moved: 0,
  progressTotal: 0,
  finishing: false,
  cancelRequested: false,
  errorText: null,
});

export const CHECK_FAILED_TEXT = "Something went wrong while checking the folder.";
export const START_FAILED_TEXT = "Something went wrong while moving the files.";

export type RelocationEvent =
  | { type: "check" }
  | { type: "checked"; check: RelocationCheck | null | undefined }
  | { type: "check-failed" }
  | { type: "move" }
  | { type: "start-failed" }
  | { type: "progress"; downloaded: number; total: number }
  | { type: "complete" }
  | { type: "failed"; message: string | undefined }
  | { type: "cancel" }
  | { type: "try-again" };

const bytes = (n: unknown) => (typeof n === "number" && Number.isFinite(n) && n > 0 ? n : 0);

export function relocationReducer(state: RelocationState, event: RelocationEvent): RelocationState {
  switch (event.type) {
    case "check":
      return { ...state, phase: "checking" };
    case "checked": {
      const check = event.check;
      if (check?.outcome === "ok") {
        return { ...state, phase: "confirm", checkTotal: bytes(check.total_bytes), checkFree: bytes(check.free_bytes) };
      }
      if (check?.outcome === "reuse") return { ...state, phase: "reuse" };
      return { ...state, phase: "blocked", reason: typeof check?.reason === "string" ? check.reason : null };
    }
    case "check-failed":
      return { ...state, phase: "error", errorText: CHECK_FAILED_TEXT };
    case "move":
      return { ...state, phase: "moving", cancelRequested: false, moved: 0, progressTotal: state.checkTotal, finishing: false };
    case "start-failed":
      return { ...state, phase: "error", errorText: START_FAILED_TEXT };
    case "progress": {
      const total = Number.isFinite(event.total) ? event.total : 0;
      const moved = Number.isFinite(event.downloaded) ? event.downloaded : 0;
      return { ...state, moved, progressTotal: total, finishing: state.finishing || (total > 0 && moved >= total) };
    }
    case "complete":
      return { ...state, phase: "success" };
    case "failed":
      return { ...state, phase: "error", errorText: event.message ?? null };
    case "cancel":
      return { ...state, cancelRequested: true };
    case "try-again":
      return { ...state, phase: "checking", errorText: null, finishing: false, moved: 0, progressTotal: 0, cancelRequested: false };
  }
}

/** A cancel press counts unless all bytes are in or a cancel was already sent. */
export function canCancel(state: RelocationState): boolean {
  return state.phase === "moving" && !state.finishing && !state.cancelRequested;
}

/** Escape and the backdrop close the dialog in every phase but "moving". */
export function canDismiss(state: RelocationState): boolean {
  return state.phase !== "moving";
}

/** Bytes as gigabytes (1024^3) with one decimal: "3.5 GB"; nothing or less reads "0.0 GB". */
export function formatGigabytes(n: number): string {
  return `${(bytes(n) / 1024 ** 3).toFixed(1)} GB`;
}

/** The bar of the "moving" phase: null while the total is unknown (an indeterminate sweep). */
export function movingProgress(state: RelocationState): { percent: number; moved: string; total: string; label: string } | null {
  const total = state.progressTotal > 0 ? state.progressTotal : state.checkTotal;
  if (total <= 0) return null;
  const percent = Math.round(Math.min(100, (Math.max(0, state.moved) / total) * 100));
  const moved = formatGigabytes(state.moved);
  const totalText = formatGigabytes(total);
  return { percent, moved, total: totalText, label: `${moved} of ${totalText} moved, ${percent} percent` };
}

export function blockedText(reason: string | null): string {
  if (reason === "no_room") return "That drive doesn't have enough free space. Pick a folder with more room.";
  if (reason === "unwritable") return "Talvenquirrel can't save to that folder. Pick another one.";
  return "That folder already holds other model files. Choose an empty folder instead.";
}

/**
 * Whether a failed move request means the engine is already moving the
 * models, so the dialog follows its messages: a 409 reply (by its status,
 * not by digits anywhere in the body), unless the engine says another model
 * operation or a dictation is in the way, which no message of this move will
 * ever end.
 */
export function isAlreadyMoving(err: unknown): boolean {
  const message = err instanceof Error ? err.message : typeof err === "string" ? err : "";
  if (!/^409:/.test(message)) return false;
  const code = (err as HttpFailure | null)?.errorCode;
  return code !== "operation_busy" && code !== "dictation_active";
}
