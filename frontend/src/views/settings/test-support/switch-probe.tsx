// A stand-in tab for tests: one switch over a setting, changed through the
// root's onConfigChange as a tab's switch is. Test code only.
import type { TabRenderer } from "../tabs/registry";

export function switchProbeTab(key: string): TabRenderer {
  return ({ tabProps: { config, onConfigChange } }) => {
    const on = config[key] === true;
    return (
      <button type="button" role="switch" aria-checked={on} aria-label={key} onClick={() => onConfigChange({ [key]: !on })}>
        {key}
      </button>
    );
  };
}
