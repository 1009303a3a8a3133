// Texts and message rules of the model download dialog: which download
// messages it follows, what its steps say, and the failure texts it falls back
// to when its caller gives none.

import { readDownloadMessage, type DownloadEvent } from "../../../foundation/messages";
import type { SocketMessage } from "../../../foundation/socket";
import { SPEECH_BACKENDS, isSpeechBackend, type SpeechBackend } from "../speech/catalogue";
import type { DownloadFailure } from "../speech/routing";

export type { DownloadFailure };

/** A voice engine or other model the caller names itself, with its two sizes in bytes. */
export interface DownloadTargetModel {
  name: string;
  downloadBytes: number;
  installedBytes: number;
}

export interface DownloadTarget {
  targetBackend?: SpeechBackend | string | null;
  targetModel?: DownloadTargetModel | null;
}

export type DownloadStep = "confirm" | "downloading" | "error";

export const DEFAULT_FAILURE_TITLE = "Download failed";
export const DEFAULT_FAILURE_MESSAGE = "Couldn't finish the download. Check your connection and try again.";

export function downloadDisplayName({ targetBackend, targetModel }: DownloadTarget): string {
  if (targetModel) return targetModel.name;
  return isSpeechBackend(targetBackend) ? SPEECH_BACKENDS[targetBackend] : "";
}

/** The larger of the two sizes in MB (10^6 bytes), rounded, at least 1, with digit grouping. */
export function downloadSizeMb(model: DownloadTargetModel, locale?: string): string {
  const bytes = Math.max(finite(model.downloadBytes), finite(model.installedBytes));
  return Math.max(1, Math.round(bytes / 1_000_000)).toLocaleString(locale);
}

const finite = (n: unknown) => (typeof n === "number" && Number.isFinite(n) ? n : 0);

const RUNS_ON_CPU = "It downloads once, then runs on your CPU.";

/** The question of the "confirm" step. */
export function confirmText(target: DownloadTarget, locale?: string): string {
  if (target.targetModel) {
    return `${target.targetModel.name} is about ${downloadSizeMb(target.targetModel, locale)} MB. ${RUNS_ON_CPU} Continue?`;
  }
  if (target.targetBackend === "qwen") return `Qwen3 ASR is about 937 MB. ${RUNS_ON_CPU} Continue?`;
  // The window knows no download size for Cohere Transcribe; it is the largest of the models.
  if (target.targetBackend === "cohere") return `Cohere Transcribe is a larger download. ${RUNS_ON_CPU} Continue?`;
  return `NVIDIA Parakeet is about 600 MB. ${RUNS_ON_CPU} Continue?`;
}

/** Title and subtitle of the "downloading" step. */
export function progressTexts(target: DownloadTarget, finalizing: boolean, locale?: string): { title: string; subtitle: string } {
  const name = downloadDisplayName(target);
  if (finalizing) return { title: `Preparing ${name}`, subtitle: "Finishing setup. This may take a moment." };
  const subtitle = target.targetModel ? `About ${downloadSizeMb(target.targetModel, locale)} MB. ${RUNS_ON_CPU}` : RUNS_ON_CPU;
  return { title: `Downloading ${name}`, subtitle };
}

/** The failure texts: the caller's mapping, else the failure's own message, else the defaults. */
export function failureTexts(
  failure: DownloadFailure,
  mapFailure?: ((failure: DownloadFailure) => { title?: string; message?: string } | null | undefined) | null,
): { title: string; message: string } {
  const mapped = mapFailure?.(failure);
  return {
    title: mapped?.title || DEFAULT_FAILURE_TITLE,
    message: mapped?.message || failure.message || DEFAULT_FAILURE_MESSAGE,
  };
}

/**
 * The download message if the dialog follows it: one without `kind` when the
 * dialog has no kind, else one of that kind, and of the given engine when one
 * is given.
 */
export function downloadMessageFor(
  message: SocketMessage,
  eventKind?: string | null,
  targetEngine?: string | null,
): DownloadEvent | null {
  const event = readDownloadMessage(message);
  if (!event) return null;
  if ((eventKind ?? undefined) !== event.kind) return null;
  if (targetEngine && event.engine !== targetEngine) return null;
  return event;
}
