// The first three steps of the Vadov Ivivu set-up wizard: connecting the
// coding agents, how replies appear (and the voice), and the shortcut that
// opens full replies. The fourth is the live test (AgentSpeakSetupTest).
import { useEffect, useId, useState, type ReactNode } from "react";
import { AnimatePresence, motion } from "motion/react";
import { revealItemInDir } from "@appshell/opener";
import {
  getAgentSpeakPluginDetail,
  getCodexPluginDetail,
  type AgentPluginDetail,
  type EngineConfig,
} from "../../../../../foundation/api";
import type { SendMessage, SubscribeMessages } from "../../../../../foundation/socket";
import { ChevronRightIcon, Icon, SegmentedControl, ShortcutRecorder, ToggleSwitch, Tooltip, useKitTransition } from "../../../../../ui";
import { AgentConnectionList } from "../AgentConnectionList";
import {
  ENGINE_OPTIONS,
  PROVIDERS,
  PROVIDER_NAMES,
  agentConnectionState,
  configuredEngine,
  shortcutText,
  verifiedProviders,
  type Provider,
  type ProviderFlags,
  type SpeechEngine,
  type StatusText,
} from "../model";
import { AgentSpeakStatusBadge, KeyCaps } from "../parts";
import type { VadovShared } from "../use-vadov-state";
import { useAlive, useLatest, useViewShortcut } from "./hooks";
import { SettingLine } from "./rows";
import { SetupStepFrame } from "./step-frame";
import { useVoiceSurface } from "./use-voice-choice";
import { SpeechSpeedRange, VoiceModelInfo, VoicePicker } from "./voice-controls";

/** What every step is given by the wizard. */
export interface StepProps {
  /** The settings with the wizard's reply modes in them. */
  config: EngineConfig;
  onCanAdvanceChange: (can: boolean) => void;
  onChildDialogOpenChange: (open: boolean) => void;
}

// ---- Step 1 ----

const EMPTY_DETAIL: AgentPluginDetail = { plugin_dir: null, hook_definition: null };

/** " · Added 1 hook" or " · Added <n> hooks" for a hook definition whose "hooks" object is not empty; else nothing. */
export function hooksAddedText(definition: string | null): string {
  if (!definition) return "";
  let parsed: unknown;
  try {
    parsed = JSON.parse(definition);
  } catch {
    return "";
  }
  const hooks = typeof parsed === "object" && parsed !== null ? (parsed as { hooks?: unknown }).hooks : undefined;
  if (typeof hooks !== "object" || hooks === null || Array.isArray(hooks)) return "";
  const n = Object.keys(hooks).length;
  return n === 0 ? "" : n === 1 ? " · Added 1 hook" : ` · Added ${n} hooks`;
}

const sameDetail = (a: AgentPluginDetail, b: AgentPluginDetail) => a.plugin_dir === b.plugin_dir && a.hook_definition === b.hook_definition;

async function fetchDetail(get: () => Promise<AgentPluginDetail>): Promise<AgentPluginDetail> {
  try {
    const d = await get();
    return {
      plugin_dir: typeof d?.plugin_dir === "string" && d.plugin_dir !== "" ? d.plugin_dir : null,
      hook_definition: typeof d?.hook_definition === "string" ? d.hook_definition : null,
    };
  } catch {
    return EMPTY_DETAIL;
  }
}

export function SetupConnectStep({
  config,
  shared,
  connected,
  enabled,
  onCanAdvanceChange,
  onChildDialogOpenChange,
}: StepProps & { shared: VadovShared; connected: ProviderFlags; enabled: ProviderFlags }) {
  const [open, setOpen] = useState(false);
  const [details, setDetails] = useState<Record<Provider, AgentPluginDetail>>({ codex: EMPTY_DETAIL, claude: EMPTY_DETAIL });
  const panelId = useId();
  const chevron = useKitTransition({ duration: 0.15 });
  const reveal = useKitTransition({ duration: 0.18 });
  const alive = useAlive();

  useEffect(() => {
    onChildDialogOpenChange(false);
    onCanAdvanceChange(connected.codex || connected.claude);
  }, [connected.codex, connected.claude, onCanAdvanceChange, onChildDialogOpenChange]);

  // fetched at mount and whenever a connection or a result changes
  const results = shared.providerResults;
  useEffect(() => {
    let current = true;
    void Promise.all([fetchDetail(getCodexPluginDetail), fetchDetail(getAgentSpeakPluginDetail)]).then(([codex, claude]) => {
      if (!current || !alive.current) return;
      setDetails((shown) => (sameDetail(shown.codex, codex) && sameDetail(shown.claude, claude) ? shown : { codex, claude }));
    });
    return () => {
      current = false;
    };
  }, [connected.codex, connected.claude, results.codex, results.claude, alive]);

  return (
    <SetupStepFrame
      heading="Connect your coding agents"
      text="Install Talvenquirrel for Codex, Claude Code, or both. Connected agents can show and speak their replies here."
      action={<AgentSpeakStatusBadge state={agentConnectionState({ connected, pending: shared.providerActionPending, results })} />}
    >
      <AgentConnectionList
        connected={connected}
        enabled={enabled}
        pending={shared.providerActionPending}
        verified={verifiedProviders(config)}
        results={results}
        onToggle={shared.onProviderToggle}
        onUpdate={shared.onProviderUpdate}
        density="setup"
      />
      <div className="mt-2 border-t border-frost/15 pt-3">
        <button
          type="button"
          aria-expanded={open}
          aria-controls={panelId}
          onClick={() => setOpen((o) => !o)}
          className="inline-flex items-center gap-1.5 text-[12.5px] font-semibold text-steel hover:text-slate"
        >
          <motion.span animate={{ rotate: open ? 90 : 0 }} transition={chevron} className="inline-flex">
            <ChevronRightIcon size={12} />
          </motion.span>
          What Talvenquirrel added
        </button>
        <AnimatePresence initial={false}>
          {open && (
            <motion.div
              id={panelId}
              key="added"
              initial={{ height: 0, opacity: 0 }}
              animate={{ height: "auto", opacity: 1 }}
              exit={{ height: 0, opacity: 0 }}
              transition={reveal}
              className="overflow-hidden"
            >
              <ul className="mt-2 divide-y divide-frost/15 rounded-(--radius-row) border border-frost/20 bg-frost/[0.05]">
                {PROVIDERS.map((p) => (
                  <AddedRow key={p} provider={p} detail={details[p]} connected={connected[p]} />
                ))}
              </ul>
            </motion.div>
          )}
        </AnimatePresence>
      </div>
    </SetupStepFrame>
  );
}

