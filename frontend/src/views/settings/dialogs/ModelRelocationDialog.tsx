// Moves the folder that holds the speech and cleanup models: checks the
// destination, asks, follows the engine's move through its "relocate"
// download messages and says how it ended. Nothing is lost when a move
// fails: the engine keeps the models where they were.
import { useEffect, useReducer, useRef, type ReactNode } from "react";
import { AnimatePresence, motion } from "motion/react";
import { cancelModelDownload, checkModelRelocation, downloadCancelStatus, relocateModels } from "../../../foundation/api";
import { errorTypeName } from "../../../foundation/errors";
import { readDownloadMessage, subscribeDownloads } from "../../../foundation/messages";
import type { SubscribeMessages } from "../../../foundation/socket";
import { ModalDialog, PrimaryButton, SecondaryButton, Tooltip, usePrefersReducedMotion } from "../../../ui";
import {
  INITIAL_RELOCATION,
  blockedText,
  canCancel,
  canDismiss,
  formatGigabytes,
  isAlreadyMoving,
  movingProgress,
  relocationReducer,
} from "./model-relocation";

export interface ModelRelocationDialogProps {
  destination: string;
  /** The current place as the Home tab shows it. */
  currentPath: string;
  subscribe: SubscribeMessages;
  onClose: () => void;
  onChooseAnother: () => void;
  onRelocated?: () => void;
}

const HEADING_ID = "model-relocation-heading";

export function ModelRelocationDialog({ destination, currentPath, subscribe, onClose, onChooseAnother, onRelocated }: ModelRelocationDialogProps) {
  const [state, dispatch] = useReducer(relocationReducer, INITIAL_RELOCATION);
  const reduced = usePrefersReducedMotion();
  const callbacks = useRef({ onClose, onRelocated });
  callbacks.current = { onClose, onRelocated };
  const stateRef = useRef(state);
  stateRef.current = state;
  const [checkRound, nextCheck] = useReducer((n: number) => n + 1, 0);

  useEffect(() => {
    let live = true;
    dispatch({ type: "check" });
    checkModelRelocation(destination).then(
      (check) => live && dispatch({ type: "checked", check }),
      (err) => {
        if (!live) return;
        console.error(`[Relocate] check error error_type=${errorTypeName(err)}`);
        dispatch({ type: "check-failed" });
      },
    );
    return () => {
      live = false;
    };
  }, [destination, checkRound]);

  useEffect(
    () =>
      subscribeDownloads(
        subscribe,
        (raw) => {
          const message = readDownloadMessage(raw);
          if (!message) return;
          switch (message.type) {
            case "download.progress":
              dispatch({ type: "progress", downloaded: message.downloaded, total: message.total });
              break;
            case "download.complete":
              callbacks.current.onRelocated?.();
              dispatch({ type: "complete" });
              break;
            case "download.error":
              dispatch({ type: "failed", message: message.message });
              break;
            case "download.cancelled":
              callbacks.current.onClose();
              break;
          }
        },
        "relocate",
      ),
    [subscribe],
  );

  const move = () => {
    dispatch({ type: "move" });
    relocateModels(destination).catch((err) => {
      // The engine is already moving the models: follow its messages.
      if (isAlreadyMoving(err)) return;
      console.error("[Relocate] start error error_type=RemoteError");
      dispatch({ type: "start-failed" });
    });
  };

  const cancel = () => {
    if (!canCancel(stateRef.current)) return;
    dispatch({ type: "cancel" });
    cancelModelDownload().then(
      (reply) => {
        // Nothing is moving any more, so no cancellation will be reported.
        if (downloadCancelStatus(reply) === "not_running" && stateRef.current.phase === "moving") callbacks.current.onClose();
      },
      (err) => {
        console.error(`[Relocate] cancel error error_type=${errorTypeName(err)}`);
        callbacks.current.onClose();
      },
    );
  };

  const progress = movingProgress(state);
  let body: ReactNode;
  switch (state.phase) {
    case "checking":
      body = (
        <h2 id={HEADING_ID} aria-live="polite" className={HEADING}>
          Checking the folder...
        </h2>
      );
      break;
    case "confirm":
      body = (
        <>
          <h2 id={HEADING_ID} className={HEADING}>
            Move your models
          </h2>
          <div className="mt-4 space-y-2 rounded-(--radius-row) border border-(--border-hairline) bg-(--surface-raised) p-4 text-[13px]">
            <PathRow name="From" path={currentPath} />
            <PathRow name="To" path={destination} />
            <SizeRow name="Size to move" value={formatGigabytes(state.checkTotal)} />
            <SizeRow name="Free on the new drive" value={formatGigabytes(state.checkFree)} />
          </div>
          <p className={TEXT}>Dictation and cleanup pause while the files move, then turn back on by themselves.</p>
          <Buttons>
            <SecondaryButton onClick={onClose}>Cancel</SecondaryButton>
            <PrimaryButton onClick={move}>Move files</PrimaryButton>
          </Buttons>
        </>
      );
      break;
    case "reuse":
      body = (
        <>
          <h2 id={HEADING_ID} className={HEADING}>
            Use the models already there
          </h2>
          <p className={TEXT}>This folder already has Talvenquirrel models, so we'll use them instead of copying 3.5 GB again.</p>
          <Buttons>
            <SecondaryButton onClick={onClose}>Cancel</SecondaryButton>
            <PrimaryButton onClick={move}>Use this folder</PrimaryButton>
          </Buttons>
        </>
      );
      break;
    case "blocked":
      body = (
        <>
          <h2 id={HEADING_ID} className={HEADING}>
            Pick a different folder
          </h2>
          <p className={TEXT}>{blockedText(state.reason)}</p>
          <Buttons>
            <SecondaryButton onClick={onClose}>Cancel</SecondaryButton>
            <PrimaryButton onClick={onChooseAnother}>Choose another folder</PrimaryButton>
          </Buttons>
        </>
      );
      break;
    case "moving":
      body = (
        <>
          <h2 id={HEADING_ID} className={HEADING}>
            Moving your models
          </h2>
          <p aria-live="polite" className={TEXT}>
            Dictation is off until this finishes.
          </p>
          <div className="mt-5">
            {progress ? (
              <>
                <div
                  role="progressbar"
                  aria-label={progress.label}
                  aria-valuemin={0}
                  aria-valuemax={100}
                  aria-valuenow={progress.percent}
                  className="h-2 overflow-hidden rounded-full"
                  style={{ background: "var(--frost-mesh-1)" }}
                >
                  <motion.div
                    className="h-full rounded-full bg-(image:--accent-fill)"
                    initial={false}
                    animate={{ width: `${progress.percent}%` }}
                    transition={reduced ? { duration: 0 } : { duration: 0.4, ease: "easeOut" }}
                  />
                </div>
                <div className="mt-2 flex justify-between text-[12px] text-steel tabular-nums">
                  <span>
                    {progress.moved} of {progress.total}
                  </span>
                  <span>{progress.percent}%</span>
                </div>
              </>
            ) : (
              <IndeterminateBar reduced={reduced} />
            )}
          </div>
          <Buttons>
            <SecondaryButton onClick={cancel} disabled={state.finishing}>
              {state.finishing ? "Finishing up..." : "Cancel"}
            </SecondaryButton>
          </Buttons>
        </>
      );
      break;
    case "success":
      body = (
        <>
          <h2 id={HEADING_ID} className={HEADING}>
            Models moved
          </h2>
          <p className={TEXT}>
            Your models are now in <span className="break-all text-slate">{destination}</span>. Dictation is ready again.
          </p>
          <Buttons>
            <PrimaryButton onClick={onClose}>Done</PrimaryButton>
          </Buttons>
        </>
      );
      break;
    case "error":
      body = (
        <>
          <h2 id={HEADING_ID} className={HEADING}>
            Couldn't move the models
          </h2>
          <p role="alert" className={TEXT}>
            {state.errorText && <span className="text-rose">{state.errorText} </span>}
            Nothing was lost. Your models are still in their original folder and ready to use.
          </p>
          <Buttons>
            <SecondaryButton onClick={onClose}>Close</SecondaryButton>
            <PrimaryButton
              onClick={() => {
                dispatch({ type: "try-again" });
                nextCheck();
              }}
            >
              Try again
            </PrimaryButton>
          </Buttons>
        </>
      );
      break;
  }

  return (
    <ModalDialog
      open
      onDismiss={onClose}
      dismissible={canDismiss(state)}
      // a move under way reports its end to the tab (which reloads the settings)
      holding={state.phase === "moving"}
      labelledBy={HEADING_ID}
      width={440}
      testId="model-relocation-dialog"
    >
      <AnimatePresence mode="wait" initial={false}>
        <motion.div
          key={state.phase}
          data-phase={state.phase}
          initial={{ opacity: 0 }}
          animate={{ opacity: 1 }}
          exit={{ opacity: 0 }}
          transition={{ duration: reduced ? 0 : 0.22 }}
        >
          {body}
        </motion.div>
      </AnimatePresence>
    </ModalDialog>
  );
}

