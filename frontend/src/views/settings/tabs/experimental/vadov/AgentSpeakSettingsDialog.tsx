// Every Vadov Ivivu setting in one place, behind "Configure": the coding
// agents and the command-line program, the shortcut that opens full replies,
// written summaries, the reply window, sending replies by themselves, and
// spoken replies with their engine, voice, speed and volume.
import { useState } from "react";
import type { EngineConfig } from "../../../../../foundation/api";
import type { SendMessage, SubscribeMessages } from "../../../../../foundation/socket";
import { ModalDialog, SegmentedControl, SelectDropdown, ShortcutRecorder, ToggleSwitch, Tooltip } from "../../../../../ui";
import { AgentConnectionList } from "../AgentConnectionList";
import {
  ENGINE_OPTIONS,
  agentConnectionState,
  configuredEngine,
  connectedProviders,
  enabledProviders,
  flag,
  isSpeechEngine,
  resolveSpeechEngine,
  speechOn,
  verifiedProviders,
  type BadgeState,
  type SpeechEngine,
  type StatusText,
} from "../model";
import { AgentSpeakStatusBadge, StatusLine } from "../parts";
import type { VadovShared } from "../use-vadov-state";
import { CloseButton, RangeControl, Section, SettingLine } from "./rows";
import { useViewShortcut } from "./hooks";
import { useVoiceSurface } from "./use-voice-choice";
import { SpeechSpeedRange, VoiceModelInfo, VoicePicker } from "./voice-controls";
import { replyWindowOf, replyWindowText, volumeOf, volumeText } from "./voice";

/** What the tab hands to the settings dialog and the set-up wizard alike. */
export interface AgentSpeakSettingsDialogProps {
  open: boolean;
  onClose: () => void;
  config: EngineConfig;
  onConfigChange: (patch: EngineConfig) => void;
  send: SendMessage;
  subscribe: SubscribeMessages;
  shared: VadovShared;
}

const TITLE_ID = "hud-config-title";

export function AgentSpeakSettingsDialog(props: AgentSpeakSettingsDialogProps) {
  const [childOpen, setChildOpen] = useState(false);
  return (
    <ModalDialog open={props.open} onDismiss={props.onClose} dismissible={!childOpen} labelledBy={TITLE_ID} width={600} testId="agent-speak-settings">
      <DialogBody {...props} onChildOpenChange={setChildOpen} />
    </ModalDialog>
  );
}