function FolderIcon() {
  return (
    <Icon size={14}>
      <path d="M3.5 7.5a2 2 0 0 1 2-2h4l2 2h7a2 2 0 0 1 2 2v7.5a2 2 0 0 1-2 2h-13a2 2 0 0 1-2-2z" />
    </Icon>
  );
}

function AddedRow({ provider, detail, connected }: { provider: Provider; detail: AgentPluginDetail; connected: boolean }) {
  const name = PROVIDER_NAMES[provider];
  const dir = detail.plugin_dir;
  const added = connected ? hooksAddedText(detail.hook_definition) : "";
  const tooltip = dir ? "Show in Explorer" : "Available after a coding agent is connected.";
  return (
    <li className="flex items-center justify-between gap-3 px-3 py-2.5" data-provider={provider}>
      <div className="min-w-0">
        <div className="text-[13px] font-semibold text-slate">
          {name}
          {added && <span className="font-normal text-steel">{added}</span>}
        </div>
        {dir && <div className="mt-0.5 truncate font-mono text-[11px] text-steel" title={dir}>{dir}</div>}
      </div>
      <Tooltip content={tooltip} side="auto" width={220}>
        <button
          type="button"
          disabled={!dir}
          aria-label={dir ? `Show in Explorer for ${name}: ${dir}` : `Show in Explorer for ${name}`}
          aria-describedby={undefined}
          onClick={() => {
            if (dir) revealItemInDir(dir).catch(() => undefined);
          }}
          className="inline-flex size-8 shrink-0 items-center justify-center rounded-full border border-frost/30 bg-(--surface-raised) text-steel transition-colors enabled:hover:text-slate disabled:cursor-not-allowed disabled:opacity-45"
        >
          <FolderIcon />
          {!dir && <span className="sr-only">Available after a coding agent is connected.</span>}
        </button>
      </Tooltip>
    </li>
  );
}

// ---- Step 2 ----

const AT_LEAST_ONE = "At least one reply mode must remain enabled.";

export interface ReplyModeStepProps extends StepProps {
  shared: VadovShared;
  onConfigChange: (patch: EngineConfig) => void;
  subscribe: SubscribeMessages;
  showSummaries: boolean;
  readAloud: boolean;
  onShowSummariesChange: (on: boolean) => void;
  onReadAloudChange: (on: boolean) => void;
  /** The wizard calls the step's commit on "Continue". */
  registerCommit: (commit: (() => void) | null) => void;
}