const HEADING = "font-display text-[19px] font-semibold tracking-tight text-slate";
const TEXT = "mt-3 text-[13.5px] leading-relaxed text-steel";

function Buttons({ children }: { children: ReactNode }) {
  return <div className="mt-6 flex flex-wrap justify-end gap-2.5">{children}</div>;
}

function PathRow({ name, path }: { name: string; path: string }) {
  return (
    <div className="flex items-center gap-3">
      <span className="w-10 shrink-0 text-steel">{name}</span>
      <Tooltip content={path} side="auto" className="min-w-0 flex-1">
        <span aria-label={`${name}: ${path}`} tabIndex={0} className="block truncate rounded-sm font-medium text-slate">
          {path}
        </span>
      </Tooltip>
    </div>
  );
}

function SizeRow({ name, value }: { name: string; value: string }) {
  return (
    <div className="flex items-center justify-between gap-3">
      <span className="text-steel">{name}</span>
      <span className="font-medium text-slate tabular-nums">{value}</span>
    </div>
  );
}

/** A third of the track sweeping across every 1.4 s (still with reduced motion). */
function IndeterminateBar({ reduced }: { reduced: boolean }) {
  return (
    <div
      role="progressbar"
      aria-label="Moving your models"
      className="relative h-2 overflow-hidden rounded-full"
      style={{ background: "var(--frost-mesh-1)" }}
    >
      <motion.div
        className="absolute inset-y-0 left-0 w-1/3 rounded-full bg-(image:--accent-fill)"
        initial={{ x: "-100%" }}
        animate={reduced ? { x: "100%" } : { x: ["-100%", "300%"] }}
        transition={reduced ? { duration: 0 } : { duration: 1.4, ease: "easeInOut", repeat: Infinity }}
      />
    </div>
  );
}