/** The dialog's content; mounted afresh at each opening. */
function DialogBody({ onClose, config, onConfigChange, send, subscribe, shared, onChildOpenChange }: AgentSpeakSettingsDialogProps & { onChildOpenChange: (open: boolean) => void }) {
  const [checkingSpeech, setCheckingSpeech] = useState(false);
  const enabled = enabledProviders(config);
  const connected = connectedProviders(enabled, shared.providerResults);
  const anyConnected = connected.codex || connected.claude;
  const status = shared.speechStatus;
  const on = speechOn(config);
  const configured = configuredEngine(config);

  const { player, choice, engine, model, picker } = useVoiceSurface({
    config,
    shared,
    onConfigChange,
    subscribe,
    listing: on,
    onSpeechEnabledChange: shared.onSpeechEnabledChange,
    onChildOpenChange,
  });
  const checking = checkingSpeech || choice.checking;

  // ---- Agent ----
  const viewShortcut = useViewShortcut(config, onConfigChange);
  const agentStatus: StatusText | null = viewShortcut.problem ? { text: viewShortcut.problem, tone: "error" } : null;
  const summaries = flag(config, "agent_summary_text_enabled");
  const replyWindow = replyWindowOf(config);
  const setSummaries = (next: boolean) => {
    const patch: EngineConfig = { agent_summary_text_enabled: next };
    if (next && replyWindow === 6) patch.claude_reply_grace_seconds = 20;
    if (!next && replyWindow === 20) patch.claude_reply_grace_seconds = 6;
    onConfigChange(patch);
  };

  // ---- Voice ----
  const installed = status?.engines?.[engine]?.installed === true;
  const kokoroConfigured = configured === "kokoro";
  const memoryShort = kokoroConfigured && status?.memory?.eligible === false;
  const voiceState: BadgeState = status?.current_download || memoryShort || checking ? "attention" : installed ? "ready" : "attention";
  const voiceStatus: StatusText | null = !on
    ? null
    : kokoroConfigured && status?.reason === "unhealthy_kokoro"
      ? { text: "Higher quality could not start. Try Lower memory instead.", tone: "error" }
      : memoryShort
        ? { text: "Higher quality uses more memory than this computer has spare.", tone: "attention" }
        : !anyConnected
          ? { text: "Connect Codex or Claude Code above so Vadov Ivivu can listen.", tone: "normal" }
          : player.error
            ? { text: "That sample could not play.", tone: "normal" }
            : null;

  const turnSpeech = async (next: boolean) => {
    if (!next) {
      choice.reset();
      shared.onSpeechEnabledChange(false);
      return;
    }
    setCheckingSpeech(true);
    const fresh = (await shared.onRefreshSpeechStatus()) ?? shared.speechStatus;
    setCheckingSpeech(false);
    if (!fresh) return;
    const preferred = isSpeechEngine(fresh.preferred_engine) ? fresh.preferred_engine : resolveSpeechEngine(fresh);
    choice.selectEngine(preferred, fresh, true);
  };

  const devPlugins = status?.plugin_variant === "dev";
  const volume = volumeOf(config);

  return (
    <div data-slot="agent-speak-settings">
      <CloseButton onClick={onClose} />
      <h2 id={TITLE_ID} className="font-display text-[22px] font-semibold tracking-tight text-slate">
        Vadov Ivivu
      </h2>

      <Section
        title="Agent"
        action={
          <AgentSpeakStatusBadge
            state={agentConnectionState({ connected, pending: shared.providerActionPending, results: shared.providerResults })}
          />
        }
      >
        <AgentConnectionList
          connected={connected}
          enabled={enabled}
          pending={shared.providerActionPending}
          verified={verifiedProviders(config)}
          results={shared.providerResults}
          onToggle={shared.onProviderToggle}
          onUpdate={shared.onProviderUpdate}
          density="configure"
        />
        <div className="border-t border-frost/15">
          <SettingLine title="View full response" hint="Opens full replies, questions, and sessions started with the Talvenquirrel CLI.">
            <ShortcutRecorder
              value={viewShortcut.value}
              onChange={viewShortcut.record}
              send={send}
              subscribe={subscribe}
              captureTarget="claude_view"
              clearAriaLabel="Clear View full response shortcut"
              ariaLabel="View full response shortcut"
            />
          </SettingLine>
          <SettingLine title="Show summaries" hint="Shows your coding agent’s short summary in the overlay when it replies.">
            <ToggleSwitch checked={summaries} onChange={setSummaries} ariaLabel="Show written summaries for coding agent replies" />
          </SettingLine>
          <SettingLine title="Reply window" hint="After your coding agent replies, your dictation shortcut answers it for this long.">
            <RangeControl
              label="Reply window"
              min={0}
              max={30}
              step={1}
              value={replyWindow}
              text={replyWindowText(replyWindow)}
              onChange={(v) => onConfigChange({ claude_reply_grace_seconds: Math.round(v) })}
            />
          </SettingLine>
          <SettingLine title="Send replies automatically" hint="Sends your reply the moment dictation stops, with no Enter press.">
            <ToggleSwitch
              checked={flag(config, "claude_reply_auto_submit")}
              onChange={(v) => onConfigChange({ claude_reply_auto_submit: v })}
              ariaLabel="Send replies automatically"
            />
          </SettingLine>
        </div>
        <StatusLine status={agentStatus} className="pb-1" />
      </Section>

      <Section
        title="Voice"
        action={
          <>
            {on && <AgentSpeakStatusBadge state={voiceState} />}
            <Tooltip content="Reads a short summary aloud when your coding agent finishes replying." side="auto" width={240}>
              <ToggleSwitch checked={on} onChange={(v) => void turnSpeech(v)} ariaLabel="Read coding agent replies aloud" />
            </Tooltip>
          </>
        }
      >
        {on ? (
          <>
            <SettingLine title="Speak in">
              <SegmentedControl<string>
                value={config.agent_speech_activation === "always_on" ? "always_on" : "per_session"}
                options={[
                  {
                    value: "per_session",
                    label: "When I ask",
                    hint: devPlugins
                      ? "Use /talvenquirrel-dev:speak in Claude Code or $speak-dev in Codex for that session."
                      : "Use /talvenquirrel:speak in Claude Code or $speak in Codex for that session.",
                  },
                  { value: "always_on", label: "Every session", hint: "Speaks in every session. No command needed." },
                ]}
                onChange={(v) => onConfigChange({ agent_speech_activation: v })}
                ariaLabel="Speak in"
              />
            </SettingLine>
            <SettingLine title="Voice model" info={<VoiceModelInfo />}>
              <SelectDropdown<SpeechEngine>
                value={model}
                options={ENGINE_OPTIONS}
                onChange={(v) => void choice.chooseVoiceModel(v)}
                ariaLabel="Voice model"
                triggerClassName="w-[190px]"
                panelWidth={240}
              />
            </SettingLine>
            <SettingLine title="Voice">
              <VoicePicker {...picker} />
            </SettingLine>
            <SettingLine title="Speed">
              <SpeechSpeedRange config={config} onConfigChange={onConfigChange} />
            </SettingLine>
            <SettingLine title="Volume">
              <RangeControl
                label="Speech volume"
                min={0}
                max={1}
                step={0.05}
                value={volume}
                text={volumeText(volume)}
                onChange={(v) => onConfigChange({ agent_speech_volume: Math.round(v * 100) / 100 })}
              />
            </SettingLine>
            <StatusLine status={voiceStatus} className="pb-1" />
          </>
        ) : (
          <p className="py-3 text-[13px] text-steel">Turn this on to hear coding agent replies.</p>
        )}
      </Section>
      {choice.overlays}
    </div>
  );
}
