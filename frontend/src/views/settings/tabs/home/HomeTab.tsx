// The Home tab: usage figures, the general switches, the dictation language
// and speech model (with download and deletion), the Lockdown Mode card and
// the "Advanced" section (manual model choice, idle unload times, maximum
// recording length, Qwen's language forcing, model storage, unused models).
// The root owns what outlives the tab: the settings copy, the model routing,
// the language picker, run-on-startup and the Lockdown status.
import { useEffect, useId, useRef, useState, type ReactNode } from "react";
import { motion } from "motion/react";
import { open as openDialog } from "@appshell/dialog";
import {
  API_BASE_URL,
  REQUEST_TIMEOUT_MS,
  deleteSttModel,
  deleteUnusedSttModels,
  withTimeout,
  type EngineConfig,
} from "../../../../foundation/api";
import { errorTypeName } from "../../../../foundation/errors";
import type { SubscribeMessages } from "../../../../foundation/socket";
import {
  AdvancedDisclosure,
  IdleLockPicker,
  SPRING_SETTLE,
  SecondaryButton,
  SelectDropdown,
  TextLinkButton,
  ToggleSwitch,
  ToneBadge,
  Tooltip,
  cn,
  useKitTransition,
  usePrefersReducedMotion,
} from "../../../../ui";
import { ModelRelocationDialog } from "../../dialogs/ModelRelocationDialog";
import type { LockdownStatus } from "../../root/use-lockdown-status";
import { normalizeSelectionMode, speechModelDescription, SPEECH_BACKENDS, type ParakeetFamily } from "../../speech/catalogue";
import { ROW_STAGGER_S, SettingRow } from "../setting-row";
import { DeleteSpeechModelDialog, DeleteUnusedModelsDialog } from "./DeleteModelDialogs";
import {
  THEME_OPTIONS,
  activeArtifact,
  activeBackendOf,
  bulkDeleteFailureText,
  bulkDeleteOutcome,
  deleteFailureText,
  formatRecordingTime,
  initialParakeetFamily,
  languageButtonLabel,
  modelOptions,
  parseMaxRecordingDuration,
  readUsageStats,
  showsDeleteUnused,
  showsModelPicker,
  storageLocation,
  unusedCandidates,
  type ModelOption,
  type UsageStats,
} from "./home-model";
import { FolderIcon, GlobeIcon, InfoIcon, SwitchingArc } from "./home-icons";
import { LockdownCard } from "./LockdownCard";
import { SpeechModelPicker } from "./SpeechModelPicker";
import { useSpeechInventory } from "./use-speech-inventory";

export interface HomeTabProps {
  config: EngineConfig;
  startupEnabled: boolean;
  onStartupChange: (enabled: boolean) => void;
  onConfigChange: (patch: EngineConfig) => void;
  subscribe: SubscribeMessages;
  onRequestOpenLanguagePopup: () => void;
  /** Handed by the root for compatibility; a language change goes through the picker. */
  onRequestLanguageChange?: (code: string) => void;
  downloadInFlight: boolean;
  switchingToModel: string | null;
  sttInventoryRevision?: number;
  onSelectionModeChange: (manual: boolean) => void;
  onSttBackendChange: (backend: string) => void;
  onShowStatus: (message: string, isError: boolean) => void;
  lockStatus: LockdownStatus | null;
  onConfigReload: () => unknown;
  onConfigReplace: (config: EngineConfig) => void;
  openLockdownSetupSignal: number;
}

const STORAGE_PICKER_TITLE = "Choose where to store models";
const CHOOSE_AGAIN_DELAY_MS = 50;

