// A page for the browser tests and for looking at the kit: dropdowns placed
// near the window's edges, a long list for type-ahead and search, shortcut
// recorders on the real event socket with the notes a shortcut row shows,
// and the other controls in both themes (?theme=dark). Choices are kept on
// window.__kit.
import "../../styles/index.css";
import { StrictMode, useState } from "react";
import { createRoot } from "react-dom/client";
import { useEventSocket } from "../../foundation/socket";
import {
  AdvancedDisclosure,
  DownloadProgressPanel,
  IdleLockPicker,
  MemoryChipIcon,
  PrimaryButton,
  ProtectionsPanel,
  SecondaryButton,
  SegmentedControl,
  SelectDropdown,
  SettingsGroup,
  ShortcutRecorder,
  StepDots,
  TextLinkButton,
  ToggleSwitch,
  ToneBadge,
  Tooltip,
  shortcutNote,
  type SelectOption,
} from "..";

declare global {
  interface Window {
    __kit: { picks: Array<[string, unknown]>; shortcuts: Record<string, string> };
  }
}
window.__kit = { picks: [], shortcuts: {} };

const params = new URLSearchParams(location.search);
document.documentElement.dataset.theme = params.get("theme") === "dark" ? "dark" : "light";

const APPS = [
  "Safari",
  "Slack",
  "Signal",
  "Spotify",
  "Swift Playgrounds",
  "Sway",
  "Sublime Text",
  "Terminal",
  "Thunderbird",
  "Visual Studio Code",
  "Warp",
  "Zed",
];
const APP_OPTIONS: SelectOption<string>[] = APPS.map((label, i) => ({
  value: label.toLowerCase().replace(/\s+/g, "-"),
  label,
  disabled: label === "Sway",
  groupLabel: i < 7 ? "S" : "Other",
  ...(label === "Slack" ? { badge: { label: "Team", tone: "frost" as const } } : {}),
  ...(label === "Warp" ? { description: "Terminal with blocks", dividerBefore: true } : {}),
}));
const SHORT: SelectOption<number>[] = [
  { value: 0, label: "None" },
  { value: 5, label: "5 ms" },
  { value: 10, label: "10 ms" },
  { value: 15, label: "15 ms" },
  { value: 25, label: "25 ms" },
];

function Picker<T>(props: { id: string; options: SelectOption<T>[]; initial: T; panelWidth?: number; panelMaxHeight?: number; searchable?: boolean; triggerClassName?: string }) {
  const [value, setValue] = useState(props.initial);
  return (
    <SelectDropdown
      ariaLabel={props.id}
      value={value}
      options={props.options}
      panelWidth={props.panelWidth}
      panelMaxHeight={props.panelMaxHeight}
      searchable={props.searchable}
      triggerClassName={props.triggerClassName}
      placeholder="Choose"
      onChange={(v) => {
        window.__kit.picks.push([props.id, v]);
        setValue(v);
      }}
    />
  );
}

const SHORTCUT_ROWS = [
  { key: "push_to_talk", label: "Push to Talk", clear: "Clear Push to Talk shortcut" },
  { key: "toggle", label: "Toggle", clear: "Clear Toggle shortcut" },
] as const;

function Recorders() {
  const socket = useEventSocket();
  const [values, setValues] = useState<Record<string, string>>({ push_to_talk: "", toggle: "" });
  return (
    <SettingsGroup title="Hotkeys" first>
      <p data-testid="socket" className="mb-2 text-[11px] text-steel">
        {socket.connected ? "connected" : "disconnected"}
      </p>
      {SHORTCUT_ROWS.map((row) => {
        const others = SHORTCUT_ROWS.filter((r) => r.key !== row.key).map((r) => values[r.key]);
        const note = shortcutNote(values[row.key] ?? "", others);
        return (
          <div key={row.key} className="mb-3 flex flex-col gap-1">
            <div className="flex items-center justify-between gap-4">
              <span className="text-[13px] font-semibold">{row.label}</span>
              <ShortcutRecorder
                value={values[row.key] ?? ""}
                onChange={(keys) => {
                  window.__kit.shortcuts[row.key] = keys;
                  setValues((v) => ({ ...v, [row.key]: keys }));
                }}
                send={socket.send}
                subscribe={socket.subscribe}
                connected={socket.connected}
                captureTarget={row.key}
                ariaLabel={`${row.label} shortcut`}
                clearAriaLabel={row.clear}
              />
            </div>
            {note && (
              <p data-testid={`note-${row.key}`} className="text-[11px] text-caution-deep">
                {note}
              </p>
            )}
          </div>
        );
      })}
    </SettingsGroup>
  );
}

