// A page for the browser tests and for looking at the Lockdown views on their
// own: the set-up wizard, the management dialogs and the transcripts unlock
// screen against the engine, wired as the Home card and the Transcripts tab
// wire them, with log capture as in every window. It also shows what reached
// this page of other pages' Lockdown changes (framework event and broadcast
// channel). What the views handed back is kept on window.__lockdown.
import "../../../../styles/index.css";
import { StrictMode, useCallback, useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { listen } from "@appshell/event";
import { acknowledgeLockdown, getConfig, getLockdownStatus, type EngineConfig } from "../../../../foundation/api";
import { LOCKDOWN_CHANGED_EVENT, LOCKDOWN_CHANNEL_NAME, startLogCapture } from "../../../../foundation/log-capture";
import { useEventSocket } from "../../../../foundation/socket";
import { SecondaryButton } from "../../../../ui";
import { TranscriptsUnlockScreen } from "../../tabs/transcripts/TranscriptsUnlockScreen";
import { ChangeLockdownPasswordDialog } from "../ChangeLockdownPasswordDialog";
import { LockdownManageDialog } from "../LockdownManageDialog";
import { LockdownScopeReviewDialog } from "../LockdownScopeReviewDialog";
import { LockdownSetupWizard, type LockdownSetupStep } from "../LockdownSetupWizard";
import { LOCKDOWN_ACK_VERSION, needsLockdownScopeReview } from "../scope";
import { TurnOffLockdownDialog } from "../TurnOffLockdownDialog";
import { ViewRecoveryCodeDialog } from "../ViewRecoveryCodeDialog";

startLogCapture();

declare global {
  interface Window {
    __lockdown: { configsSynced: number; disabled: number; closed: number; unlocked: number; heard: string[] };
  }
}
window.__lockdown = { configsSynced: 0, disabled: 0, closed: 0, unlocked: 0, heard: [] };

const params = new URLSearchParams(location.search);
document.documentElement.dataset.theme = params.get("theme") === "dark" ? "dark" : "light";

type Open = "none" | "wizard" | "manage" | "turn-off" | "password" | "recovery";

function LockdownPage() {
  const socket = useEventSocket();
  const [status, setStatus] = useState<Awaited<ReturnType<typeof getLockdownStatus>> | null>(null);
  const [config, setConfig] = useState<EngineConfig>({});
  const [open, setOpen] = useState<Open>("none");
  const [wizardStep, setWizardStep] = useState<LockdownSetupStep>("ack");
  const [reviewAnswered, setReviewAnswered] = useState(false);
  const [lockShown, setLockShown] = useState(0);
  const [heard, setHeard] = useState<string[]>([]);

  const refresh = useCallback(async () => {
    const [s, c] = await Promise.all([getLockdownStatus(), getConfig()]);
    setStatus(s);
    setConfig(c);
  }, []);
  useEffect(() => void refresh(), [refresh]);
  useEffect(
    () =>
      socket.subscribe((m) => {
        if (m.type === "transcripts.locked") setLockShown((n) => n + 1);
        if (m.type === "transcripts.locked" || m.type === "lockdown.changed") void refresh();
      }, ["transcripts.locked", "lockdown.changed"]),
    [socket.subscribe, refresh],
  );

  // What reaches this page of Lockdown changes made in other pages.
  useEffect(() => {
    const note = (text: string) => {
      window.__lockdown.heard.push(text);
      setHeard((h) => [...h, text]);
      void refresh();
    };
    const unlisten = listen<unknown>(LOCKDOWN_CHANGED_EVENT, (e) => note(`event ${JSON.stringify(e.payload)}`));
    const channel = new BroadcastChannel(LOCKDOWN_CHANNEL_NAME);
    channel.onmessage = (e: MessageEvent) => note(`channel ${JSON.stringify(e.data)}`);
    return () => {
      void unlisten.then((f) => f());
      channel.close();
    };
  }, [refresh]);

  const managed = status?.managed === true;
  const on = config.lockdown_mode === true || managed;
  const hasEnvelope = status?.has_envelope === true;
  const idle = typeof config.lockdown_idle_lock_seconds === "number" ? config.lockdown_idle_lock_seconds : 300;
  const adopt = (next: EngineConfig) => {
    window.__lockdown.configsSynced += 1;
    setConfig(next);
  };
  const close = () => {
    window.__lockdown.closed += 1;
    setOpen("none");
  };
  const review = !reviewAnswered && open !== "turn-off" && status !== null && needsLockdownScopeReview(status.enabled, status.acknowledged_version ?? null);

  return (
    <main className="min-h-screen bg-canvas p-6 font-body text-slate">
      <div className="flex flex-wrap items-center gap-2">
        <output
          data-testid="status"
          data-connected={socket.connected}
          data-known={status !== null}
          data-on={on}
          data-locked={status?.locked === true}
          data-envelope={hasEnvelope}
          className="mr-3 text-[13px] font-semibold"
        >
          Lockdown Mode {on ? "on" : "off"}
          {status?.locked ? ", history locked" : ""}
        </output>
        <SecondaryButton
          onClick={() => {
            setWizardStep("ack");
            setOpen("wizard");
          }}
        >
          Turn on
        </SecondaryButton>
        <SecondaryButton
          onClick={() => {
            setWizardStep("transcripts");
            setOpen("wizard");
          }}
        >
          Set up saving transcripts
        </SecondaryButton>
        <SecondaryButton disabled={!on} onClick={() => setOpen("manage")}>
          Manage
        </SecondaryButton>
        <SecondaryButton disabled={!on || managed} onClick={() => setOpen("turn-off")}>
          Turn off
        </SecondaryButton>
      </div>
      <ul data-testid="heard" className="mt-2 text-[11px] text-steel">
        {heard.map((h, i) => (
          <li key={i}>{h}</li>
        ))}
      </ul>

      <section data-testid="transcripts-area" className="mt-4 rounded-(--radius-card) border border-(--border-standard) bg-(--surface-card)">
        {status?.locked ? (
          <TranscriptsUnlockScreen
            key={lockShown}
            initialLockoutSeconds={status.lockout_remaining_seconds}
            onUnlocked={() => {
              window.__lockdown.unlocked += 1;
              return refresh();
            }}
          />
        ) : (
          <p data-testid="history" className="px-8 py-10 text-[13px] text-steel">
            {hasEnvelope ? "Your history is unlocked." : "No locked history."}
          </p>
        )}
      </section>

      <LockdownSetupWizard
        open={open === "wizard"}
        idleLockSeconds={idle}
        currentSaveAudio={typeof config.save_audio === "boolean" ? config.save_audio : null}
        currentTranscriptRetentionDays={typeof config.transcript_retention_days === "number" ? config.transcript_retention_days : null}
        initialStep={wizardStep}
        ackAccepted={status?.acknowledged_version === LOCKDOWN_ACK_VERSION}
        onClose={close}
        onConfigSynced={adopt}
        onLockRefresh={refresh}
      />
      <TurnOffLockdownDialog
        open={open === "turn-off" && !managed}
        hasEnvelope={hasEnvelope}
        onCancel={close}
        onDisabled={(next) => {
          window.__lockdown.disabled += 1;
          setReviewAnswered(true);
          setOpen("none");
          if (next) adopt(next);
          void refresh();
        }}
      />
      <LockdownManageDialog
        open={open === "manage"}
        managed={managed}
        hasEnvelope={hasEnvelope}
        idleLockSeconds={idle}
        onIdleLockChange={() => undefined}
        onChangePassword={() => setOpen("password")}
        onViewRecovery={() => setOpen("recovery")}
        onStartSaving={() => {
          setWizardStep("transcripts");
          setOpen("wizard");
        }}
        onDisable={() => setOpen("turn-off")}
        onClose={close}
      />
      <ChangeLockdownPasswordDialog
        open={open === "password"}
        onCancel={close}
        onChanged={() => {
          close();
          void refresh();
        }}
      />
      <ViewRecoveryCodeDialog open={open === "recovery"} onCancel={close} onRegenerated={() => void refresh()} />
      <LockdownScopeReviewDialog
        open={review}
        managed={managed}
        onContinue={async () => {
          await acknowledgeLockdown(LOCKDOWN_ACK_VERSION);
          setReviewAnswered(true);
          await refresh();
        }}
        onTurnOff={() => setOpen("turn-off")}
      />
    </main>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <LockdownPage />
  </StrictMode>,
);
