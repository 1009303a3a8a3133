// The root of the settings window once the licence agreement is accepted.
// It holds the window's copy of the engine's settings (the only writer of
// it), the window's one event socket, the Lockdown status, the status line,
// and decides what fills the window: the curtain, the first-run agreement,
// the set-up flow or the main layout with its overlays.

import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from "react";
import { AnimatePresence, motion, MotionConfig } from "motion/react";
import {
  getBenchmarkVerdict,
  getByokConsent,
  getConfig,
  getEulaStatus,
  getHealth,
  updateConfig,
  acknowledgeLockdown,
  eulaState,
  type EulaStatus,
} from "../../foundation/api";
import { DRAG_REGION_ATTRIBUTE } from "@appshell/core";
import { dialogHoldActive, useModalDialogOpen } from "../../ui";
import { errorTypeName } from "../../foundation/errors";
import { flushFrontendLogs } from "../../foundation/log-capture";
import { subscribeDownloads } from "../../foundation/messages";
import { useEventSocket, type SocketMessage, type SubscribeMessages } from "../../foundation/socket";
import { openSourceDownloadUrl } from "../../updater";
import { EULA_INLINE_BACKDROP_STYLE, EulaPopup } from "../popup-eula/eula-popup-view";
import { consentErrorMessage } from "./consent-errors";
import { ByokConsentDialog } from "./dialogs/ByokConsentDialog";
import { DownloadProgressDialog } from "./dialogs/DownloadProgressDialog";
import { DEV_TOOLS_ENABLED, EXPERIMENTAL_FEATURES_ENABLED, ExperimentalFeaturesContext } from "./experimental-features";
import { LoadingCurtain } from "./LoadingCurtain";
import { LockdownScopeReviewDialog } from "./lockdown/LockdownScopeReviewDialog";
import { LOCKDOWN_ACK_VERSION, needsLockdownScopeReview } from "./lockdown/scope";
import { TurnOffLockdownDialog } from "./lockdown/TurnOffLockdownDialog";
import { dismissedOfferIds } from "./offers/catalogue";
import { offerGatesClear } from "./offers/gates";
import { OPEN_SOURCE_OFFER_ID, SpotlightOffers, type OfferRequest } from "./offers/SpotlightOffers";
import { OnboardingFlow } from "./onboarding/OnboardingFlow";
import { pageOnce } from "./root/page-once";
import { openFeedback, showUpdatePopup, usePopupOrchestration, usePopupsHidden } from "./popups";
import { IDLE_ACTIVITY, useRootSocketMessages, type DictationActivity } from "./root/root-messages";
import { useRunOnStartup } from "./root/run-on-startup";
import { firstRunPayload, useEulaOverlays } from "./root/use-eula-overlays";
import { useConfigRetry } from "./root/use-config-retry";
import { useLockdownStatus } from "./root/use-lockdown-status";
import { useMissingModelProbe } from "./root/use-missing-model-probe";
import { useProviderConsent } from "./root/use-provider-consent";
import { useSettingsMirrors } from "./root/use-settings-mirrors";
import { useStatusMessage } from "./root/use-status-message";
import { Sidebar } from "./sidebar/Sidebar";
import { SpeechModelRoutingOverlays } from "./speech/SpeechModelRoutingOverlays";
import { useSpeechModelRouting } from "./speech/use-speech-model-routing";
import type { TabId } from "./sidebar/tabs";
import { TitleBar } from "./sidebar/TitleBar";
import { createConfigStore, type ConfigStore } from "./store/config-store";
import type { SettingsTabProps } from "./tab-props";
import { consentTupleFromConfig } from "./tabs/enhancement/consent";
import { TabView, type TabContext } from "./tabs/registry";
import { WINDOW_BACKGROUND } from "./window-background";

export const SETTLED_AFTER_MS = 1800;
export const SAVE_FAILED_FALLBACK = "Could not save settings. Check the values and try again.";
const DEV_ENABLED = DEV_TOOLS_ENABLED;

export interface SettingsWindowRootProps {
  /** The consent gate's status (its agreement state is "ready"). */
  initialEulaStatus: EulaStatus;
  /** Hands a status back to the gate, which then decides again what to show. */
  onConsentRequired: (status: EulaStatus) => void;
}

