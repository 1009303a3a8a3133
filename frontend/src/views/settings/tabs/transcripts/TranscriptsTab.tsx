// The Transcripts tab. While Lockdown Mode keeps the history locked, the
// unlock screen stands in the tab's place (fading in and out), so nothing of
// the history is mounted; otherwise the tab's view, still to be built.
import { AnimatePresence, motion } from "motion/react";
import type { EngineConfig } from "../../../../foundation/api";
import type { SubscribeMessages } from "../../../../foundation/socket";
import { usePrefersReducedMotion } from "../../../../ui";
import type { LockdownStatus } from "../../root/use-lockdown-status";
import type { ConfigChange } from "../../tab-props";
import { TabPlaceholder } from "../../placeholders";
import { TranscriptsUnlockScreen } from "./TranscriptsUnlockScreen";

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

export function TranscriptsTab({ lockStatus }: TranscriptsTabProps) {
  const reduced = usePrefersReducedMotion();
  const transition = reduced ? { duration: 0 } : FADE;
  return (
    <AnimatePresence mode="wait" initial={false}>
      {lockStatus.locked ? (
        <motion.div key="locked" className="h-full" initial={{ opacity: 0 }} animate={{ opacity: 1 }} exit={{ opacity: 0 }} transition={transition}>
          <TranscriptsUnlockScreen initialLockoutSeconds={lockStatus.lockoutRemainingSeconds} onUnlocked={lockStatus.refresh} />
        </motion.div>
      ) : (
        <motion.div key="history" className="h-full" initial={{ opacity: 0 }} animate={{ opacity: 1 }} exit={{ opacity: 0 }} transition={transition}>
          <TabPlaceholder title="Transcripts">
            The Transcripts tab will stand here: your dictation history with its search, playback and how long it is kept.
          </TabPlaceholder>
        </motion.div>
      )}
    </AnimatePresence>
  );
}
