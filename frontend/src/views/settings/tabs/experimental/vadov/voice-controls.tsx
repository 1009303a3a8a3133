// The voice controls of the Vadov Ivivu dialog and wizard: the voice picker
// with its sample buttons, the voice model's information button, the speech
// speed, and the warning shown before Kokoro on a computer with little memory
// to spare.
import { Icon, MemoryChipIcon, ModalDialog, PrimaryButton, QuietButton, SelectDropdown, Tooltip, cn } from "../../../../../ui";
import type { EngineConfig, SpeechStatus } from "../../../../../foundation/api";
import { VOICE_MODEL_HELP, memoryWarningTexts, sampleKey, speedOf, speedText, voiceListPanelHeight, voiceOptions, type Voice } from "./voice";
import { RangeControl } from "./rows";

export function PlayIcon({ size = 12 }: { size?: number }) {
  return (
    <Icon size={size} fill="currentColor" stroke="none">
      <path d="M8 5.5v13a1 1 0 0 0 1.5.86l10.5-6.5a1 1 0 0 0 0-1.72L9.5 4.64A1 1 0 0 0 8 5.5z" />
    </Icon>
  );
}

export function PauseIcon({ size = 12 }: { size?: number }) {
  return (
    <Icon size={size} fill="currentColor" stroke="none">
      <rect x="6" y="5" width="4" height="14" rx="1" />
      <rect x="14" y="5" width="4" height="14" rx="1" />
    </Icon>
  );
}

export function InfoIcon({ size = 14 }: { size?: number }) {
  return (
    <Icon size={size}>
      <circle cx="12" cy="12" r="8.5" />
      <path d="M12 11v5" />
      <path d="M12 7.8v.2" />
    </Icon>
  );
}

export interface VoiceSampleButtonProps {
  engine: string;
  voice: Voice;
  playing: boolean;
  onTogglePlay: (engine: string, voiceId: string) => void;
}

/** A round 24 px play (or pause) button for one voice's sample. */
export function VoiceSampleButton({ engine, voice, playing, onTogglePlay }: VoiceSampleButtonProps) {
  const name = voice.referenceLabel;
  return (
    <button
      type="button"
      data-slot="voice-sample-button"
      data-playing={playing ? "true" : "false"}
      aria-label={`${playing ? "Pause" : "Play"} ${name} sample`}
      onPointerDown={(e) => e.stopPropagation()}
      onClick={(e) => {
        e.stopPropagation();
        e.preventDefault();
        onTogglePlay(engine, voice.id);
      }}
      className={cn(
        "inline-flex size-6 shrink-0 items-center justify-center rounded-full border transition-[background,color,border-color] duration-150",
        playing
          ? "border-(--border-accent) bg-(image:--accent-fill) text-white"
          : "border-frost/35 bg-(--surface-raised) text-frost-deep hover:bg-frost/15",
      )}
    >
      {playing ? <PauseIcon size={10} /> : <PlayIcon size={10} />}
    </button>
  );
}

/** The trigger widths the surfaces use (class names must be written out whole). */
const TRIGGER_WIDTHS: Readonly<Record<number, string>> = { 190: "w-[190px]", 198: "w-[198px]" };

export interface VoicePickerProps {
  engine: string;
  voices: readonly Voice[];
  loading: boolean;
  error: boolean;
  selectedId: string | null;
  onSelect: (id: string) => void;
  playingKey: string | null;
  onTogglePlay: (engine: string, voiceId: string) => void;
  triggerWidth?: number;
  panelWidth?: number;
  triggerBorderColor?: string;
  showSelectedSample?: boolean;
}

