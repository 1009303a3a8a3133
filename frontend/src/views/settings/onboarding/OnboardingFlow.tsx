// The first-run set-up, shown in place of the whole settings window while the
// engine's `setup_completed` is false: the welcome with the dictation
// language (the speech model that suits it starts downloading), the
// push-to-talk shortcut, and a test recording whose text lands in a box
// instead of the focused application. Finishing saves `setup_completed`.
import { useCallback, useEffect, useRef, useState } from "react";
import { AnimatePresence, MotionConfig, motion } from "motion/react";
import { open as openDialog } from "@appshell/dialog";
import {
  getModelsDiskFree,
  getSttStatus,
  startModelDownload,
  updateConfig,
  type EngineConfig,
  type SpeechModelInventory,
} from "../../../foundation/api";
import { errorTypeName } from "../../../foundation/errors";
import type { SendMessage, SubscribeMessages } from "../../../foundation/socket";
import { StepDots, TextLinkButton, WizardPrimaryButton, modalDialogOpen, shortcutCaptureActive, useKitTransition, useSubmitGuard } from "../../../ui";
import { LanguagePicker } from "../dialogs/LanguagePicker";
import { LowDiskDialog } from "../dialogs/LowDiskDialog";
import { TitleBar } from "../sidebar/TitleBar";
import type { ConfigChange } from "../tab-props";
import { lacksRoom, lowDiskFigures, modelStorageFolder, planOnboardingModel } from "./onboarding-model";
import { ShortcutStep, TryItOutStep, WelcomeStep } from "./steps";
import { useInsertionSuppressed } from "./use-try-it-out";

export const STORAGE_PICKER_TITLE = "Choose where to store models";

export interface OnboardingFlowProps {
  config: EngineConfig;
  /** Handed down by the root; the flow reads the engine itself. */
  modelLoaded: boolean;
  send: SendMessage;
  subscribe: SubscribeMessages;
  connected: boolean;
  onConfigChange: ConfigChange;
  /** The flow has saved `setup_completed`: the window shows its main layout. */
  onFinish: () => void;
}

type Step = 1 | 2 | 3;

/** The window's background, from the tokens as they are now (the fallbacks are the light theme's). */
export const ONBOARDING_BACKGROUND = Object.freeze({
  backgroundColor: "var(--color-canvas, #EDF4FA)",
  backgroundImage: [
    "radial-gradient(ellipse at 20% 50%, var(--frost-mesh-1, rgba(127,178,222,0.24)), transparent 50%)",
    "radial-gradient(ellipse at 80% 20%, var(--frost-mesh-2, rgba(150,195,232,0.18)), transparent 45%)",
    "radial-gradient(ellipse at 45% 80%, var(--frost-mesh-3, rgba(127,178,222,0.15)), transparent 50%)",
  ].join(", "),
  backgroundSize: "200% 200%",
  backgroundPosition: "30% 30%",
});

/** Keys typed into these go where they were typed, not to the primary button. */
const OWN_ENTER = "input, textarea, select, button, a[href], [contenteditable=''], [contenteditable='true'], [role='button'], [role='option'], [role='listbox'], [role='switch'], [role='checkbox']";

