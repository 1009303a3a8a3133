// The settings window as the router mounts it, with the Home tab replaced by
// a probe: a switch over `show_recording_control` and a theme button, each
// changing settings through the root's onConfigChange. Test code only.
import { createRoot } from "react-dom/client";
import "../../../styles/index.css";
import { startLogCapture } from "../../../foundation/log-capture";
import { EulaConsentGate } from "../EulaConsentGate";
import { BUILT_IN_TABS, SettingsTabsContext, type TabRenderer } from "../tabs/registry";
import { switchProbeTab } from "./switch-probe";

const toggle = switchProbeTab("show_recording_control");
const probe: TabRenderer = (ctx) => {
  const dark = ctx.tabProps.config.theme === "dark";
  return (
    <div>
      {toggle(ctx)}
      <button type="button" onClick={() => ctx.tabProps.onConfigChange({ theme: dark ? "light" : "dark" })}>
        {dark ? "Light theme" : "Dark theme"}
      </button>
    </div>
  );
};

startLogCapture();
createRoot(document.getElementById("root")!).render(
  <SettingsTabsContext.Provider value={{ ...BUILT_IN_TABS, home: probe }}>
    <EulaConsentGate />
  </SettingsTabsContext.Provider>,
);