export function SetupReplyModeStep({
  config,
  shared,
  onConfigChange,
  subscribe,
  showSummaries,
  readAloud,
  onShowSummariesChange,
  onReadAloudChange,
  registerCommit,
  onCanAdvanceChange,
  onChildDialogOpenChange,
}: ReplyModeStepProps) {
  const [downloadFailed, setDownloadFailed] = useState(false);
  const lockId = useId();
  const status = shared.speechStatus;
  const { player, choice, engine, model, picker } = useVoiceSurface({
    config,
    shared,
    onConfigChange,
    subscribe,
    listing: readAloud,
    onChildOpenChange: onChildDialogOpenChange,
  });
  useEffect(() => onCanAdvanceChange(true), [onCanAdvanceChange]);
  const alive = useAlive();

  // commit: queue the listed engine's download when reading aloud needs it
  const latest = useLatest({ readAloud, status, engine, onDownload: shared.onDownload });
  useEffect(() => {
    registerCommit(() => {
      const { readAloud: speak, status: s, engine: e, onDownload } = latest.current;
      const info = s?.engines?.[e];
      if (!speak || !s || !info || info.installed === true || info.downloading === true || s.current_download === e) return;
      setDownloadFailed(false);
      onDownload([e]).catch(() => {
        if (alive.current) setDownloadFailed(true);
      });
    });
    return () => registerCommit(null);
  }, [registerCommit, latest, alive]);

  const stepStatus: StatusText | null = !readAloud
    ? null
    : configuredEngine(config) === "kokoro" && status?.reason === "unhealthy_kokoro"
      ? { text: "Higher quality could not start. Try Lower memory instead.", tone: "error" }
      : downloadFailed
        ? { text: "Could not start the download. You can try again on the last step.", tone: "error" }
        : player.error
          ? { text: "That sample could not play.", tone: "normal" }
          : null;

  return (
    <SetupStepFrame heading="Choose how replies appear" text="Choose whether replies appear as written summaries, spoken audio, or both." status={stepStatus}>
      <span id={lockId} className="sr-only">
        {AT_LEAST_ONE}
      </span>
      <div className="divide-y divide-frost/15">
        <ModeRow title="Show summaries" description="Display a written summary in the overlay.">
          <ToggleSwitch
            checked={showSummaries}
            disabled={showSummaries && !readAloud}
            onChange={onShowSummariesChange}
            ariaLabel="Show written summaries for coding agent replies"
            ariaDescribedBy={lockId}
          />
        </ModeRow>
        <ModeRow title="Read replies aloud" description="Play summaries using your selected voice.">
          <ToggleSwitch checked={readAloud} disabled={readAloud && !showSummaries} onChange={onReadAloudChange} ariaLabel="Read coding agent replies aloud" ariaDescribedBy={lockId} />
        </ModeRow>
        {readAloud && (
          <div className="pt-1">
            <SettingLine title="Voice model" hint="Balance quality and memory use." info={<VoiceModelInfo />}>
              <SegmentedControl<SpeechEngine>
                value={model}
                options={ENGINE_OPTIONS}
                onChange={(v) => {
                  setDownloadFailed(false);
                  void choice.chooseVoiceModel(v);
                }}
                ariaLabel="Voice model"
                className="w-[240px] justify-between [&>*]:flex-1"
              />
            </SettingLine>
            <SettingLine title="Voice" hint="Choose how spoken summaries sound.">
              <VoicePicker {...picker} triggerWidth={198} panelWidth={240} />
            </SettingLine>
            <SettingLine title="Speed" hint="Adjust how quickly replies are read.">
              <SpeechSpeedRange config={config} onConfigChange={onConfigChange} />
            </SettingLine>
          </div>
        )}
      </div>
      {choice.overlays}
    </SetupStepFrame>
  );
}

function ModeRow({ title, description, children }: { title: string; description: string; children: ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-4 py-3">
      <div>
        <div className="text-[13.5px] font-semibold text-slate">{title}</div>
        <div className="mt-0.5 text-[12.5px] text-steel">{description}</div>
      </div>
      {children}
    </div>
  );
}

// ---- Step 3 ----

export function SetupShortcutStep({
  config,
  onConfigChange,
  send,
  subscribe,
  onCanAdvanceChange,
  onChildDialogOpenChange,
}: StepProps & { onConfigChange: (patch: EngineConfig) => void; send: SendMessage; subscribe: SubscribeMessages }) {
  const viewShortcut = useViewShortcut(config, onConfigChange);
  const error = viewShortcut.problem;
  const ptt = shortcutText(config, "push_to_talk_shortcut");
  const toggle = shortcutText(config, "toggle_shortcut");

  useEffect(() => onChildDialogOpenChange(false), [onChildDialogOpenChange]);
  useEffect(() => onCanAdvanceChange(error === null), [error, onCanAdvanceChange]);

  const status: StatusText | null = error
    ? { text: error, tone: "error" }
    : !ptt && !toggle
      ? { text: "No dictation shortcut is set, so you cannot reply by voice yet.", tone: "attention" }
      : null;

  return (
    <SetupStepFrame heading="Set your shortcut" text="The HUD shows short summaries. Use this shortcut to open the full reply." status={status}>
      <ShortcutRecorder
        value={viewShortcut.value}
        onChange={viewShortcut.record}
        send={send}
        subscribe={subscribe}
        captureTarget="claude_view"
        clearable={false}
        ariaLabel="View full response shortcut"
      />
      {(ptt || toggle) && (
        <p data-slot="reply-keys" className="mt-3 text-[13px] leading-relaxed text-steel">
          To reply,{" "}
          {ptt && (
            <>
              hold <KeyCaps shortcut={ptt} />
            </>
          )}
          {ptt && toggle && " or "}
          {toggle && (
            <>
              tap <KeyCaps shortcut={toggle} />
            </>
          )}
          . Vadov Ivivu adds no new shortcut.
        </p>
      )}
    </SetupStepFrame>
  );
}