export function OnboardingFlow({ config, send, subscribe, connected, onConfigChange, onFinish }: OnboardingFlowProps) {
  const [step, setStep] = useState<Step>(1);
  const [targetModelId, setTargetModelId] = useState(() => planOnboardingModel(config, null).modelId);
  const [hasRecorded, setHasRecorded] = useState(false);
  const [lowDisk, setLowDisk] = useState<{ freeGb: number; requiredGb: number } | null>(null);
  const [languagePickerOpen, setLanguagePickerOpen] = useState(false);
  const configRef = useRef(config);
  configRef.current = config;
  const once = useSubmitGuard();
  const slide = useKitTransition({ duration: 0.22, ease: [0.2, 0, 0, 1] });

  // Each step entered is logged once (the first at mount).
  const logged = useRef<Step | null>(null);
  useEffect(() => {
    if (logged.current === step) return;
    logged.current = step;
    console.log(`[Onboarding] step=${step} entered`);
  }, [step]);

  // A missing language is English.
  useEffect(() => {
    if (configRef.current.language === null || configRef.current.language === undefined) onConfigChange({ language: "en" });
  }, [onConfigChange]);

  // The test step takes the dictated text instead of the focused application.
  useInsertionSuppressed(send, connected, step === 3);

  const startDownload = (failure: string) => {
    startModelDownload().catch((err) => console.error(`${failure} error_type=${errorTypeName(err)}`));
  };

  const openLowDisk = (check: { free_mb: number; required_mb: number }) => {
    const { freeGb, requiredGb } = lowDiskFigures(check.free_mb, check.required_mb);
    setLowDisk({ freeGb, requiredGb });
  };

  const continueWelcome = async () => {
    let inventory: SpeechModelInventory | null = null;
    try {
      inventory = await getSttStatus();
    } catch (err) {
      console.warn(`[Onboarding] stt status failed error_type=${errorTypeName(err)} action=prepare`);
    }
    const plan = planOnboardingModel(configRef.current, inventory);
    setTargetModelId(plan.modelId);
    try {
      await updateConfig(plan.patch);
    } catch (err) {
      console.error(`[Onboarding] stt selection save failed error_type=${errorTypeName(err)}`);
      return;
    }
    onConfigChange(plan.patch);
    if (plan.needsActivation) {
      if (!plan.targetDownloaded) {
        try {
          const check = await getModelsDiskFree(modelStorageFolder(configRef.current));
          if (lacksRoom(check)) {
            openLowDisk(check);
            return;
          }
        } catch (err) {
          console.warn(`[Onboarding] disk check failed error_type=${errorTypeName(err)} action=continue`);
        }
      }
      startDownload("[Onboarding] startDownload failed");
    }
    console.log("[Onboarding] step=1 completed");
    setStep(2);
  };

  // "Choose a different folder" of the low-disk dialog: the models go there
  // and the download starts; the set-up stays on its first step.
  const retarget = async () => {
    setLowDisk(null);
    let picked: string | null = null;
    try {
      picked = await openDialog({ directory: true, multiple: false, title: STORAGE_PICKER_TITLE });
    } catch {
      picked = null; // no picker: nothing chosen
    }
    if (typeof picked !== "string" || picked === "") return;
    try {
      await updateConfig({ model_storage_dir: picked });
    } catch (err) {
      console.warn(`[Onboarding] model storage save failed error_type=${errorTypeName(err)}`);
      return;
    }
    onConfigChange({ model_storage_dir: picked });
    try {
      const check = await getModelsDiskFree(picked);
      if (lacksRoom(check)) {
        openLowDisk(check);
        return;
      }
    } catch (err) {
      console.warn(`[Onboarding] disk recheck failed error_type=${errorTypeName(err)} action=continue`);
    }
    startDownload("[Onboarding] startDownload (after retarget) failed");
  };

  const finish = async () => {
    try {
      await updateConfig({ setup_completed: true });
    } catch (err) {
      console.error(`[Onboarding] save failed error_type=${errorTypeName(err)}`);
      return;
    }
    onFinish();
  };

  const primaryEnabled = step !== 3 || hasRecorded;
  // one action at a time: a second press while the first runs does nothing
  const primary = () =>
    once(async () => {
      if (step === 1) await continueWelcome();
      else if (step === 2) {
        console.log("[Onboarding] step=2 completed");
        setStep(3);
      } else if (hasRecorded) {
        console.log("[Onboarding] step=3 completed");
        await finish();
      }
    });
  const skip = () => once(finish);

  // Enter outside a field or control (and outside dialogs, and not while a
  // shortcut is being captured) acts as the primary button.
  const primaryRef = useRef(primary);
  primaryRef.current = primary;
  useEffect(() => {
    const onKeyDown = (e: KeyboardEvent) => {
      if (e.key !== "Enter" || e.shiftKey || e.ctrlKey || e.metaKey || e.defaultPrevented || e.isComposing) return;
      if (shortcutCaptureActive() || modalDialogOpen()) return;
      const target = e.target instanceof Element ? e.target : null;
      if (target?.closest(OWN_ENTER) || (target instanceof HTMLElement && target.isContentEditable)) return;
      if (target?.closest("[data-floating-layer]")) return;
      e.preventDefault();
      void primaryRef.current();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);

  const onRecorded = useCallback(() => setHasRecorded(true), []);

  return (
    <MotionConfig reducedMotion="user">
      <div data-slot="onboarding" data-step={step} className="flex h-full w-full flex-col overflow-hidden" style={ONBOARDING_BACKGROUND}>
        <TitleBar />
        <StepDots current={step} total={3} />
        <main className="grid min-h-0 flex-1 place-items-center overflow-y-auto px-6 py-4">
          <AnimatePresence mode="wait" initial={false}>
            <motion.div
              key={step}
              className="flex justify-center"
              initial={{ opacity: 0, x: 24 }}
              animate={{ opacity: 1, x: 0 }}
              exit={{ opacity: 0, x: -24 }}
              transition={slide}
            >
              {step === 1 && <WelcomeStep language={config.language} onOpenLanguagePicker={() => setLanguagePickerOpen(true)} />}
              {step === 2 && (
                <ShortcutStep
                  value={config.push_to_talk_shortcut}
                  onConfigChange={onConfigChange}
                  send={send}
                  subscribe={subscribe}
                  connected={connected}
                />
              )}
              {step === 3 && (
                <TryItOutStep
                  config={config}
                  subscribe={subscribe}
                  targetModelId={targetModelId}
                  onConfigChange={onConfigChange}
                  onRecorded={onRecorded}
                />
              )}
            </motion.div>
          </AnimatePresence>
        </main>
        <footer className="flex shrink-0 items-center justify-end gap-5 px-8 pt-2 pb-7">
          {step !== 1 && <TextLinkButton onClick={() => void skip()}>Skip &amp; finish</TextLinkButton>}
          <WizardPrimaryButton label={step === 3 ? "Finish" : "Continue"} onClick={() => void primary()} disabled={!primaryEnabled} animated />
        </footer>
      </div>
      <LanguagePicker
        open={languagePickerOpen}
        selectedCode={typeof config.language === "string" ? config.language : "en"}
        onSelect={(code) => {
          setLanguagePickerOpen(false);
          onConfigChange({ language: code });
        }}
        onClose={() => setLanguagePickerOpen(false)}
      />
      <LowDiskDialog
        open={lowDisk !== null}
        freeDiskGb={lowDisk?.freeGb ?? 0}
        requiredDiskGb={lowDisk?.requiredGb}
        showCloudOption={false}
        onSwitchToCloud={() => undefined}
        onChooseFolder={() => void retarget()}
        onDismiss={() => setLowDisk(null)}
      />
    </MotionConfig>
  );
}