/** The voice dropdown (female voices first) with each voice's sample button, and the selected voice's beside it. */
export function VoicePicker({
  engine,
  voices,
  loading,
  error,
  selectedId,
  onSelect,
  playingKey,
  onTogglePlay,
  triggerWidth = 190,
  panelWidth = 240,
  triggerBorderColor,
  showSelectedSample = true,
}: VoicePickerProps) {
  const byId = new Map(voices.map((v) => [v.id, v]));
  const selected = selectedId !== null ? byId.get(selectedId) : undefined;
  return (
    <div className="flex items-center gap-2" data-slot="voice-picker" data-engine={engine}>
      <SelectDropdown<string>
        value={selectedId ?? ""}
        options={voiceOptions(voices)}
        onChange={onSelect}
        ariaLabel={loading ? "Voice, loading" : "Voice"}
        triggerClassName={TRIGGER_WIDTHS[triggerWidth] ?? "w-[190px]"}
        panelWidth={panelWidth}
        panelMaxHeight={voiceListPanelHeight(voices)}
        triggerBorderColor={triggerBorderColor}
        placeholder={error ? "Could not load voices." : loading ? "Loading voices…" : "Choose a voice"}
        disabled={loading || voices.length === 0}
        optionActionsFocusable
        renderOptionAction={(option) => {
          const voice = byId.get(option.value);
          return voice ? (
            <VoiceSampleButton engine={engine} voice={voice} playing={playingKey === sampleKey(engine, voice.id)} onTogglePlay={onTogglePlay} />
          ) : null;
        }}
      />
      {showSelectedSample && selected && (
        <VoiceSampleButton engine={engine} voice={selected} playing={playingKey === sampleKey(engine, selected.id)} onTogglePlay={onTogglePlay} />
      )}
    </div>
  );
}

/** The information button beside "Voice model". */
export function VoiceModelInfo() {
  return (
    <Tooltip content={VOICE_MODEL_HELP} width={260} side="auto">
      <button
        type="button"
        aria-label="Voice model information"
        className="inline-flex size-5 items-center justify-center rounded-full text-steel hover:text-slate"
      >
        <InfoIcon size={14} />
      </button>
    </Tooltip>
  );
}

/** The speech speed, 0.5x to 2x in tenths. */
export function SpeechSpeedRange({ config, onConfigChange }: { config: EngineConfig; onConfigChange: (patch: EngineConfig) => void }) {
  const speed = speedOf(config);
  return (
    <RangeControl
      label="Speech speed"
      min={0.5}
      max={2}
      step={0.1}
      value={speed}
      text={speedText(speed)}
      onChange={(v) => onConfigChange({ agent_speech_speed: Math.round(v * 10) / 10 })}
    />
  );
}

export interface KokoroMemoryDialogProps {
  /** The status that caused the warning; null while closed. */
  status: SpeechStatus | null;
  onContinue: () => void;
  onUseLowerMemory: () => void;
  onDismiss: () => void;
}

const MEMORY_HEADING_ID = "kokoro-memory-heading";

/** The warning before Kokoro when memory is short: blocked (Cancel) or tight (Continue anyway). */
export function KokoroMemoryDialog({ status, onContinue, onUseLowerMemory, onDismiss }: KokoroMemoryDialogProps) {
  const texts = status ? memoryWarningTexts(status) : null;
  const blocked = status?.kokoro_memory_tier === "blocked";
  return (
    <ModalDialog open={status !== null} onDismiss={onDismiss} labelledBy={MEMORY_HEADING_ID} width={420} layer="picker" testId="kokoro-memory-dialog">
      {texts && (
        <div className="flex flex-col items-center text-center">
          <MemoryChipIcon />
          <h2 id={MEMORY_HEADING_ID} className="mt-4 font-display text-[19px] font-semibold tracking-tight text-slate">
            {texts.heading}
          </h2>
          <p className="mt-2.5 text-[13.5px] leading-relaxed text-steel">{texts.text}</p>
          <div className="mt-6 flex w-full justify-center gap-2.5">
            <QuietButton data-autofocus="" onClick={blocked ? onDismiss : onContinue}>
              {texts.first}
            </QuietButton>
            <PrimaryButton onClick={onUseLowerMemory}>Use lower memory</PrimaryButton>
          </div>
        </div>
      )}
    </ModalDialog>
  );
}
