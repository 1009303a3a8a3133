// The Enhancement tab: whether dictated text is cleaned up, by which
// provider (the on-device model, or one the person brings), what that
// provider needs, and the advanced cleanup settings. Text leaves the
// computer only through a connection the person reviewed and consented to;
// under Lockdown Mode only the on-device model is used.
//
// The on-device models and the speed check live in local/ and speed/, the
// profiles with their prompts in profiles/.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { motion } from "motion/react";
import { cancelLocalModelDownload, deleteLocalModel, startLocalModelDownload, type EngineConfig } from "../../../../foundation/api";
import type { SendMessage, SubscribeMessages } from "../../../../foundation/socket";
import {
  AdvancedDisclosure,
  SPRING_SETTLE,
  SecondaryButton,
  ShieldCheckIcon,
  ToggleSwitch,
  useKitTransition,
  usePrefersReducedMotion,
} from "../../../../ui";
import type { LockdownStatus } from "../../root/use-lockdown-status";
import type { ConfigChange } from "../../tab-props";
import { ROW_STAGGER_S, SettingRow } from "../setting-row";
import { AdvancedSection } from "./AdvancedSection";
import { cardState, cardSummary } from "./connection/card-model";
import { ConnectionControls } from "./connection/ConnectionControls";
import { ProviderConnectionCard } from "./connection/ProviderConnectionCard";
import { useApiKeyField } from "./connection/use-api-key-field";
import { useCloudModels } from "./connection/use-cloud-models";
import { useEndpointFields } from "./connection/use-endpoint-fields";
import { liveConsentTuple, tupleKey } from "./consent";
import { afterReviewStep, pickStep, switchOnStep } from "./flows";
import { DownloadProgressDialog } from "../../dialogs/DownloadProgressDialog";
import { LowDiskDialog } from "../../dialogs/LowDiskDialog";
import { LowMemoryDialog } from "../../dialogs/LowMemoryDialog";
import { GEMMA_4 } from "./local/catalogue";
import {
  chooseModelStep,
  currentModelFacts,
  gpuVerdictFor,
  localReadiness,
  modelOptions,
  showsModelDropdown,
} from "./local/local-models";
import { LocalLines, LocalModelDropdown, LocalProviderRowAction } from "./local/LocalModelSection";
import { useLocalModels } from "./local/use-local-models";
import { ProfilesSection } from "./profiles/ProfilesSection";
import { promptFixedByModel, testerGate, trainedModes } from "./profiles/prompt-model";
import { LocalCleanupNudge } from "./speed/LocalCleanupNudge";
import { SlowModelDialog } from "./speed/SlowModelDialog";
import { SpeedCheckDialog } from "./speed/SpeedCheckDialog";
import {
  applySpeedCheckVerdict,
  customizableModelRequest,
  mergedVerdicts,
  speedCheckRequest,
  type SpeedCheckMode,
  type SpeedCheckRequest,
  type SpeedCheckStart,
  type SpeedCheckVerdict,
} from "./speed/verdicts";
import { PrivacyReviewDialog } from "./PrivacyReviewDialog";
import {
  PROVIDER_MODEL_FIELDS,
  configuredModel,
  configuredProvider,
  customHostOf,
  effectiveProvider,
  providerLabel,
  storedKey,
} from "./providers";
import { IDLE_STATUS, type EnhancementStatus } from "./status";
import { StatusPill } from "./StatusPill";
import { useConnectionCheck } from "./use-connection-check";
import { useConsentLookup } from "./use-consent-lookup";
import { useHeldWhilePressed } from "./use-held-while-pressed";

/** Local-storage keys an older version kept; removed when the tab opens. */
export const LEGACY_STORAGE_KEYS = ["tq.powermode.resolvedApps.v1", "tq.powermode.siteIcons.v1"] as const;
/** Freshly downloaded models of a failed speed check are deleted this long after its verdict. */
export const FRESH_MODEL_DELETE_DELAY_MS = 400;
/** The model the root's Gemini offer switches to. */
export const GEMINI_FLASH_MODEL = "gemini-3.5-flash";
export const NOT_ALLOWED_TEXT = "Connection settings changed. Review the privacy notice before sending text.";
export const TURN_ON_TO_CHECK_TEXT = "Turn on Enhancement to test prompts or check the connection.";

