// Asks before a model download, follows its progress and shows its failure
// with a retry. It starts and cancels nothing itself: `onConfirm` and
// `onCancelDownload` do, and the engine reports through its "download.*"
// messages. The window root uses it for speech models, the Experimental tab
// for voice engines (with their kind and engine).
import { useCallback, useEffect, useRef, useState } from "react";
import type { SubscribeMessages } from "../../../foundation/socket";
import { DOWNLOAD_MESSAGE_TYPES } from "../../../foundation/messages";
import { DownloadProgressPanel, ModalDialog, PrimaryButton, SecondaryButton } from "../../../ui";
import type { SpeechBackend } from "../speech/catalogue";
import {
  confirmText,
  downloadMessageFor,
  failureTexts,
  progressTexts,
  type DownloadFailure,
  type DownloadStep,
  type DownloadTargetModel,
} from "./model-download";

export type { DownloadFailure };

export interface ModelDownloadDialogProps {
  /** Shown while true (it animates out when it turns false). */
  open?: boolean;
  targetBackend?: SpeechBackend | null;
  targetModel?: DownloadTargetModel | null;
  /** The `kind` the messages must carry; none: messages without one (the speech model). */
  eventKind?: string | null;
  /** When given, the `engine` the messages must carry. */
  targetEngine?: string | null;
  subscribe: SubscribeMessages;
  onConfirm: () => Promise<unknown> | unknown;
  onComplete: () => void;
  /** The user closed the dialog, or the engine reported the download cancelled. */
  onCancel: () => void;
  onCancelDownload: () => Promise<unknown> | unknown;
  mapFailure?: (failure: DownloadFailure) => { title: string; message: string };
}

/** A completion is confirmed after this long, so the finished bar shows for a moment. */
export const COMPLETE_DELAY_MS = 300;
const HEADING_ID = "model-download-heading";

