// A download that starts as soon as the dialog opens and that the person
// follows to its end: the on-device cleanup model from the Enhancement tab,
// and the configured speech model the window root finds missing. A start
// answered with 409 joins the download that already runs (the dialog shown
// again after the tab was left). The caller hands in the socket narrowed to
// this download's kind.
import { useCallback, useEffect, useId, useRef, useState } from "react";
import { cancelModelDownload, downloadCancelStatus, startModelDownload } from "../../../foundation/api";
import { errorTypeName } from "../../../foundation/errors";
import { flushFrontendLogs } from "../../../foundation/log-capture";
import { DOWNLOAD_MESSAGE_TYPES, readDownloadMessage } from "../../../foundation/messages";
import type { SubscribeMessages } from "../../../foundation/socket";
import { DownloadProgressPanel, ModalDialog, PrimaryButton, SecondaryButton } from "../../../ui";

export const DOWNLOAD_FAILED_TITLE = "Download failed";
export const DOWNLOAD_FAILED_TEXT = "Couldn't finish the download. Check your connection and try again.";

export interface DownloadProgressDialogProps {
  title: string;
  subtitle: string;
  /** The window's download messages of this download's kind only. */
  subscribe: SubscribeMessages;
  onComplete: () => void;
  onCancel: () => void;
  /** Starts the download; the speech model's by default. */
  startFn?: () => Promise<unknown>;
  /** Asks the engine to stop it; the speech model's by default. */
  cancelFn?: () => Promise<unknown>;
}

type Phase = "downloading" | "cancelling" | "error";

/** A failed start that means the download already runs: the reply's status is 409. */
export function isAlreadyRunning(err: unknown): boolean {
  const message = err instanceof Error ? err.message : typeof err === "string" ? err : "";
  return /^409:/.test(message);
}

const failureText = (err: unknown) => (err instanceof Error ? err.message : typeof err === "string" ? err : "");

const flush = () => flushFrontendLogs().catch(() => undefined);

export function DownloadProgressDialog({
  title,
  subtitle,
  subscribe,
  onComplete,
  onCancel,
  startFn = startModelDownload,
  cancelFn = cancelModelDownload,
}: DownloadProgressDialogProps) {
  const headingId = useId();
  const [phase, setPhase] = useState<Phase>("downloading");
  const [error, setError] = useState<string | null>(null);
  const phaseRef = useRef(phase);
  phaseRef.current = phase;
  const startedAt = useRef<number | null>(null);
  const latest = useRef({ onComplete, onCancel, startFn, cancelFn, title });
  latest.current = { onComplete, onCancel, startFn, cancelFn, title };
  // once ended (completed or cancelled), later messages and answers change nothing
  const ended = useRef(false);

  const start = useCallback(async (retry: boolean) => {
    startedAt.current = performance.now();
    if (!retry) console.info(`[Download] start title=${latest.current.title}`);
    try {
      await latest.current.startFn();
    } catch (err) {
      if (ended.current) return;
      if (isAlreadyRunning(err)) {
        console.info(`[Download] ${retry ? "retry" : "start"} already in progress, joining existing download`);
        return;
      }
      setError(failureText(err) || null);
      setPhase("error");
    }
  }, []);

  // The download starts with the dialog (once, also when development runs effects twice).
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void start(false);
  }, [start]);

  useEffect(
    () =>
      subscribe((raw) => {
        const message = readDownloadMessage(raw);
        if (!message || ended.current) return;
        switch (message.type) {
          case "download.complete": {
            ended.current = true;
            const at = startedAt.current;
            const seconds = at === null ? "unknown" : ((performance.now() - at) / 1000).toFixed(1);
            console.info(`[Download] complete duration_s=${seconds}`);
            void flush().then(() => latest.current.onComplete());
            return;
          }
          case "download.error":
            console.error("[Download] failed error_type=RemoteError");
            void flush();
            setError(message.message ?? null);
            setPhase("error");
            return;
          case "download.cancelled":
            ended.current = true;
            console.info("[Download] cancelled");
            void flush().then(() => latest.current.onCancel());
            return;
        }
      }, DOWNLOAD_MESSAGE_TYPES),
    [subscribe],
  );

  const cancel = useCallback(async () => {
    if (phaseRef.current !== "downloading") return;
    setPhase("cancelling");
    console.info("[Download] cancel requested");
    try {
      const reply = await latest.current.cancelFn();
      // nothing runs (a download of another kind held the engine): no "download.cancelled" will come
      if (downloadCancelStatus(reply) === "not_running" && !ended.current) {
        ended.current = true;
        latest.current.onCancel();
      }
    } catch (err) {
      console.error(`[Download] cancel error error_type=${errorTypeName(err)}`);
      if (!ended.current) {
        ended.current = true;
        latest.current.onCancel();
      }
    }
  }, []);

  const retry = () => {
    setError(null);
    setPhase("downloading");
    void start(true);
  };

  const inError = phase === "error";
  return (
    <ModalDialog
      open
      layer="top"
      backdrop="soft"
      // the backdrop cancels only a failed download; Escape is handled below
      dismissible={inError}
      onDismiss={() => latest.current.onCancel()}
      labelledBy={headingId}
      width={420}
      testId="download-progress-dialog"
    >
      <div
        data-phase={phase}
        onKeyDown={(e) => {
          if (e.key !== "Escape" || inError) return;
          e.preventDefault();
          e.stopPropagation();
          void cancel();
        }}
      >
        {inError ? (
          <>
            <h2 id={headingId} className="font-display text-[19px] font-semibold tracking-tight text-slate">
              {DOWNLOAD_FAILED_TITLE}
            </h2>
            <p role="alert" className="mt-2.5 text-[13.5px] leading-relaxed text-rose">
              {error || DOWNLOAD_FAILED_TEXT}
            </p>
            <div className="mt-6 flex justify-end gap-2.5">
              <SecondaryButton onClick={() => latest.current.onCancel()}>Cancel</SecondaryButton>
              <PrimaryButton data-autofocus="" onClick={retry}>
                Retry
              </PrimaryButton>
            </div>
          </>
        ) : (
          <>
            <span id={headingId} className="sr-only">
              {title}
            </span>
            <DownloadProgressPanel compact hideFooter title={title} subtitle={subtitle} subscribe={subscribe} />
            <div className="mt-5 flex justify-end">
              <SecondaryButton data-autofocus="" onClick={() => void cancel()} disabled={phase === "cancelling"}>
                {phase === "cancelling" ? "Cancelling..." : "Cancel"}
              </SecondaryButton>
            </div>
          </>
        )}
      </div>
    </ModalDialog>
  );
}
