// The Transcripts tab. Its history face lists, searches and opens past
// dictations; its import face takes audio files; while Lockdown Mode keeps
// the history locked, the unlock screen stands in the tab's place (fading
// in and out), so nothing of the history is mounted. The confirmations
// before deleting stay outside that switch.
import { Suspense, lazy, useCallback, useRef, useState, type ReactNode } from "react";
import { AnimatePresence, motion } from "motion/react";
import { clearTranscripts, deleteTranscript, purgeTranscripts, type EngineConfig } from "../../../../foundation/api";
import { errorTypeName } from "../../../../foundation/errors";
import type { SubscribeMessages } from "../../../../foundation/socket";
import { usePrefersReducedMotion } from "../../../../ui";
import { DEV_TOOLS_ENABLED, useExperimentalFeatures } from "../../experimental-features";
import type { LockdownStatus } from "../../root/use-lockdown-status";
import type { ConfigChange } from "../../tab-props";
import type { TranscriptToolsSlotProps } from "./TranscriptCard";
import { TranscriptConfirmDialog } from "./TranscriptConfirmDialog";
import { TranscriptImportView } from "./TranscriptImportView";
import { TranscriptListView } from "./TranscriptListView";
import { TranscriptsUnlockScreen } from "./TranscriptsUnlockScreen";
import { retentionDaysOf, retentionLabel, retentionNeedsConfirmation } from "./transcripts-model";

export interface TranscriptsTabProps {
  config: EngineConfig;
  onConfigChange: ConfigChange;
  subscribe: SubscribeMessages;
  devEnabled: boolean;
  activeModelId: unknown;
  activeModel?: unknown;
  lockStatus: LockdownStatus;
  onRequestLockdownSetup: () => void;
}

const FADE = { type: "tween", duration: 0.15 } as const;

// The development tools exist only in builds that turn them on; in any
// other build this is null and their code is left out.
// (the build's own constants, so that the bundler drops the import)
const TranscriptTools = __TQ_EXPERIMENTAL_FEATURES__ || __TQ_DEV_TOOLS__ ? lazy(() => import("./tools/TranscriptTools")) : null;

type Face = "list" | "import";

export function TranscriptsTab(props: TranscriptsTabProps) {
  const { config, onConfigChange, lockStatus } = props;
  const reduced = usePrefersReducedMotion();
  const transition = reduced ? { duration: 0 } : FADE;
  const [face, setFace] = useState<Face>("list");
  const [pendingRetention, setPendingRetention] = useState<number | null>(null);
  const [deleteAllPending, setDeleteAllPending] = useState(false);
  const [pendingDelete, setPendingDelete] = useState<string | null>(null);
  const shownRetention = useRef(0);
  const experimental = useExperimentalFeatures();
  const devTools = DEV_TOOLS_ENABLED && props.devEnabled;
  const bakeoffAvailable = experimental && config.lockdown_mode !== true && !lockStatus.enabled && !lockStatus.locked;

  const chooseRetention = useCallback(
    (days: number) => {
      if (retentionNeedsConfirmation(retentionDaysOf(config.transcript_retention_days), days)) setPendingRetention(days);
      else onConfigChange({ transcript_retention_days: days });
    },
    [config.transcript_retention_days, onConfigChange],
  );

  const confirmRetention = () => {
    const days = pendingRetention;
    setPendingRetention(null);
    if (days === null) return;
    onConfigChange({ transcript_retention_days: days });
    purgeTranscripts(days).catch((err) => console.error(`[Transcripts] purge failed error_type=${errorTypeName(err)}`));
  };
  const confirmDeleteAll = () => {
    setDeleteAllPending(false);
    clearTranscripts().catch((err) => console.error(`[Transcripts] clear failed error_type=${errorTypeName(err)}`));
  };
  const confirmDelete = () => {
    const id = pendingDelete;
    setPendingDelete(null);
    if (id === null) return;
    // the list changes when the engine says so ("transcripts.changed")
    deleteTranscript(id).catch((err) => console.error(`[Transcripts] delete failed error_type=${errorTypeName(err)}`));
  };

  const renderTools = useCallback(
    (slot: TranscriptToolsSlotProps): ReactNode =>
      TranscriptTools && (experimental || devTools) ? (
        <Suspense fallback={null}>
          <TranscriptTools
            {...slot}
            subscribe={props.subscribe}
            reenhance={experimental}
            bakeoff={bakeoffAvailable}
            candidateTest={devTools}
            activeModelId={typeof props.activeModelId === "string" ? props.activeModelId : null}
          />
        </Suspense>
      ) : null,
    [experimental, devTools, bakeoffAvailable, props.subscribe, props.activeModelId],
  );
  const toolsOn = TranscriptTools !== null && (experimental || devTools);

  // (the dialog keeps its words while it fades out)
  if (pendingRetention !== null) shownRetention.current = pendingRetention;
  const pendingDays = shownRetention.current;
  return (
    <>
      <AnimatePresence mode="wait" initial={false}>
        {lockStatus.locked ? (
          <motion.div key="locked" className="h-full" initial={{ opacity: 0 }} animate={{ opacity: 1 }} exit={{ opacity: 0 }} transition={transition}>
            <TranscriptsUnlockScreen initialLockoutSeconds={lockStatus.lockoutRemainingSeconds} onUnlocked={lockStatus.refresh} />
          </motion.div>
        ) : (
          <motion.div key={face} className="h-full" initial={{ opacity: 0 }} animate={{ opacity: 1 }} exit={{ opacity: 0 }} transition={transition}>
            {face === "list" ? (
              <TranscriptListView
                config={config}
                onConfigChange={onConfigChange}
                subscribe={props.subscribe}
                lockStatus={lockStatus}
                onRequestLockdownSetup={props.onRequestLockdownSetup}
                onOpenImport={() => setFace("import")}
                onRequestDelete={setPendingDelete}
                onRequestRetention={chooseRetention}
                onRequestDeleteAll={() => setDeleteAllPending(true)}
                renderTools={toolsOn ? renderTools : undefined}
              />
            ) : (
              <TranscriptImportView subscribe={props.subscribe} onBack={() => setFace("list")} />
            )}
          </motion.div>
        )}
      </AnimatePresence>

      <TranscriptConfirmDialog
        open={pendingRetention !== null}
        title={`Keep only the last ${retentionLabel(pendingDays)}?`}
        body={`Transcripts older than ${retentionLabel(pendingDays)} will be deleted, along with their audio. This cannot be undone.`}
        confirmLabel="Delete older"
        onConfirm={confirmRetention}
        onCancel={() => setPendingRetention(null)}
      />
      <TranscriptConfirmDialog
        open={deleteAllPending}
        title="Delete all transcripts?"
        body="This removes every transcript and its audio. It can't be undone."
        confirmLabel="Delete all"
        onConfirm={confirmDeleteAll}
        onCancel={() => setDeleteAllPending(false)}
      />
      <TranscriptConfirmDialog
        open={pendingDelete !== null}
        title="Delete this transcript?"
        body="This deletes the transcript and its audio. This cannot be undone."
        confirmLabel="Delete"
        onConfirm={confirmDelete}
        onCancel={() => setPendingDelete(null)}
      />
    </>
  );
}
