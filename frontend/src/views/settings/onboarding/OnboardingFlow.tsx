// Placeholder until the first-run set-up is built. It keeps the set-up's way
// out: "Skip & finish" saves that set-up is done and lets the window go on.
import { useState } from "react";
import { updateConfig, type EngineConfig } from "../../../foundation/api";
import { errorTypeName } from "../../../foundation/errors";
import type { SendMessage, SubscribeMessages } from "../../../foundation/socket";
import { TitleBar } from "../sidebar/TitleBar";
import type { ConfigChange } from "../tab-props";
import { WINDOW_BACKGROUND } from "../window-background";

export interface OnboardingFlowProps {
  config: EngineConfig;
  modelLoaded: boolean;
  send: SendMessage;
  subscribe: SubscribeMessages;
  connected: boolean;
  onConfigChange: ConfigChange;
  onFinish: () => void;
}

export function OnboardingFlow({ onFinish }: OnboardingFlowProps) {
  const [busy, setBusy] = useState(false);
  const skip = async () => {
    setBusy(true);
    try {
      await updateConfig({ setup_completed: true });
      onFinish();
    } catch (err) {
      console.error(`[Onboarding] finish failed error_type=${errorTypeName(err)}`);
      setBusy(false);
    }
  };
  return (
    <div data-placeholder="onboarding" className="flex h-full w-full flex-col" style={WINDOW_BACKGROUND}>
      <TitleBar />
      <div className="flex flex-1 flex-col items-center justify-center gap-4 px-10 text-center">
        <h1 className="font-display text-2xl font-light text-slate">Welcome to Talvenquirrel</h1>
        <p className="max-w-md text-[13px] leading-relaxed text-steel">
          The first-run set-up will stand here: your dictation language and its speech model, your push-to-talk
          shortcut and a first test dictation.
        </p>
        <button
          type="button"
          disabled={busy}
          onClick={() => void skip()}
          className="text-[12px] font-medium text-steel hover:text-slate disabled:opacity-50"
        >
          Skip &amp; finish
        </button>
      </div>
    </div>
  );
}
