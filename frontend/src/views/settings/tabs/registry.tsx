// Which view stands for each tab, and the props the root gives it. A tab's
// view is a function of what the root holds; the table is read from context
// so that a test page can put a probe in a tab's place (the window itself
// never provides one).
import { createContext, useContext, type ReactNode } from "react";
import type { EngineConfig } from "../../../foundation/api";
import { ErrorBoundary } from "../../../foundation/error-boundary";
import { SecondaryButton } from "../../../ui";
import type { AboutTabProps } from "./about/AboutTab";
import type { RunOnStartup } from "../root/run-on-startup";
import type { LockdownStatus } from "../root/use-lockdown-status";
import type { SpeechModelRouting } from "../speech/use-speech-model-routing";
import type { TabId } from "../sidebar/tabs";
import type { SettingsTabProps } from "../tab-props";
import { AboutTab } from "./about/AboutTab";
import { AudioTab } from "./audio/AudioTab";
import { ControlsTab } from "./controls/ControlsTab";
import { DictionaryTab } from "./dictionary/DictionaryTab";
import { EnhancementTab } from "./enhancement/EnhancementTab";
import { ExperimentalTab } from "./experimental/ExperimentalTab";
import { HomeTab } from "./home/HomeTab";
import { TranscriptsTab } from "./transcripts/TranscriptsTab";
import { DEV_TOOLS_ENABLED } from "../experimental-features";

/** Everything of the root that a tab may be given. */
export interface TabContext {
  tabProps: SettingsTabProps;
  configSaveRevision: number;
  startup: RunOnStartup;
  routing: SpeechModelRouting;
  lockStatus: LockdownStatus;
  onConfigReload: () => Promise<void>;
  onConfigReplace: (config: EngineConfig) => void;
  autoRecheck: boolean;
  acknowledgedProviders: string[];
  lockdownSetupSignal: number;
  geminiSwitchSignal: number;
  /** The About tab's requests (feedback, an update found, up to date). */
  about: AboutTabProps;
  openLanguagePicker: () => void;
  requestLockdownSetup: () => void;
  requestPrivacyReview: (provider: string) => void;
  reloadAcknowledgedProviders: () => void;
  autoRecheckHandled: () => void;
  geminiSwitchHandled: () => void;
  goHome: () => void;
}

export type TabRenderer = (ctx: TabContext) => ReactNode;

const ignoreLanguageChange = () => undefined;

export const BUILT_IN_TABS: Readonly<Partial<Record<TabId, TabRenderer>>> = Object.freeze({
  home: (c) => (
    <HomeTab
      config={c.tabProps.config}
      startupEnabled={c.startup.enabled}
      onStartupChange={(enabled) => void c.startup.change(enabled)}
      onConfigChange={c.tabProps.onConfigChange}
      subscribe={c.tabProps.subscribe}
      onRequestOpenLanguagePopup={c.openLanguagePicker}
      onRequestLanguageChange={ignoreLanguageChange}
      downloadInFlight={c.routing.downloadInFlight}
      switchingToModel={c.routing.switchingToModel}
      sttInventoryRevision={c.routing.sttInventoryRevision}
      onSelectionModeChange={c.routing.onSelectionModeChange}
      onSttBackendChange={c.routing.onSttBackendChange}
      onShowStatus={c.tabProps.onShowStatus}
      lockStatus={c.lockStatus}
      onConfigReload={c.onConfigReload}
      onConfigReplace={c.onConfigReplace}
      openLockdownSetupSignal={c.lockdownSetupSignal}
    />
  ),
  audio: (c) => <AudioTab config={c.tabProps.config} onConfigChange={c.tabProps.onConfigChange} />,
  controls: (c) => <ControlsTab {...c.tabProps} />,
  dictionary: (c) => <DictionaryTab config={c.tabProps.config} onConfigChange={c.tabProps.onConfigChange} />,
  transcripts: (c) => (
    <TranscriptsTab
      config={c.tabProps.config}
      onConfigChange={c.tabProps.onConfigChange}
      subscribe={c.tabProps.subscribe}
      devEnabled={DEV_TOOLS_ENABLED}
      activeModelId={c.tabProps.config.enhancement_local_model}
      lockStatus={c.lockStatus}
      onRequestLockdownSetup={c.requestLockdownSetup}
    />
  ),
  enhancement: (c) => (
    <EnhancementTab
      config={c.tabProps.config}
      onConfigChange={c.tabProps.onConfigChange}
      configSaveRevision={c.configSaveRevision}
      onRequestPrivacyModal={c.requestPrivacyReview}
      acknowledgedProviders={c.acknowledgedProviders}
      onConsentChanged={c.reloadAcknowledgedProviders}
      subscribe={c.tabProps.subscribe}
      send={c.tabProps.send}
      connected={c.tabProps.connected}
      autoRecheck={c.autoRecheck}
      onAutoRecheckHandled={c.autoRecheckHandled}
      geminiFlashSwitchSignal={c.geminiSwitchSignal}
      onGeminiFlashSwitchHandled={c.geminiSwitchHandled}
      lockStatus={c.lockStatus}
      onNavigateHome={c.goHome}
    />
  ),
  experimental: (c) => <ExperimentalTab {...c.tabProps} />,
  about: (c) => (
    <AboutTab {...c.about} />
  ),
});

export const SettingsTabsContext = createContext<Readonly<Partial<Record<TabId, TabRenderer>>>>(BUILT_IN_TABS);

/** Stands in a tab's place when its view failed; the sidebar and the other tabs keep working. */
export function TabFailure({ onRetry }: { onRetry: () => void }) {
  return (
    <div role="alert" data-tab-failure="" className="flex flex-col items-start gap-3 px-8 py-6 text-[13.5px] text-steel">
      <p>This tab could not be shown.</p>
      <SecondaryButton onClick={onRetry}>Try again</SecondaryButton>
    </div>
  );
}

function TabContent({ render, context }: { render: TabRenderer; context: TabContext }) {
  return <>{render(context)}</>;
}

/** The active tab's view, inside its own error boundary; an id without a view shows an empty card. */
export function TabView({ id, context }: { id: TabId; context: TabContext }) {
  const tabs = useContext(SettingsTabsContext);
  const render = tabs[id];
  return (
    <ErrorBoundary key={id} area={`tab:${id}`} fallback={(retry) => <TabFailure onRetry={retry} />}>
      {render ? <TabContent render={render} context={context} /> : null}
    </ErrorBoundary>
  );
}