export interface EnhancementTabProps {
  config: EngineConfig;
  onConfigChange: ConfigChange;
  configSaveRevision: number;
  onRequestPrivacyModal: (provider: string) => void;
  acknowledgedProviders: string[];
  onConsentChanged: () => void;
  subscribe: SubscribeMessages;
  send: SendMessage;
  connected: boolean;
  autoRecheck: boolean;
  onAutoRecheckHandled: () => void;
  geminiFlashSwitchSignal: number;
  /** The root clears the Gemini switch signal once the tab has acted on it. */
  onGeminiFlashSwitchHandled?: () => void;
  lockStatus: LockdownStatus;
  onNavigateHome: () => void;
}

/** One block of the tab, rising into place a little after the one before it. */
function Rise({ index, children, className }: { index: number; children: ReactNode; className?: string }) {
  const transition = useKitTransition({ ...SPRING_SETTLE, delay: index * ROW_STAGGER_S });
  return (
    <motion.div className={className} initial={{ opacity: 0, y: 6 }} animate={{ opacity: 1, y: 0 }} transition={transition}>
      {children}
    </motion.div>
  );
}

export function EnhancementTab(props: EnhancementTabProps) {
  const { config, onConfigChange, configSaveRevision, onRequestPrivacyModal, acknowledgedProviders, lockStatus } = props;
  const reducedMotion = usePrefersReducedMotion();
  // Lockdown Mode as the settings say it, or as the engine last announced it.
  const lockdown = config.lockdown_mode === true || lockStatus.enabled;
  const configured = configuredProvider(config);
  const effective = effectiveProvider(config, lockdown);

  const [status, setStatus] = useState<EnhancementStatus>(IDLE_STATUS);
  const toIdle = useCallback(() => setStatus(IDLE_STATUS), []);
  const fields = useEndpointFields(config, onConfigChange);
  const live = liveConsentTuple(config, fields.texts);
  const liveKey = tupleKey(live);
  const consent = useConsentLookup({
    active: !lockdown && configured !== "local",
    tuple: live,
    tupleKey: liveKey,
    configuredProvider: configured,
    lockdown,
    configSaveRevision,
    acknowledgedKey: acknowledgedProviders.join("\n"),
    onLookupStart: toIdle,
  });
  const answered = consent.state !== null && consent.state.key === liveKey ? consent.state : null;
  const allowed = lockdown || configured === "local" || answered?.allowed === true;
  useConnectionCheck({
    config,
    tupleKey: liveKey,
    allowed,
    lockdown,
    configSaveRevision,
    setStatus,
    onConsentRequired: consent.markNotAllowed,
  });
  const keyField = useApiKeyField({ config, provider: configured, onConfigChange, setStatus, onConsentChanged: props.onConsentChanged });
  const cloudModels = useCloudModels(effective);
  const models = useLocalModels({ config, onConfigChange, subscribe: props.subscribe, setStatus, configuredProvider: configured });
  const local = localReadiness(config, models.list);
  const currentLocal = currentModelFacts(config, models.list, models.downloading?.id ?? null);

  const [reviewed] = useState(() => new Set<string>());
  // the provider under review stays named while its dialog leaves
  const [review, setReview] = useState<{ id: string; open: boolean }>({ id: "", open: false });
  const [speedCheck, setSpeedCheck] = useState<SpeedCheckRequest | null>(null);
  const [slowModel, setSlowModel] = useState<{ modelId: string; variant: "cached" | "fresh" } | null>(null);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [cardOpen, setCardOpen] = useState(false);
  const [advancedOpen, setAdvancedOpen] = useState(false);

  useEffect(() => {
    for (const key of LEGACY_STORAGE_KEYS) {
      try {
        localStorage.removeItem(key);
      } catch {
        // storage unavailable: nothing to remove
      }
    }
  }, []);

  const state = useHeldWhilePressed(cardState(effective, storedKey(config, configured), status.kind));
  const lastState = useRef(state);
  useEffect(() => {
    if (lastState.current === "unconfigured" && state !== "unconfigured") setCardOpen(true);
    lastState.current = state;
  }, [state]);
  const cardShownOpen = cardOpen || state === "unconfigured" || !allowed;

  /** The endpoint and model as typed go into the settings, then the root opens the notice for them. */
  const startConsentFlow = () => {
    fields.commit(configured);
    onRequestPrivacyModal(configured);
  };

  const actAfterReview = (id: string) => {
    if (afterReviewStep(id) === "set-with-cleanup-off") onConfigChange({ enhancement_provider: id, enhancement_enabled: false });
    else onRequestPrivacyModal(id);
  };

  const pickProvider = (id: string) => {
    switch (pickStep(id, local, reviewed)) {
      case "speed-check":
        startSpeedCheck("intro");
        return;
      case "set-local":
        onConfigChange({ enhancement_provider: "local" });
        return;
      case "review":
        setReview({ id, open: true });
        return;
      default:
        actAfterReview(id);
    }
  };
  const pickRef = useRef(pickProvider);
  pickRef.current = pickProvider;

  // ---- the speed check ----

  const speedContext = { config, list: models.list, lockdown, configuredProvider: configured };
  // a start asked for before the model list was read waits for it
  const [pendingStart, setPendingStart] = useState<{ start: SpeedCheckStart; mode: SpeedCheckMode } | null>(null);
  const startSpeedCheck = (start: SpeedCheckStart, mode: SpeedCheckMode = "setup") => {
    if (!models.loaded) {
      setPendingStart({ start, mode });
      return;
    }
    const request = speedCheckRequest(start, mode, speedContext);
    if (request) setSpeedCheck(request);
  };
  const startRef = useRef(startSpeedCheck);
  startRef.current = startSpeedCheck;
  useEffect(() => {
    if (!models.loaded || !pendingStart) return;
    setPendingStart(null);
    startRef.current(pendingStart.start, pendingStart.mode);
  }, [models.loaded, pendingStart]);

  // The engine asked for a recheck (new graphics hardware): once per visit, once the models are known.
  const recheckServed = useRef(false);
  const { autoRecheck, onAutoRecheckHandled } = props;
  useEffect(() => {
    if (!autoRecheck || !models.loaded || recheckServed.current) return;
    recheckServed.current = true;
    startRef.current("prefilter", "recheck");
    onAutoRecheckHandled();
  }, [autoRecheck, models.loaded, onAutoRecheckHandled]);

  // The invitation to try cleanup on the device, decided once when the tab opens.
  const [nudgeOpen, setNudgeOpen] = useState(() => {
    const configuredModel = typeof config.enhancement_local_model === "string" && config.enhancement_local_model !== "" ? config.enhancement_local_model : GEMMA_4;
    return (
      gpuVerdictFor(config.enhancement_local_gpu_verdicts, configuredModel) === "not_run" &&
      configured !== "local" &&
      config.enhancement_local_nudge_seen !== true
    );
  });
  const answerNudge = (check: boolean) => {
    setNudgeOpen(false);
    onConfigChange({ enhancement_local_nudge_seen: true });
    if (check) startSpeedCheck("intro");
  };

  const applyVerdict = (verdict: SpeedCheckVerdict) => {
    const request = speedCheck;
    setSpeedCheck(null);
    const plan = applySpeedCheckVerdict(verdict, request, { ...speedContext, installedIds: models.list?.installedIds ?? [] });
    if (plan.patch) onConfigChange(plan.patch);
    if (plan.reload) models.reload();
    if (plan.download) models.startDownloadFlow(plan.download);
    if (plan.remove.length > 0) {
      const ids = plan.remove;
      setTimeout(() => {
        void Promise.allSettled(ids.map((id) => deleteLocalModel(id))).then(() => models.reload());
      }, FRESH_MODEL_DELETE_DELAY_MS);
    }
    if (plan.pickGemini && configured !== "gemini") pickRef.current("gemini");
  };

  // ---- choosing an on-device model ----

  const options = models.list ? modelOptions(config, models.list) : [];
  // the lines about the current model stand under the dropdown when there is one, else under the provider list
  const withModelDropdown = showsModelDropdown(options);
  const localLines = (
    <LocalLines current={currentLocal} onDownload={() => models.startDownloadFlow(currentLocal.id)} onRecheck={() => startSpeedCheck("prefilter", "recheck")} />
  );
  const chooseModel = (id: string) => {
    if (!models.list) return;
    const step = chooseModelStep(id, currentLocal.id, config, models.list, models.activating);
    switch (step.kind) {
      case "activate":
        models.activate(id);
        return;
      case "slow-model":
        setSlowModel({ modelId: id, variant: step.variant });
        return;
      case "speed-check":
        setSpeedCheck(customizableModelRequest(configured));
        return;
      case "set":
        onConfigChange({ enhancement_local_model: id });
        return;
    }
  };

  // The root's Gemini offer: the Flash model, then Gemini picked as from the list.
  const handledSignal = useRef(0);
  const { geminiFlashSwitchSignal, onGeminiFlashSwitchHandled } = props;
  useEffect(() => {
    if (geminiFlashSwitchSignal === 0 || geminiFlashSwitchSignal === handledSignal.current) return;
    handledSignal.current = geminiFlashSwitchSignal;
    onConfigChange({ enhancement_gemini_model: GEMINI_FLASH_MODEL });
    pickRef.current("gemini");
    onGeminiFlashSwitchHandled?.();
  }, [geminiFlashSwitchSignal, onConfigChange, onGeminiFlashSwitchHandled]);

  const onSwitch = (on: boolean) => {
    if (!on) {
      onConfigChange({ enhancement_enabled: false });
      setStatus(IDLE_STATUS);
      return;
    }
    switch (switchOnStep({ effective, local, key: storedKey(config, configured), allowed })) {
      case "speed-check":
        startSpeedCheck("intro");
        return;
      case "open-card":
        setCardOpen(true);
        return;
      case "consent":
        startConsentFlow();
        return;
      case "turn-on":
        onConfigChange({ enhancement_enabled: true });
    }
  };

  const customHost = customHostOf(config);
  const ollamaEndpoint = fields.texts.ollamaEndpoint.trim();
  const summary = cardSummary({
    lockdown,
    configured,
    effective,
    customModel: fields.texts.customModel,
    ollamaModel: fields.texts.ollamaModel,
    cloudModel: configuredModel(config, effective) ?? "",
    models: cloudModels.provider === effective ? cloudModels.models : [],
  });
  const enabled = config.enhancement_enabled === true;
  let row = 0;

  return (
    <div data-tab-content="enhancement" className="px-8 pt-1 pb-10">
      <Rise index={row++} className="flex min-h-10 items-center gap-3 pb-2">
        <h1 className="font-display text-2xl font-light text-slate">Enhancement</h1>
        <StatusPill status={status} provider={configured} />
      </Rise>

      {lockdown && (
        <Rise index={row++}>
          <div
            data-testid="lockdown-banner"
            className="mb-2 flex items-center gap-2.5 rounded-(--radius-row) border border-(--border-accent) bg-(--halo-frost) px-3.5 py-2.5 text-[12.5px] text-slate"
          >
            <ShieldCheckIcon size={16} className="shrink-0 text-frost-deep" />
            <span className="min-w-0 flex-1">Lockdown limits AI cleanup to the on-device model.</span>
            <button
              type="button"
              aria-label="Manage Lockdown Mode"
              onClick={props.onNavigateHome}
              className="rounded-sm text-[12.5px] font-semibold text-frost-deep underline-offset-2 hover:underline"
            >
              Manage
            </button>
          </div>
        </Rise>
      )}

      <SettingRow index={row++} last title="AI Enhancement" description="Clean up dictation with an AI model.">
        <ToggleSwitch checked={enabled} onChange={onSwitch} ariaLabel="AI Enhancement" />
      </SettingRow>

      <Rise index={row++} className="mt-1">
        <ProviderConnectionCard
          state={state}
          provider={effective}
          providerLabel={providerLabel(effective)}
          summary={summary}
          reducedMotion={reducedMotion}
          open={cardShownOpen}
          toggle={() => setCardOpen(!cardShownOpen)}
          onDone={() => setCardOpen(false)}
          customHost={customHost}
          ollamaEndpoint={ollamaEndpoint}
          controls={
            <ConnectionControls
              provider={effective}
              picker={{
                open: pickerOpen,
                setOpen: setPickerOpen,
                currentLabel: providerLabel(effective),
                currentValue: effective,
                onProviderPicked: pickProvider,
                onRowChosen: toIdle,
                lockdown,
                customHost,
                ollamaEndpoint,
                renderLocalRowAction: (close) => (
                  <LocalProviderRowAction
                    provider={effective}
                    current={currentLocal}
                    onDelete={models.deleteModel}
                    onDownload={models.startDownloadFlow}
                    close={close}
                  />
                ),
              }}
              keyField={keyField}
              fields={fields}
              cloudModels={cloudModels}
              configuredCloudModel={configuredModel(config, effective) ?? ""}
              onCloudModelChange={(model) => {
                const field = PROVIDER_MODEL_FIELDS[effective];
                if (field) onConfigChange({ [field]: model });
              }}
              localModelSection={withModelDropdown ? undefined : localLines}
              localModelBelow={
                withModelDropdown ? (
                  <>
                    <LocalModelDropdown
                      // closed again whenever one of its actions opens a dialog
                      key={`${models.downloading?.id ?? ""}:${models.lowDisk ? 1 : 0}:${models.lowMemory ? 1 : 0}`}
                      options={options}
                      value={currentLocal.id}
                      onChoose={chooseModel}
                      onDelete={models.deleteModel}
                      onDownload={models.startDownloadFlow}
                    />
                    {localLines}
                  </>
                ) : undefined
              }
            />
          }
        />
      </Rise>

      {effective !== "local" && (
        <Rise index={row++} className="mt-3 space-y-1.5 px-1 text-[12px] leading-snug text-steel">
          {!allowed && (
            <div data-testid="consent-banner" className="mb-2 flex flex-wrap items-center gap-x-3 gap-y-2">
              {answered?.error ? (
                <p role="alert" className="min-w-0 flex-1 font-medium text-rose">
                  {answered.error}
                </p>
              ) : (
                <p className="min-w-0 flex-1 font-medium text-slate">{NOT_ALLOWED_TEXT}</p>
              )}
              <SecondaryButton onClick={startConsentFlow} className="px-3 py-1.5 text-[12.5px]">
                Review privacy notice
              </SecondaryButton>
            </div>
          )}
          <p>Checks use fixed test text, not your transcripts or profile instructions.</p>
          {!enabled && <p>{TURN_ON_TO_CHECK_TEXT}</p>}
        </Rise>
      )}

      <Rise index={row++}>
        <ProfilesSection
          config={config}
          onConfigChange={onConfigChange}
          send={props.send}
          subscribe={props.subscribe}
          connected={props.connected}
          promptFixed={promptFixedByModel(configured, currentLocal.listed ? currentLocal.entry : undefined)}
          trainedModes={trainedModes(currentLocal.listed ? currentLocal.entry : undefined)}
          testerGate={testerGate({ config, allowed, effective, statusKind: status.kind, cardState: state })}
        />
      </Rise>

      <AdvancedDisclosure open={advancedOpen} onToggle={() => setAdvancedOpen((o) => !o)} entranceDelay={row++ * ROW_STAGGER_S}>
        <AdvancedSection config={config} onConfigChange={onConfigChange} showSafeguards={effective !== "local"} />
      </AdvancedDisclosure>

      <PrivacyReviewDialog
        open={review.open}
        provider={review.id}
        customHost={customHost}
        onCancel={() => setReview((r) => ({ ...r, open: false }))}
        onContinue={() => {
          if (!review.open) return;
          setReview((r) => ({ ...r, open: false }));
          reviewed.add(review.id);
          actAfterReview(review.id);
        }}
      />
      {speedCheck && (
        <SpeedCheckDialog
          startPhase={speedCheck.start}
          mode={speedCheck.mode}
          benchMode={speedCheck.benchMode}
          benchModelId={speedCheck.benchModelId}
          failureFallback={speedCheck.failureFallback}
          applyModelOnSuccess={speedCheck.applyModelOnSuccess}
          currentModelId={currentLocal.id}
          subscribe={props.subscribe}
          localDownloads={models.localDownloads}
          connected={props.connected}
          onCancel={() => setSpeedCheck(null)}
          onVerdict={applyVerdict}
          labelOf={(id) => models.list?.entries.find((e) => e.id === id)?.label || undefined}
        />
      )}
      <SlowModelDialog
        open={slowModel !== null}
        modelId={slowModel?.modelId ?? ""}
        variant={slowModel?.variant ?? "cached"}
        subscribe={props.subscribe}
        connected={props.connected}
        onUse={(id, verdict) => {
          setSlowModel(null);
          onConfigChange({
            enhancement_local_model: id,
            enhancement_local_gpu_verdicts: mergedVerdicts(config.enhancement_local_gpu_verdicts, { [id]: verdict }),
          });
        }}
        onKeep={() => setSlowModel(null)}
      />
      {nudgeOpen && <LocalCleanupNudge onDismiss={() => answerNudge(false)} onCheck={() => answerNudge(true)} />}
      {models.downloading && (
        <DownloadProgressDialog
          title="Downloading your on-device AI"
          subtitle={`Cleanup runs on this computer. About ${models.downloading.disk_mb} MB.`}
          subscribe={models.localDownloads}
          startFn={() => startLocalModelDownload(models.downloading!.id)}
          cancelFn={cancelLocalModelDownload}
          onComplete={models.downloadFinished}
          onCancel={models.downloadCancelled}
        />
      )}
      <LowDiskDialog
        open={models.lowDisk !== null}
        freeDiskGb={models.lowDisk?.freeGb ?? 0}
        requiredDiskGb={models.lowDisk?.requiredGb}
        onChooseFolder={models.chooseFolder}
        onSwitchToCloud={models.closeLowDisk}
        onDismiss={models.closeLowDisk}
      />
      <LowMemoryDialog
        open={models.lowMemory !== null}
        systemRamGb={models.lowMemory?.systemRamGb ?? 0}
        onContinue={models.downloadAnyway}
        onSwitchToCloud={models.closeLowMemory}
        onDismiss={models.closeLowMemory}
      />
    </div>
  );
}
