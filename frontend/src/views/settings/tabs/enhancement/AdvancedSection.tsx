// "Advanced": how long the engine waits for cleanup, the output safeguards
// of providers, and chunked cleanup of longer dictations.
import { useId, useState } from "react";
import type { EngineConfig } from "../../../../foundation/api";
import { SettingsGroup, ToggleSwitch, cn } from "../../../../ui";
import { SettingRow } from "../setting-row";

const num = (v: unknown, fallback: number) => (typeof v === "number" && Number.isFinite(v) ? v : fallback);

function NumberField({
  value,
  min,
  max,
  ariaLabel,
  disabled,
  onValue,
}: {
  value: number;
  min: number;
  max: number;
  ariaLabel: string;
  disabled?: boolean;
  onValue: (value: number) => void;
}) {
  // The field keeps what is typed (an emptied field too); a new setting from elsewhere replaces it.
  const [text, setText] = useState(String(value));
  const [seen, setSeen] = useState(value);
  if (seen !== value) {
    setSeen(value);
    if (Number(text) !== value) setText(String(value));
  }
  return (
    <input
      type="number"
      min={min}
      max={max}
      step={1}
      value={text}
      aria-label={ariaLabel}
      disabled={disabled}
      onChange={(e) => {
        setText(e.target.value);
        const n = e.target.valueAsNumber;
        if (Number.isFinite(n)) onValue(n);
      }}
      className="w-20 rounded-(--radius-input) border border-[color-mix(in_srgb,var(--color-steel)_28%,transparent)] bg-(--surface-control) px-2.5 py-1.5 text-right text-[12.5px] text-slate tabular-nums outline-none focus:border-frost disabled:cursor-not-allowed disabled:opacity-45"
    />
  );
}

export function AdvancedSection({
  config,
  onConfigChange,
  showSafeguards,
}: {
  config: EngineConfig;
  onConfigChange: (patch: EngineConfig) => void;
  /** Only for a provider other than the on-device model. */
  showSafeguards: boolean;
}) {
  const chunked = config.enhancement_chunked_cleanup !== false;
  const ids = { timeout: useId() };
  let row = 0;
  return (
    <div data-slot="enhancement-advanced">
      <SettingRow
        index={row++}
        title="Enhancement timeout"
        titleId={ids.timeout}
        description="How long Talvenquirrel waits for each enhancement request before keeping the original text. Increase this for slower models."
      >
        <NumberField
          value={num(config.enhancement_timeout_seconds, 5)}
          min={1}
          max={300}
          ariaLabel="Enhancement timeout in seconds"
          onValue={(v) => onConfigChange({ enhancement_timeout_seconds: v })}
        />
        <span className="text-[12.5px] text-steel">seconds</span>
      </SettingRow>
      {showSafeguards && (
        <SettingRow
          index={row++}
          title="Output safeguards"
          description="If the model returns a refusal, repetition loop, or runaway response, fall back to the raw transcript."
        >
          <ToggleSwitch
            checked={config.enhancement_safeguards_enabled !== false}
            onChange={(on) => onConfigChange({ enhancement_safeguards_enabled: on })}
            ariaLabel="Output safeguards"
          />
        </SettingRow>
      )}
      <SettingsGroup title="Chunking" className="mt-4">
        <SettingRow index={row++} title="Clean in chunks" description="Split longer dictations so cleaned text starts appearing sooner.">
          <ToggleSwitch checked={chunked} onChange={(on) => onConfigChange({ enhancement_chunked_cleanup: on })} ariaLabel="Clean in chunks" />
        </SettingRow>
        <SettingRow
          index={row++}
          dimmed={!chunked}
          title="Words per chunk"
          description="Dictations longer than this are split. Later chunks may vary slightly to keep sentences together."
        >
          <NumberField
            value={num(config.enhancement_words_per_chunk, 120)}
            min={20}
            max={500}
            ariaLabel="Words per chunk"
            disabled={!chunked}
            onValue={(v) => onConfigChange({ enhancement_words_per_chunk: v })}
          />
        </SettingRow>
        <SettingRow
          index={row++}
          last
          dimmed={!chunked}
          title="Limit first chunk to 60 words"
          description="Helps the first cleaned text appear sooner when later chunks are larger."
        >
          <span className={cn(!chunked && "pointer-events-none")}>
            <ToggleSwitch
              checked={config.enhancement_limit_first_chunk !== false}
              disabled={!chunked}
              onChange={(on) => onConfigChange({ enhancement_limit_first_chunk: on })}
              ariaLabel="Limit first chunk to 60 words"
            />
          </span>
        </SettingRow>
      </SettingsGroup>
    </div>
  );
}