/** The store of this mount: created once, its pending change sent when the root goes away. */
function useConfigStore(onSaveFailed: (error: unknown) => void): ConfigStore {
  const failed = useRef(onSaveFailed);
  failed.current = onSaveFailed;
  const [store] = useState(() =>
    createConfigStore({
      load: getConfig,
      save: updateConfig,
      flushLogs: flushFrontendLogs,
      onSaveFailed: (error) => failed.current(error),
    }),
  );
  useEffect(() => () => store.dispose(), [store]);
  return store;
}

export function SettingsWindowRoot({ initialEulaStatus, onConsentRequired }: SettingsWindowRootProps) {
  const socket = useEventSocket();
  const { send, subscribe, connected } = socket;
  const { status, showStatus } = useStatusMessage();
  const store = useConfigStore((error) => showStatus(consentErrorMessage(error, SAVE_FAILED_FALLBACK), true));
  const { config, saveRevision } = useSyncExternalStore(store.subscribe, store.getSnapshot, store.getSnapshot);
  const [eulaStatus, setEulaStatus] = useState<EulaStatus>(initialEulaStatus);
  const [activeTab, showTab] = useState<TabId>("home");
  // A dialog holding what must not be lost (a recovery code shown once, a
  // move under way) keeps the window on its tab until it closes.
  const setActiveTab = useCallback((tab: TabId) => {
    if (!dialogHoldActive()) showTab(tab);
  }, []);
  const [autoRecheck, setAutoRecheck] = useState(false);
  const [modelLoaded, setModelLoaded] = useState(false);
  const [activity, setActivity] = useState<DictationActivity>(IDLE_ACTIVITY);
  const [acknowledgedProviders, setAcknowledgedProviders] = useState<string[]>([]);
  const [missingModel, setMissingModel] = useState<string | null>(null);
  const [settled, setSettled] = useState(false);
  const [lockdownSetupSignal, setLockdownSetupSignal] = useState(0);
  const [geminiSwitchSignal, setGeminiSwitchSignal] = useState(0);
  const [offerRequest, setOfferRequest] = useState<OfferRequest | null>(null);
  const [languagePickerOpen, setLanguagePickerOpen] = useState(false);
  const [lockdownAcknowledged, setLockdownAcknowledged] = useState(false);
  const [turnOffRequested, setTurnOffRequested] = useState(false);
  const startup = useRunOnStartup(showStatus);
  const refreshStartup = startup.refresh;
  const lockStatus = useLockdownStatus(subscribe, connected);
  const { whenKnown: lockdownWhenKnown } = lockStatus;
  const confirmLockdownOff = useCallback(async () => {
    const known = await lockdownWhenKnown();
    return known !== null && !known.enabled;
  }, [lockdownWhenKnown]);
  const overlays = useEulaOverlays(eulaStatus, setEulaStatus);
  const onConfigChange = store.applyChange;
  const routing = useSpeechModelRouting({
    getConfig: store.getConfig,
    saveConfigNow: store.saveNow,
    reloadConfig: store.reload,
    showStatus,
  });
  const setupCompleted = config?.setup_completed === true;

  // One read of the settings at a time: the start, the reconnect rule and the
  // retries while the curtain is up join a read under way.
  const configRead = useRef<Promise<void> | null>(null);
  const loadConfig = useCallback(() => {
    configRead.current ??= store
      .load()
      .then(() => console.log("[App] config loaded"))
      .finally(() => {
        configRead.current = null;
      });
    return configRead.current;
  }, [store]);

  const loadAcknowledgedProviders = useCallback(async () => {
    try {
      const reply = await getByokConsent();
      setAcknowledgedProviders(Array.isArray(reply?.acknowledged_providers) ? reply.acknowledged_providers : []);
    } catch (err) {
      console.warn(`[BYOK] consent state load failed error_type=${errorTypeName(err)}`);
    }
  }, []);
  const providerConsent = useProviderConsent({ saveConsent: store.saveConsent, reloadAcknowledged: loadAcknowledgedProviders });

  // Start: each step on its own; a failure leaves its state as it was.
  useEffect(() => {
    loadConfig().catch((err) => console.error(`[App] config load failed error_type=${errorTypeName(err)}`));
    getBenchmarkVerdict().then(
      (verdict) => {
        if (verdict?.recheck_pending === true) {
          setActiveTab("enhancement");
          setAutoRecheck(true);
        }
      },
      () => undefined,
    );
    void refreshStartup();
    getHealth().then(
      (health) => setModelLoaded(health?.model_loaded === true),
      () => undefined,
    );
    void loadAcknowledgedProviders();
  }, [loadConfig, refreshStartup, loadAcknowledgedProviders]);

  // A window started before the engine fills in as soon as the socket is up.
  const hasConfig = config !== null;
  useEffect(() => {
    if (!connected || hasConfig) return;
    loadConfig().catch(() => undefined);
    void refreshStartup();
  }, [connected, hasConfig, eulaStatus, loadConfig, refreshStartup]);

  // While the curtain is up the settings are read again on a schedule.
  const retryConfig = useCallback(async () => {
    await loadConfig();
    void refreshStartup();
  }, [loadConfig, refreshStartup]);
  useConfigRetry(hasConfig, retryConfig);

  useEffect(() => {
    if (!hasConfig || settled) return;
    const timer = setTimeout(() => setSettled(true), SETTLED_AFTER_MS);
    return () => clearTimeout(timer);
  }, [hasConfig, settled]);

  // A request for the Lockdown set-up is for the Home tab it opens: once the
  // window has left that tab, a later Home tab starts with its dialogs closed.
  useEffect(() => {
    if (activeTab !== "home") setLockdownSetupSignal(0);
  }, [activeTab]);

  // Development tabs are off in this build.
  useEffect(() => {
    if (activeTab === "ui-test" && !DEV_ENABLED) setActiveTab("home");
  }, [activeTab]);

  useRootSocketMessages(subscribe, {
    onActivity: (change) => setActivity((a) => ({ ...a, ...change })),
    onModelMissing: (name) => {
      if (store.getConfig()?.setup_completed === true) setMissingModel(name);
    },
    onModelLoaded: setModelLoaded,
    onEulaAcceptanceRequired: () => {
      getEulaStatus().then(onConsentRequired, (err) =>
        console.error(`[EULA] blocked status refresh failed error_type=${errorTypeName(err)}`),
      );
    },
    onSpeechModelDownloadEnd: (message: SocketMessage) => routing.onDownloadEnd(message),
  });

  useSettingsMirrors(config);

  // The popups: the review and error triggers, the backend-disconnect
  // notice, the popups' requests for data they missed and the automatic
  // update check (each of its checks waits until Lockdown Mode is known to
  // be off, reading the status again while it is not known).
  usePopupOrchestration({
    socket,
    eulaReady: eulaState(eulaStatus) === "ready",
    setupCompleted,
    lockdownOff: !lockStatus.enabled,
    confirmLockdownOff,
  });
  const popupsHidden = usePopupsHidden();
  // a dialog of a tab (a wizard, a confirmation) keeps the offers away too
  const modalOpen = useModalDialogOpen();

  const surfaceMissingModel = useCallback((id: string) => setMissingModel((current) => current ?? id), []);
  useMissingModelProbe(setupCompleted, surfaceMissingModel);

  // The speech model's download messages carry no kind.
  const speechDownloads = useCallback<SubscribeMessages>((listener) => subscribeDownloads(subscribe, listener), [subscribe]);

  const scopeReviewOpen =
    !lockdownAcknowledged &&
    !turnOffRequested &&
    overlays.amendment === null &&
    overlays.reacknowledge === null &&
    needsLockdownScopeReview(lockStatus.enabled, lockStatus.acknowledgedVersion);
  const continueScopeReview = useCallback(async () => {
    await acknowledgeLockdown(LOCKDOWN_ACK_VERSION);
    setLockdownAcknowledged(true);
    await lockStatus.refresh();
  }, [lockStatus]);

  // What fills the window, in this order.
  if (config === null) return <LoadingCurtain label={connected ? "Loading settings..." : "Loading..."} />;

  if (eulaStatus.needs_first_run === true) {
    if (!pageOnce.firstRunLogged) {
      pageOnce.firstRunLogged = true;
      console.log("[EULA] showing first_run popup mode=inline");
    }
    return (
      <div data-testid="loading-curtain" className="h-full w-full" style={WINDOW_BACKGROUND}>
        <EulaPopup inline initialPayload={firstRunPayload(eulaStatus)} />
      </div>
    );
  }

  if (config.setup_completed === false) {
    return (
      <OnboardingFlow
        config={config}
        modelLoaded={modelLoaded}
        send={send}
        subscribe={subscribe}
        connected={connected}
        onConfigChange={onConfigChange}
        onFinish={() => store.applyLocal({ setup_completed: true })}
      />
    );
  }

  const tabProps: SettingsTabProps = { config, onConfigChange, send, subscribe, connected, onShowStatus: showStatus };
  const tabContext: TabContext = {
    tabProps,
    configSaveRevision: saveRevision,
    startup,
    routing,
    lockStatus,
    onConfigReload: store.reload,
    onConfigReplace: store.replace,
    autoRecheck,
    acknowledgedProviders,
    lockdownSetupSignal,
    geminiSwitchSignal,
    about: {
      onOpenFeedback: () => void openFeedback(),
      onShowUpdatePopup: (payload) => void showUpdatePopup(payload),
      // an up-to-date manual check asks for the open-source offer
      onUpToDate: () =>
        setOfferRequest((r) => ({
          offerId: OPEN_SOURCE_OFFER_ID,
          nonce: Math.max(Date.now(), (r?.nonce ?? 0) + 1),
          ctaUrl: openSourceDownloadUrl("update_check"),
        })),
    },
    openLanguagePicker: () => setLanguagePickerOpen(true),
    requestLockdownSetup: () => {
      if (dialogHoldActive()) return;
      setActiveTab("home");
      setLockdownSetupSignal((n) => n + 1);
    },
    requestPrivacyReview: providerConsent.open,
    reloadAcknowledgedProviders: () => void loadAcknowledgedProviders(),
    autoRecheckHandled: () => setAutoRecheck(false),
    geminiSwitchHandled: () => setGeminiSwitchSignal(0),
    goHome: () => setActiveTab("home"),
  };
  const anyDialogOpen =
    overlays.amendment !== null ||
    overlays.reacknowledge !== null ||
    scopeReviewOpen ||
    turnOffRequested ||
    missingModel !== null ||
    languagePickerOpen ||
    routing.modelSwitch !== null ||
    routing.modelDownload !== null ||
    providerConsent.provider !== null;
  const dictating = activity.arming || activity.recording || activity.transcribing;

  return (
    <MotionConfig reducedMotion="user">
      <ExperimentalFeaturesContext.Provider value={EXPERIMENTAL_FEATURES_ENABLED}>
        <div data-slot="settings-window" className="relative h-full w-full overflow-hidden" style={WINDOW_BACKGROUND}>
          <div
            data-slot="main-layout"
            className="flex h-full w-full gap-3 p-3"
            style={{
              filter: connected ? "none" : "saturate(0.3) brightness(0.95)",
              transition: "filter 0.8s ease",
            }}
          >
            <Sidebar
              activeTab={activeTab}
              onTabChange={setActiveTab}
              status={status}
              devEnabled={DEV_ENABLED}
              experimentalVisible
            />
            <main
              data-slot="content-card"
              className="flex min-w-0 flex-1 flex-col overflow-hidden rounded-[var(--radius-card)] border border-[var(--border-standard)] bg-[var(--surface-card)] shadow-glass backdrop-blur-xl"
            >
              <TitleBar />
              <div className="grid min-h-0 flex-1">
                <AnimatePresence initial={false}>
                  <motion.div
                    key={activeTab}
                    data-tab-view={activeTab}
                    className="min-h-0 overflow-y-auto [grid-area:1/1]"
                    initial={{ opacity: 0 }}
                    animate={{ opacity: 1 }}
                    exit={{ opacity: 0 }}
                    transition={{ type: "tween", duration: 0.15, ease: [0.2, 0, 0, 1] }}
                  >
                    <TabView id={activeTab} context={tabContext} />
                  </motion.div>
                </AnimatePresence>
              </div>
            </main>
          </div>

          {/* the window's drag region in the top-left corner, above the sidebar's header */}
          <div
            {...{ [DRAG_REGION_ATTRIBUTE]: "" }}
            aria-hidden="true"
            className="absolute top-0 left-0 h-10 w-44"
          />

          <AnimatePresence>
            {!connected && (
              <motion.div
                key="offline"
                role="status"
                className="absolute top-3 left-1/2 z-30 -translate-x-1/2 rounded-full border border-[var(--border-emphasis)] bg-[var(--surface-overlay)] px-4 py-1.5 text-[12px] font-medium text-steel shadow-glass-sm"
                initial={{ opacity: 0, y: -16 }}
                animate={{ opacity: 1, y: 0 }}
                exit={{ opacity: 0, y: -16 }}
                transition={{ type: "spring", stiffness: 400, damping: 30 }}
              >
                Loading...
              </motion.div>
            )}
          </AnimatePresence>

          <AnimatePresence>
            {(overlays.amendment ?? overlays.reacknowledge) && (
              <motion.div
                key="eula-overlay"
                data-testid="eula-overlay"
                style={EULA_INLINE_BACKDROP_STYLE}
                initial={{ opacity: 0 }}
                animate={{ opacity: 1 }}
                exit={{ opacity: 0 }}
                transition={{ duration: 0.2 }}
              >
                <EulaPopup inline initialPayload={(overlays.amendment ?? overlays.reacknowledge)!} />
              </motion.div>
            )}
          </AnimatePresence>

          <LockdownScopeReviewDialog
            open={scopeReviewOpen}
            onContinue={continueScopeReview}
            onTurnOff={() => setTurnOffRequested(true)}
            managed={lockStatus.managed}
          />
          <TurnOffLockdownDialog
            open={turnOffRequested && !lockStatus.managed}
            hasEnvelope={lockStatus.hasEnvelope}
            onCancel={() => setTurnOffRequested(false)}
            onDisabled={(next) => {
              setTurnOffRequested(false);
              setLockdownAcknowledged(true);
              if (next) store.replace(next);
              void lockStatus.refresh();
            }}
          />
          {missingModel !== null && (
            <DownloadProgressDialog
              title="Downloading the speech model"
              subtitle="We'll continue automatically when it's ready."
              subscribe={speechDownloads}
              onComplete={() => setMissingModel(null)}
              // the dialog has asked the engine to stop the download itself
              onCancel={() => setMissingModel(null)}
            />
          )}
          <SpotlightOffers
            config={config}
            lockdownEnabled={lockStatus.enabled}
            hardwareCapable
            nav={{
              goToTab: setActiveTab,
              switchToGeminiFlash: () => {
                setActiveTab("enhancement");
                setGeminiSwitchSignal((n) => n + 1);
              },
            }}
            onResolveOffer={(id) => {
              const dismissed = dismissedOfferIds(store.getConfig());
              if (!dismissed.includes(id)) onConfigChange({ dismissed_offer_ids: [...dismissed, id] });
            }}
            gatesClear={offerGatesClear({
              setupCompleted,
              settled,
              connected,
              popupsHidden,
              lockdownKnown: lockStatus.known,
              lockdownEnabled: lockStatus.enabled,
              dictating,
              rootDialogOpen: anyDialogOpen,
              modalDialogOpen: modalOpen,
            })}
            request={offerRequest}
          />
          <SpeechModelRoutingOverlays
            routing={routing}
            subscribe={subscribe}
            language={config.language}
            languagePickerOpen={languagePickerOpen}
            onLanguagePickerClose={() => setLanguagePickerOpen(false)}
          />
          {providerConsent.provider !== null && (
            <ByokConsentDialog
              provider={providerConsent.provider}
              ollamaEndpoint={typeof config.enhancement_ollama_endpoint === "string" ? config.enhancement_ollama_endpoint : null}
              customBaseUrl={typeof config.enhancement_custom_base_url === "string" ? config.enhancement_custom_base_url : null}
              model={consentTupleFromConfig(config, providerConsent.provider).model ?? null}
              onConfirm={providerConsent.confirm}
              onCancel={providerConsent.cancel}
            />
          )}
        </div>
      </ExperimentalFeaturesContext.Provider>
    </MotionConfig>
  );
}