export function ModelDownloadDialog({
  open = true,
  targetBackend,
  targetModel,
  eventKind,
  targetEngine,
  subscribe,
  onConfirm,
  onComplete,
  onCancel,
  onCancelDownload,
  mapFailure,
}: ModelDownloadDialogProps) {
  const [step, setStep] = useState<DownloadStep>("confirm");
  const [failure, setFailure] = useState<{ title: string; message: string } | null>(null);
  const [cancelling, setCancelling] = useState(false);
  const [finalizing, setFinalizing] = useState(false);
  const cancellingRef = useRef(false);
  const finalizingRef = useRef(false);
  const stepRef = useRef(step);
  stepRef.current = step;
  const latest = useRef({ onConfirm, onComplete, onCancel, onCancelDownload, mapFailure });
  latest.current = { onConfirm, onComplete, onCancel, onCancelDownload, mapFailure };
  const target = { targetBackend, targetModel };

  // Each showing starts at the confirmation.
  useEffect(() => {
    if (!open) return;
    setStep("confirm");
    setFailure(null);
    setCancellingBoth(false);
    setFinalizingBoth(false);
  }, [open]);

  const setCancellingBoth = (v: boolean) => {
    cancellingRef.current = v;
    setCancelling(v);
  };
  const setFinalizingBoth = (v: boolean) => {
    finalizingRef.current = v;
    setFinalizing(v);
  };

  /** The window's socket, narrowed to this download's messages. */
  const filtered: SubscribeMessages = useCallback(
    (listener, types) =>
      subscribe((message) => {
        if (downloadMessageFor(message, eventKind, targetEngine)) listener(message);
      }, types),
    [subscribe, eventKind, targetEngine],
  );

  useEffect(() => {
    if (!open) return;
    let completeTimer: ReturnType<typeof setTimeout> | undefined;
    const off = filtered((raw) => {
      const message = downloadMessageFor(raw, eventKind, targetEngine);
      if (!message) return;
      switch (message.type) {
        case "download.complete":
          clearTimeout(completeTimer);
          completeTimer = setTimeout(() => latest.current.onComplete(), COMPLETE_DELAY_MS);
          break;
        case "download.progress":
          if (message.total > 0 && message.downloaded >= message.total) setFinalizingBoth(true);
          break;
        case "download.error":
          setFinalizingBoth(false);
          setFailure(
            failureTexts(
              { source: "lifecycle", message: message.message, reason: message.reason, restored: message.restored },
              latest.current.mapFailure,
            ),
          );
          setStep("error");
          break;
        case "download.cancelled":
          latest.current.onCancel();
          break;
      }
    }, DOWNLOAD_MESSAGE_TYPES);
    return () => {
      off();
      clearTimeout(completeTimer);
    };
  }, [open, filtered, eventKind, targetEngine]);

  const start = useCallback(async () => {
    setFinalizingBoth(false);
    setCancellingBoth(false);
    setFailure(null);
    setStep("downloading");
    try {
      await latest.current.onConfirm();
    } catch (err) {
      const message = err instanceof Error ? err.message : typeof err === "string" ? err : null;
      setFailure(failureTexts({ source: "start", message }, latest.current.mapFailure));
      setStep("error");
    }
  }, []);

  const requestCancel = useCallback(async () => {
    if (finalizingRef.current || cancellingRef.current) return;
    setCancellingBoth(true);
    try {
      await latest.current.onCancelDownload();
    } catch {
      // The user may try again.
      setCancellingBoth(false);
    }
  }, []);

  // Escape cancels a running download (the frame's own Escape and backdrop
  // close the confirmation and the error); Enter in the confirmation starts.
  useEffect(() => {
    if (!open) return;
    const onKeyDown = (e: KeyboardEvent) => {
      const current = stepRef.current;
      if (e.key === "Escape" && current === "downloading") {
        void requestCancel();
      } else if (e.key === "Enter" && current === "confirm") {
        const el = e.target as HTMLElement | null;
        if (el?.closest?.("button")) return; // the focused button answers for itself
        e.preventDefault();
        void start();
      }
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, [open, requestCancel, start]);

  let content;
  if (step === "confirm") {
    content = (
      <>
        <h2 id={HEADING_ID} className={HEADING}>
          Download this model?
        </h2>
        <p className={TEXT}>{confirmText(target)}</p>
        <div className="mt-6 flex justify-end gap-2.5">
          <SecondaryButton onClick={() => latest.current.onCancel()}>Cancel</SecondaryButton>
          <PrimaryButton data-download-start="" onClick={() => void start()}>
            Download
          </PrimaryButton>
        </div>
      </>
    );
  } else if (step === "downloading") {
    const texts = progressTexts(target, finalizing);
    const label = finalizing ? "Finishing up..." : cancelling ? "Cancelling..." : "Cancel";
    content = (
      <>
        <span id={HEADING_ID} className="sr-only">
          {texts.title}
        </span>
        <DownloadProgressPanel compact hideFooter title={texts.title} subtitle={texts.subtitle} finalizing={finalizing} subscribe={filtered} />
        <div className="mt-5 flex justify-end">
          <SecondaryButton onClick={() => void requestCancel()} disabled={finalizing || cancelling}>
            {label}
          </SecondaryButton>
        </div>
      </>
    );
  } else {
    const texts = failure ?? failureTexts({ source: "lifecycle" });
    content = (
      <>
        <h2 id={HEADING_ID} className={HEADING}>
        {texts.title}
      </h2>
      <p role="alert" className={`${TEXT} text-rose`}>
        {texts.message}
      </p>
      <div className="mt-6 flex justify-end gap-2.5">
        <SecondaryButton onClick={() => latest.current.onCancel()}>Cancel</SecondaryButton>
        <PrimaryButton onClick={() => void start()}>Retry</PrimaryButton>
      </div>
      </>
    );
  }

  return (
    <ModalDialog
      open={open}
      layer="top"
      backdrop="soft"
      dismissible={step !== "downloading"}
      onDismiss={() => latest.current.onCancel()}
      labelledBy={HEADING_ID}
      initialFocus={() =>
        document.querySelector<HTMLElement>("[data-download-start]") ??
        document.querySelector<HTMLElement>('[data-testid="model-download-dialog"]') ??
        null
      }
      width={420}
      testId="model-download-dialog"
    >
      <div data-step={step}>{content}</div>
    </ModalDialog>
  );
}

const HEADING = "font-display text-[19px] font-semibold tracking-tight text-slate";
const TEXT = "mt-2.5 text-[13.5px] leading-relaxed text-steel";
