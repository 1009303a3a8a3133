// The Experimental tab: Pin Mode (the shortcut that pins the focused window
// as every dictation's target, and pressing Enter after a dictation lands
// there) and Vadov Ivivu, which lets coding agents' replies be seen and heard
// in the HUD and answered by voice. The engine owns the pinning, the hooks and
// the speech; the tab edits settings, starts the set-up wizard the first time
// and opens the settings dialog afterwards, and keeps the state both share.
import { Suspense, lazy, useId, useState } from "react";
import { motion } from "motion/react";
import { QuietButton, SPRING_SETTLE, SettingsGroup, ShortcutRecorder, ToggleSwitch, shortcutNote, useKitTransition } from "../../../../ui";
import type { EngineConfig } from "../../../../foundation/api";
import type { SettingsTabProps } from "../../tab-props";
import { ROW_STAGGER_S, SettingRow } from "../setting-row";
import { agentSpeakRowState, flag, pinShortcutOthers, shortcutText } from "./model";
import { AgentSpeakStatusBadge } from "./parts";
import { useVadovState } from "./use-vadov-state";

const VadovDialogs = lazy(() => import("./vadov/VadovDialogs").then((m) => ({ default: m.VadovDialogs })));

/** The keys of the wizard's saved settings that the tab takes over when it finishes. */
const WIZARD_KEYS = ["agent_speak_setup_completed", "agent_summary_text_enabled", "agent_speech_enabled", "claude_reply_grace_seconds"] as const;

export function ExperimentalTabView(props: SettingsTabProps) {
  const { config, onConfigChange, send, subscribe, connected, onShowStatus } = props;
  const shared = useVadovState({ config, onConfigChange, subscribe, onShowStatus });
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [setupOpen, setSetupOpen] = useState(false);
  const headingRise = useKitTransition(SPRING_SETTLE);
  const descriptionId = useId();

  const pinShortcut = shortcutText(config, "pin_toggle_shortcut");
  const pinNote = shortcutNote(pinShortcut, pinShortcutOthers(config));
  const setupDone = flag(config, "agent_speak_setup_completed");
  const rowState = agentSpeakRowState(config, connected, shared.speechStatus);

  const onWizardFinish = (saved: EngineConfig) => {
    setSetupOpen(false);
    const patch: EngineConfig = {};
    for (const key of WIZARD_KEYS) if (key in saved) patch[key] = saved[key];
    onConfigChange(patch);
  };

  return (
    <div data-tab-content="experimental" className="px-8 pt-1 pb-10">
      <motion.div initial={{ opacity: 0, y: 8 }} animate={{ opacity: 1, y: 0 }} transition={headingRise} className="pb-3">
        <h1 className="font-display text-2xl font-light text-slate">Experimental</h1>
        <p className="mt-1 text-[13px] text-steel">Early features we&apos;re still testing, so they may change.</p>
      </motion.div>

      {/* the tab's heading stands above it: the group keeps the space groups have between them */}
      <SettingsGroup title="Pin Mode" entranceDelay={ROW_STAGGER_S}>
        <SettingRow
          index={2}
          title="Pin shortcut"
          description="Pin the focused window so dictation always lands there"
          below={
            pinNote && (
              <p role="note" className="mt-2 text-[12px] leading-snug text-caution-deep">
                {pinNote}
              </p>
            )
          }
        >
          <ShortcutRecorder
            value={pinShortcut}
            onChange={(keys) => onConfigChange({ pin_toggle_shortcut: keys })}
            send={send}
            subscribe={subscribe}
            captureTarget="pin_toggle"
            clearAriaLabel="Clear Pin shortcut"
            ariaLabel="Pin shortcut"
          />
        </SettingRow>
        <SettingRow index={3} last title="Auto-submit dictation" description="Press Enter after dictating into a pinned window">
          <ToggleSwitch
            checked={flag(config, "pinned_auto_submit")}
            onChange={(on) => onConfigChange({ pinned_auto_submit: on })}
            ariaLabel="Auto-submit dictation"
          />
        </SettingRow>
      </SettingsGroup>

      <div className="mt-4 border-t border-(--divider)" />
      <SettingRow
        index={4}
        last
        title={
          <span className="inline-flex items-center gap-2.5">
            Vadov Ivivu
            <AgentSpeakStatusBadge state={rowState} />
          </span>
        }
        description="See and hear your coding agent's replies"
        descriptionId={descriptionId}
      >
        {setupDone ? (
          <QuietButton aria-label="Configure Vadov Ivivu" onClick={() => setSettingsOpen(true)} className="px-3.5 py-1.5 text-[12.5px]">
            Configure
          </QuietButton>
        ) : (
          <ToggleSwitch checked={setupOpen} onChange={setSetupOpen} ariaLabel="Vadov Ivivu" ariaDescribedBy={descriptionId} />
        )}
      </SettingRow>

      <Suspense fallback={null}>
        <VadovDialogs
          settingsOpen={settingsOpen}
          setupOpen={setupOpen}
          onSettingsClose={() => setSettingsOpen(false)}
          onSetupClose={() => setSetupOpen(false)}
          onSetupFinish={onWizardFinish}
          config={config}
          onConfigChange={onConfigChange}
          send={send}
          subscribe={subscribe}
          shared={shared}
        />
      </Suspense>
    </div>
  );
}