/** The usage figures: read once per showing with a plain request (no log lines); a failure leaves "—". */
function useUsageStats(): UsageStats | null {
  const [stats, setStats] = useState<UsageStats | null>(null);
  useEffect(() => {
    let live = true;
    withTimeout(REQUEST_TIMEOUT_MS, async (signal) => {
      const reply = await fetch(`${API_BASE_URL}/api/stats`, { credentials: "omit", signal });
      if (!reply.ok) return;
      const read = readUsageStats(await reply.json());
      if (live && read) setStats(read);
    }).catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);
  return stats;
}

const text = (v: unknown) => (typeof v === "string" ? v : "");
const seconds = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

export function HomeTab(props: HomeTabProps) {
  const { config, onConfigChange, downloadInFlight, switchingToModel, onShowStatus } = props;
  const reduced = usePrefersReducedMotion();
  const stats = useUsageStats();
  const { inventory, reload } = useSpeechInventory([
    config.language,
    config.stt_backend,
    config.parakeet_model,
    config.stt_model_selection_mode,
    downloadInFlight,
    props.sttInventoryRevision ?? 0,
  ]);
  const [advancedOpen, setAdvancedOpen] = useState(false);
  const [family, setFamily] = useState<ParakeetFamily>(() => initialParakeetFamily(config.parakeet_model));
  const [toDelete, setToDelete] = useState<ModelOption | null>(null);
  const [deleting, setDeleting] = useState(false);
  const [unusedOpen, setUnusedOpen] = useState(false);
  const [deletingUnused, setDeletingUnused] = useState(false);
  const [destination, setDestination] = useState<string | null>(null);

  const artifact = activeArtifact(config, inventory);
  const activeBackend = activeBackendOf(artifact);
  useEffect(() => {
    if (downloadInFlight) return;
    if (artifact === "parakeet-v2") setFamily("english");
    else if (artifact === "parakeet-v3") setFamily("multilingual");
  }, [artifact, downloadInFlight]);

  const mode = normalizeSelectionMode(config.stt_model_selection_mode);
  const options = modelOptions(config.language, activeBackend, inventory);
  const multilingual = activeBackend === "qwen" || (activeBackend === "parakeet" && family === "multilingual");
  const storage = storageLocation(config);

  // ---- Deletions ----

  const confirmDelete = async () => {
    if (!toDelete || deleting) return;
    setDeleting(true);
    const { modelId, name } = toDelete;
    try {
      await deleteSttModel(modelId);
      setToDelete(null);
      onShowStatus(`${name} deleted`, false);
    } catch (err) {
      setToDelete(null);
      console.warn(`[Stt] delete failed error_type=${errorTypeName(err)}`);
      onShowStatus(deleteFailureText(err instanceof Error ? err.message : "", name), true);
    } finally {
      setDeleting(false);
      await reload();
    }
  };

  const confirmDeleteUnused = async () => {
    if (deletingUnused) return;
    setDeletingUnused(true);
    try {
      const reply = await deleteUnusedSttModels();
      setUnusedOpen(false);
      const reloaded = await reload();
      const outcome = bulkDeleteOutcome(reply, reloaded);
      onShowStatus(outcome.message, outcome.isError);
    } catch (err) {
      setUnusedOpen(false);
      console.warn(`[Stt] bulk delete failed error_type=${errorTypeName(err)}`);
      await reload();
      onShowStatus(bulkDeleteFailureText(err instanceof Error ? err.message : ""), true);
    } finally {
      setDeletingUnused(false);
    }
  };

  // Once nothing unused is left its link goes; the focus it had (given back
  // by the dialog) moves to the storage row's button rather than the page.
  const browseRef = useRef<HTMLButtonElement | null>(null);
  const unusedShown = showsDeleteUnused(inventory);
  useEffect(() => {
    if (!unusedShown && (document.activeElement === null || document.activeElement === document.body)) {
      browseRef.current?.focus({ preventScroll: true });
    }
  }, [unusedShown]);

  // ---- Model storage ----

  const chooseFolder = async () => {
    try {
      const picked = await openDialog({ directory: true, multiple: false, title: STORAGE_PICKER_TITLE });
      if (typeof picked === "string" && picked !== "") setDestination(picked);
    } catch {
      // no picker here, or it failed: nothing happens
    }
  };

  let row = 0;
  const modelDescriptionId = useId();

  return (
    <div data-tab-content="home" className="px-8 pt-1 pb-10">
      <StatsCard stats={stats} />

      <SettingRow index={row++} title="Appearance">
        <SelectDropdown
          value={text(config.theme) || "light"}
          options={THEME_OPTIONS}
          onChange={(theme) => onConfigChange({ theme })}
          ariaLabel="Appearance"
        />
      </SettingRow>
      <SettingRow index={row++} title="Run on Startup" description="Start Talvenquirrel automatically when you log in">
        <ToggleSwitch checked={props.startupEnabled} onChange={props.onStartupChange} ariaLabel="Run on Startup" />
      </SettingRow>
      <SettingRow
        index={row++}
        title="Restore clipboard after dictation"
        description="Save your clipboard before pasting and restore it afterwards"
      >
        <ToggleSwitch
          checked={config.clipboard_behavior !== false}
          onChange={(on) => onConfigChange({ clipboard_behavior: on })}
          ariaLabel="Restore clipboard after dictation"
        />
      </SettingRow>
      <SettingRow index={row++} title="Dictation Language">
        <LanguageButton language={config.language} disabled={downloadInFlight} onClick={props.onRequestOpenLanguagePopup} />
      </SettingRow>
      <SettingRow
        index={row++}
        title="Voice Recognition Model"
        description={
          multilingual ? (
            <span>
              Dictate in different languages without switching models.{" "}
              <InfoTip
                className="align-[-2px]"
                label="About multilingual dictation"
                content={
                  <>
                    <span className="block">This multilingual model detects the language automatically for each recording.</span>
                    <span className="block">Keep to one language per recording.</span>
                  </>
                }
              />
            </span>
          ) : undefined
        }
        descriptionId={modelDescriptionId}
        below={
          switchingToModel && (
            <div role="status" className="mt-2 inline-flex items-center gap-2 text-[12.5px] font-medium text-frost-deep">
              <SwitchingArc still={reduced} />
              {`Switching to ${switchingToModel}`}
            </div>
          )
        }
      >
        {activeBackend !== null && showsModelPicker(config, activeBackend) ? (
          <SpeechModelPicker
            options={options}
            activeBackend={activeBackend}
            disabled={downloadInFlight}
            onChoose={(backend) => props.onSttBackendChange(backend)}
            onDelete={setToDelete}
          />
        ) : (
          <span className="text-[13px] font-semibold text-slate">
            {activeBackend === null ? "Loading model..." : SPEECH_BACKENDS[activeBackend]}
          </span>
        )}
        {activeBackend !== null && (
          <InfoTip label="About this model" content={speechModelDescription(activeBackend, family)} />
        )}
        {activeBackend === "parakeet" && family === "multilingual" && <ToneBadge label="Multilingual" tone="neutral" size="sm" />}
      </SettingRow>

      <LockdownCard
        index={row++}
        config={config}
        lockStatus={props.lockStatus}
        openLockdownSetupSignal={props.openLockdownSetupSignal}
        onConfigChange={onConfigChange}
        onConfigReplace={props.onConfigReplace}
      />

      <AdvancedDisclosure open={advancedOpen} onToggle={() => setAdvancedOpen((o) => !o)} entranceDelay={row * ROW_STAGGER_S}>
        <SettingRow index={0} title="Choose speech model manually" description="Keep a compatible speech model when you change languages.">
          <ToggleSwitch
            checked={mode === "manual"}
            disabled={downloadInFlight}
            onChange={(manual) => props.onSelectionModeChange(manual)}
            ariaLabel="Choose speech model manually"
          />
        </SettingRow>
        <SettingRow index={1} title="Unload model when idle" description="Free memory after this long with no use. Never keeps it loaded.">
          <IdleLockPicker
            value={seconds(config.model_timeout)}
            onChange={(v) => onConfigChange({ model_timeout: v })}
            ariaLabel="Unload model when idle"
          />
        </SettingRow>
        <SettingRow index={2} title="Unload cleanup model when idle" description="Free memory after this long with no use. Never keeps it loaded.">
          <IdleLockPicker
            value={seconds(config.enhancement_local_idle_timeout)}
            onChange={(v) => onConfigChange({ enhancement_local_idle_timeout: v })}
            ariaLabel="Unload cleanup model when idle"
          />
        </SettingRow>
        <SettingRow index={3} title="Max Recording Duration" description="Auto-stop after this duration (0 for no limit)">
          <DurationField value={config.max_recording_duration} onChange={(v) => onConfigChange({ max_recording_duration: v })} />
        </SettingRow>
        {mode === "manual" && activeBackend === "qwen" && (
          <SettingRow index={4} title="Force selected language" description="Tell Qwen which language to listen for instead of detecting it.">
            <ToggleSwitch
              checked={config.qwen_force_language === true}
              disabled={downloadInFlight}
              onChange={(on) => onConfigChange({ qwen_force_language: on })}
              ariaLabel="Force selected language"
            />
          </SettingRow>
        )}
        <SettingRow
          index={5}
          last
          title="Model storage location"
          description="Where the speech and cleanup models are kept. Changing this moves about 3.5 GB to the new folder."
          below={
            <div className="mt-3">
              <div className="flex items-center gap-2">
                <Tooltip content={storage.path} side="auto" className="min-w-0 flex-1">
                  <div
                    data-testid="model-storage-path"
                    tabIndex={0}
                    aria-label={`Model storage location: ${storage.path}`}
                    className="flex w-full min-w-0 items-center gap-2 rounded-(--radius-input) border border-(--border-hairline) bg-(--surface-control) px-3 py-2 text-[12.5px] text-slate"
                  >
                    <FolderIcon className="shrink-0 text-steel" />
                    <span className="min-w-0 truncate">{storage.path}</span>
                    {storage.isDefault && <ToneBadge label="Default" tone="frost" size="sm" className="shrink-0" />}
                  </div>
                </Tooltip>
                <SecondaryButton ref={browseRef} aria-label="Browse for model storage folder" onClick={() => void chooseFolder()}>
                  Browse
                </SecondaryButton>
              </div>
              <div className="mt-2 flex flex-wrap gap-3">
                {!storage.isDefault && (
                  <TextLinkButton
                    onClick={() => {
                      const dataDir = text(config.data_dir);
                      if (dataDir !== "") setDestination(dataDir);
                    }}
                  >
                    Reset to default
                  </TextLinkButton>
                )}
                {unusedShown && (
                  <TextLinkButton disabled={downloadInFlight} onClick={() => setUnusedOpen(true)}>
                    Delete unused models
                  </TextLinkButton>
                )}
              </div>
            </div>
          }
        />
      </AdvancedDisclosure>

      <DeleteSpeechModelDialog
        open={toDelete !== null}
        busy={deleting}
        name={toDelete?.name ?? ""}
        onKeep={() => !deleting && setToDelete(null)}
        onDelete={() => void confirmDelete()}
      />
      <DeleteUnusedModelsDialog
        open={unusedOpen}
        busy={deletingUnused}
        unusedBytes={inventory?.unused_size_bytes ?? 0}
        names={unusedCandidates(inventory).map((c) => c.name)}
        onKeep={() => !deletingUnused && setUnusedOpen(false)}
        onDelete={() => void confirmDeleteUnused()}
      />
      {destination !== null && (
        <ModelRelocationDialog
          key={destination}
          destination={destination}
          currentPath={storage.path}
          subscribe={props.subscribe}
          onRelocated={() => void props.onConfigReload()}
          onClose={() => setDestination(null)}
          onChooseAnother={() => {
            setDestination(null);
            setTimeout(() => void chooseFolder(), CHOOSE_AGAIN_DELAY_MS);
          }}
        />
      )}
    </div>
  );
}

function StatsCard({ stats }: { stats: UsageStats | null }) {
  const transition = useKitTransition(SPRING_SETTLE);
  const grouped = (n: number) => n.toLocaleString();
  const figures: Array<[string, string]> = [
    ["Words", stats ? grouped(stats.total_words) : "—"],
    ["Time", stats ? formatRecordingTime(stats.total_recording_ms) : "—"],
    ["Transcriptions", stats ? grouped(stats.total_transcriptions) : "—"],
  ];
  return (
    <motion.div
      data-testid="usage-stats"
      className="mb-2 grid grid-cols-3 gap-3 rounded-(--radius-row) border border-(--border-standard) bg-(--surface-raised) p-4 shadow-glass-sm"
      initial={{ opacity: 0, y: 6 }}
      animate={{ opacity: 1, y: 0 }}
      transition={transition}
    >
      {figures.map(([label, value]) => (
        <div key={label} className="text-center">
          <div className="font-display text-[22px] font-semibold text-slate tabular-nums">{value}</div>
          <div className="mt-0.5 text-[11px] font-semibold tracking-[0.08em] text-steel uppercase">{label}</div>
        </div>
      ))}
    </motion.div>
  );
}

function LanguageButton({ language, disabled, onClick }: { language: unknown; disabled: boolean; onClick: () => void }) {
  const label = languageButtonLabel(language);
  return (
    <button
      type="button"
      aria-label={`Dictation language: ${label}`}
      disabled={disabled}
      onClick={onClick}
      className="inline-flex items-center gap-2 rounded-full border border-(--border-hairline) bg-(--surface-control) px-3.5 py-1.5 text-[13px] font-semibold text-slate transition-colors enabled:hover:bg-(--surface-hover) disabled:cursor-not-allowed disabled:opacity-45"
    >
      <GlobeIcon className="text-steel" />
      {label}
    </button>
  );
}

function InfoTip({ content, label, className }: { content: ReactNode; label: string; className?: string }) {
  return (
    <Tooltip content={content} side="auto" width={260} className={className}>
      <span tabIndex={0} role="img" aria-label={label} className={cn("inline-flex rounded-full text-steel hover:text-slate")}>
        <InfoIcon />
      </span>
    </Tooltip>
  );
}

/** The seconds field keeps what is typed; every edit writes the number (0 when it is not one). */
function DurationField({ value, onChange }: { value: unknown; onChange: (seconds: number) => void }) {
  const stored = typeof value === "number" && Number.isFinite(value) ? String(value) : "";
  const [draft, setDraft] = useState(stored);
  const [focused, setFocused] = useState(false);
  useEffect(() => {
    if (!focused) setDraft(stored);
  }, [stored, focused]);
  return (
    <label className="frost-field-group inline-flex items-center gap-2 rounded-(--radius-input) border border-(--border-hairline) bg-(--surface-control) px-3 py-1.5">
      <input
        type="number"
        min={0}
        step={1}
        inputMode="numeric"
        aria-label="Max Recording Duration"
        value={draft}
        onFocus={() => setFocused(true)}
        onBlur={() => setFocused(false)}
        onChange={(e) => {
          setDraft(e.target.value);
          onChange(parseMaxRecordingDuration(e.target.value));
        }}
        className="w-16 bg-transparent text-right text-[13px] font-semibold text-slate outline-none tabular-nums"
      />
      <span className="text-[12px] text-steel">seconds</span>
    </label>
  );
}

