// The Controls tab: the recording indicator and compact control, the live
// preview, the four dictation shortcuts, how text reaches the focused window
// and the delay between simulated keystrokes. The engine watches the
// shortcuts and inserts the text; this tab only edits the settings.
import { useState } from "react";
import type { EngineConfig } from "../../../../foundation/api";
import type { SendMessage, SubscribeMessages } from "../../../../foundation/socket";
import { AdvancedDisclosure, SegmentedControl, SelectDropdown, SettingsGroup, ShortcutRecorder, ToggleSwitch } from "../../../../ui";
import { ROW_STAGGER_S, SettingRow } from "../setting-row";
import {
  HOTKEY_ROWS,
  INPUT_STYLE_OPTIONS,
  NO_RECORDING_SHORTCUT_NOTE,
  SHORTCUT_KEYS,
  TYPING_DELAY_OPTIONS,
  effectiveInputStyle,
  hotkeyNote,
  lacksRecordingShortcut,
  shortcutOf,
  showsScreenReaderNote,
  type InputStyle,
} from "./controls-model";

export interface ControlsTabProps {
  config: EngineConfig;
  onConfigChange: (patch: EngineConfig) => void;
  send: SendMessage;
  subscribe: SubscribeMessages;
  connected: boolean;
  onShowStatus?: (message: string, isError: boolean) => void;
}

export function ControlsTab({ config, onConfigChange, send, subscribe, connected }: ControlsTabProps) {
  const [advancedOpen, setAdvancedOpen] = useState(false);
  const indicatorOn = config.show_recording_indicator === true;
  const style = effectiveInputStyle(config);
  let row = 0;

  return (
    <div data-tab-content="controls" className="px-8 pt-1 pb-10">
      <SettingsGroup title="Recording Indicator" first>
        <SettingRow index={row++} title="Show indicator" description="Display an overlay while you dictate">
          <ToggleSwitch
            checked={indicatorOn}
            onChange={(on) => onConfigChange({ show_recording_indicator: on })}
            ariaLabel="Show indicator"
          />
        </SettingRow>
        <SettingRow
          index={row++}
          dimmed={!indicatorOn}
          title="Keep control visible"
          description="Show a compact control on your desktop between recordings"
        >
          <ToggleSwitch
            checked={config.show_recording_control === true}
            disabled={!indicatorOn}
            onChange={(on) => onConfigChange({ show_recording_control: on })}
            ariaLabel="Keep control visible"
          />
        </SettingRow>
        <SettingRow index={row++} last dimmed={!indicatorOn} title="Live Preview" description="Preview raw dictation in the overlay as you speak">
          <ToggleSwitch
            checked={config.show_live_preview === true}
            disabled={!indicatorOn}
            onChange={(on) => onConfigChange({ show_live_preview: on })}
            ariaLabel="Live Preview"
          />
        </SettingRow>
      </SettingsGroup>

      <SettingsGroup title="Hotkeys" entranceDelay={row * ROW_STAGGER_S}>
        {HOTKEY_ROWS.map((hotkey, i) => {
          const note = hotkeyNote(config, hotkey.key);
          const missingNote = hotkey.key === "toggle_shortcut" && lacksRecordingShortcut(config);
          return (
            <SettingRow
              key={hotkey.key}
              index={row++}
              last={i === HOTKEY_ROWS.length - 1}
              title={hotkey.title}
              description={hotkey.description}
              below={
                (note || missingNote) && (
                  <div className="mt-2 space-y-1">
                    {note && (
                      <p role="note" data-note={hotkey.key} className="text-[12px] leading-snug text-caution-deep">
                        {note}
                      </p>
                    )}
                    {missingNote && (
                      <p role="note" className="text-[12px] leading-snug text-caution-deep">
                        {NO_RECORDING_SHORTCUT_NOTE}
                      </p>
                    )}
                  </div>
                )
              }
            >
              <ShortcutRecorder
                value={shortcutOf(config, hotkey.key)}
                onChange={(keys) => onConfigChange({ [hotkey.key]: keys })}
                send={send}
                subscribe={subscribe}
                connected={connected}
                captureTarget={SHORTCUT_KEYS[hotkey.key]}
                clearAriaLabel={hotkey.clearLabel}
                ariaLabel={`${hotkey.title} shortcut`}
              />
            </SettingRow>
          );
        })}
      </SettingsGroup>

      <div className="mt-3 border-t border-(--divider)" />
      <SettingRow
        index={row++}
        last
        title="Input Style"
        description="How transcribed text reaches the focused window"
        below={
          showsScreenReaderNote(config) && (
            <p role="note" className="mt-2 text-[12px] leading-snug text-steel">
              Keystroke is on automatically because a screen reader is detected. Pick a style to override.
            </p>
          )
        }
      >
        <SegmentedControl<InputStyle>
          value={style}
          options={INPUT_STYLE_OPTIONS}
          onChange={(value) => onConfigChange({ input_style: value, input_style_user_set: true })}
          ariaLabel="Input style"
        />
      </SettingRow>

      <AdvancedDisclosure open={advancedOpen} onToggle={() => setAdvancedOpen((o) => !o)} entranceDelay={row * ROW_STAGGER_S}>
        <SettingRow
          index={0}
          last
          title="Typing Delay"
          description="Pause between keystrokes for slow remote sessions that drop fast typing"
        >
          <SelectDropdown<number>
            value={typeof config.keystroke_delay_ms === "number" ? config.keystroke_delay_ms : 0}
            options={TYPING_DELAY_OPTIONS}
            onChange={(value) => onConfigChange({ keystroke_delay_ms: value })}
            ariaLabel="Typing delay"
            placeholder="None"
            disabled={style !== "keystroke"}
          />
        </SettingRow>
      </AdvancedDisclosure>
    </div>
  );
}
