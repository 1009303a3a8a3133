// The Audio tab: the microphone to record from, the recording chime and its
// volume, and what happens to other sound while dictating.
import { useEffect, useState } from "react";
import { getDevices, type EngineConfig, type InputDevice } from "../../../../foundation/api";
import { SegmentedControl, SelectDropdown, ToggleSwitch, rangeFillStyle } from "../../../../ui";
import { SettingRow } from "../setting-row";
import { SYSTEM_DEFAULT_DEVICE_LABEL, SYSTEM_VOLUME_OPTIONS, deviceOptions, volumePercent } from "./audio-model";

export interface AudioTabProps {
  config: EngineConfig;
  onConfigChange: (patch: EngineConfig) => void;
}

export function AudioTab({ config, onConfigChange }: AudioTabProps) {
  const [devices, setDevices] = useState<InputDevice[]>([]);

  useEffect(() => {
    let live = true;
    getDevices().then(
      (list) => live && setDevices(Array.isArray(list) ? list : []),
      () => undefined, // no list: the system default (and a stored name) remain
    );
    return () => {
      live = false;
    };
  }, []);

  const stored = typeof config.audio_input_device === "string" ? config.audio_input_device : "";
  const volume = typeof config.audio_feedback_volume === "number" && Number.isFinite(config.audio_feedback_volume) ? config.audio_feedback_volume : 0;
  const mode = typeof config.system_volume_mode === "string" ? config.system_volume_mode : "off";

  return (
    <div data-tab-content="audio" className="px-8 pt-1 pb-10">
      <SettingRow index={0} title="Input Device" description="Choose which microphone to use">
        <SelectDropdown
          value={stored}
          options={deviceOptions(devices, stored)}
          onChange={(value) => onConfigChange({ audio_input_device: value })}
          ariaLabel="Input device"
          placeholder={SYSTEM_DEFAULT_DEVICE_LABEL}
          triggerClassName="w-[220px]"
          panelWidth={260}
        />
      </SettingRow>
      <SettingRow index={1} title="Recording Chime" description="Play a chime when recording starts and stops">
        <ToggleSwitch
          checked={config.audio_feedback === true}
          onChange={(on) => onConfigChange({ audio_feedback: on })}
          ariaLabel="Recording Chime"
        />
      </SettingRow>
      <SettingRow index={2} title="Chime Volume">
        <input
          type="range"
          min={0}
          max={1}
          step={0.05}
          value={volume}
          aria-label="Chime Volume"
          aria-valuetext={volumePercent(volume)}
          style={rangeFillStyle(volume, 0, 1)}
          onChange={(e) => {
            const value = Number.parseFloat(e.target.value);
            if (Number.isFinite(value)) onConfigChange({ audio_feedback_volume: value });
          }}
          className="w-40"
        />
        <span className="w-10 text-right text-[12.5px] font-semibold text-steel tabular-nums">{volumePercent(volume)}</span>
      </SettingRow>
      <SettingRow index={3} last title="Audio While Recording" description="Lower or mute other audio while recording">
        <SegmentedControl
          value={mode}
          options={SYSTEM_VOLUME_OPTIONS}
          onChange={(value) => onConfigChange({ system_volume_mode: value })}
          ariaLabel="Audio while recording"
        />
      </SettingRow>
    </div>
  );
}