function Showcase() {
  const [on, setOn] = useState(true);
  const [style, setStyle] = useState("clipboard");
  const [advanced, setAdvanced] = useState(true);
  const [idle, setIdle] = useState(300);
  const noDownloads = () => () => {};
  return (
    <div className="flex flex-col gap-3">
      <SettingsGroup title="Controls" first>
        <div className="flex flex-wrap items-center gap-3">
          <ToggleSwitch checked={on} onChange={setOn} ariaLabel="Show indicator" />
          <ToggleSwitch checked={false} onChange={() => {}} ariaLabel="Off" />
          <ToggleSwitch checked onChange={() => {}} disabled ariaLabel="Disabled" />
          <SegmentedControl
            ariaLabel="Input style"
            value={style}
            onChange={setStyle}
            options={[
              { value: "clipboard", label: "Clipboard" },
              { value: "keystroke", label: "Keystroke", hint: "Can help when pasting is blocked." },
            ]}
          />
          <IdleLockPicker value={idle} onChange={setIdle} ariaLabel="Idle lock" />
        </div>
        <div className="mt-3 flex flex-wrap items-center gap-2">
          {(["frost", "neutral", "mint", "rose", "gold"] as const).map((t) => (
            <ToneBadge key={t} label={t} tone={t} />
          ))}
          <Tooltip content="Explains what this does." bubbleId="kit-tip">
            <SecondaryButton aria-describedby="kit-tip">Has a tooltip</SecondaryButton>
          </Tooltip>
          <SecondaryButton variant="destructive">Delete</SecondaryButton>
          <PrimaryButton>Save</PrimaryButton>
          <PrimaryButton disabled>Disabled</PrimaryButton>
          <TextLinkButton>Skip &amp; finish</TextLinkButton>
        </div>
        <AdvancedDisclosure open={advanced} onToggle={() => setAdvanced((a) => !a)}>
          <div className="flex items-center gap-3 text-[12px]">
            Typing Delay <Picker id="typing-delay" options={SHORT} initial={0} />
          </div>
        </AdvancedDisclosure>
      </SettingsGroup>
      <div className="flex items-start gap-4">
        <div className="w-[260px] rounded-(--radius-card) border border-(--border-standard) bg-(--surface-card) p-5 shadow-glass">
          <DownloadProgressPanel subscribe={noDownloads} compact hideFooter title="Downloading Qwen3 ASR" progress={0.42} />
          <div className="mt-4">
            <StepDots current={2} total={3} />
          </div>
        </div>
        <ProtectionsPanel className="w-[240px]" items={["Transcription stays on this device", "Transcripts are encrypted"]} />
        <MemoryChipIcon />
      </div>
    </div>
  );
}

function KitPage() {
  return (
    <main className="relative h-full w-full overflow-hidden bg-canvas font-body text-slate">
      <div data-testid="scroller" className="absolute inset-x-[200px] top-[70px] bottom-[80px] overflow-y-auto p-4">
        <div className="flex flex-col gap-6 pb-[600px]">
          <div className="flex items-center gap-3">
            <span className="text-[13px] font-semibold">App</span>
            <Picker id="apps" options={APP_OPTIONS} initial="slack" triggerClassName="w-[180px]" />
            <button type="button" data-testid="after-apps" className="rounded-md px-2 text-[12px]">
              next control
            </button>
            <Picker id="search" options={APP_OPTIONS} initial="zed" searchable panelWidth={240} />
          </div>
          <Recorders />
          <Showcase />
        </div>
      </div>
      <div className="absolute top-3 left-3" data-testid="corner-top-left">
        <Picker id="top-left" options={SHORT} initial={5} panelWidth={260} />
      </div>
      <div className="absolute top-3 right-1" data-testid="corner-top-right">
        <Picker id="top-right" options={APP_OPTIONS} initial="zed" panelWidth={200} panelMaxHeight={160} />
      </div>
      <div className="absolute bottom-3 left-[320px]" data-testid="corner-bottom">
        <Picker id="bottom" options={APP_OPTIONS} initial="warp" />
      </div>
    </main>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <KitPage />
  </StrictMode>,
);
