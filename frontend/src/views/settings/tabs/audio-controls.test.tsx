// The Audio and Controls tabs in jsdom: each control writes its own setting
// key, and what the tabs show for the settings they are given.
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { SocketListener, SocketMessage } from "../../../foundation/socket";
import { AudioTab } from "./audio/AudioTab";
import { ControlsTab } from "./controls/ControlsTab";

const api = vi.hoisted(() => ({ getDevices: vi.fn() }));
vi.mock("../../../foundation/api", async (original) => ({ ...(await original<object>()), ...api }));

afterEach(() => {
  vi.restoreAllMocks();
  api.getDevices.mockReset();
});

describe("AudioTab", () => {
  it("offers the engine's microphones and a stored one that is gone, and writes one key per control", async () => {
    const user = userEvent.setup({ delay: null });
    api.getDevices.mockResolvedValue([{ name: "USB Microphone" }, { name: "Casque – Micro" }]);
    const onConfigChange = vi.fn();
    render(
      <AudioTab
        config={{ audio_input_device: "Old headset", audio_feedback: true, audio_feedback_volume: 0.35, system_volume_mode: "reduce" }}
        onConfigChange={onConfigChange}
      />,
    );
    const trigger = screen.getByRole("button", { name: /^Input device: Old headset/ });
    await vi.waitFor(() => expect(api.getDevices).toHaveBeenCalled());
    await user.click(trigger);
    const listbox = await screen.findByRole("listbox");
    expect(within(listbox).getAllByRole("option").map((o) => o.textContent)).toEqual([
      "Use system default",
      "USB Microphone",
      "Casque – Micro",
      "Old headset",
    ]);
    await user.click(within(listbox).getByRole("option", { name: "Casque – Micro" }));
    expect(onConfigChange).toHaveBeenLastCalledWith({ audio_input_device: "Casque – Micro" });

    expect(screen.getByText("35%")).toBeInTheDocument();
    fireEvent.change(screen.getByRole("slider", { name: "Chime Volume" }), { target: { value: "0.8" } });
    expect(onConfigChange).toHaveBeenLastCalledWith({ audio_feedback_volume: 0.8 });
    await user.click(screen.getByRole("switch", { name: "Recording Chime" }));
    expect(onConfigChange).toHaveBeenLastCalledWith({ audio_feedback: false });
    const ducking = screen.getByRole("group", { name: "Audio while recording" });
    expect(within(ducking).getByRole("button", { name: "Lower" })).toHaveAttribute("aria-pressed", "true");
    await user.click(within(ducking).getByRole("button", { name: "Mute" }));
    expect(onConfigChange).toHaveBeenLastCalledWith({ system_volume_mode: "mute" });
  });

  it("falls back to the system default alone when the engine lists no devices", async () => {
    const user = userEvent.setup({ delay: null });
    api.getDevices.mockRejectedValue(new TypeError("Failed to fetch"));
    render(<AudioTab config={{ audio_input_device: "" }} onConfigChange={() => {}} />);
    await user.click(screen.getByRole("button", { name: /^Input device: Use system default/ }));
    expect(within(await screen.findByRole("listbox")).getAllByRole("option").map((o) => o.textContent)).toEqual(["Use system default"]);
  });
});

describe("ControlsTab", () => {
  function setup(config: Record<string, unknown>) {
    const listeners = new Set<SocketListener>();
    const sent: SocketMessage[] = [];
    const onConfigChange = vi.fn();
    const utils = render(
      <ControlsTab
        config={config}
        onConfigChange={onConfigChange}
        send={(m) => {
          sent.push(m);
          return true;
        }}
        subscribe={(l) => {
          listeners.add(l);
          return () => void listeners.delete(l);
        }}
        connected
      />,
    );
    const emit = (m: SocketMessage) => act(() => listeners.forEach((l) => l(m)));
    return { onConfigChange, sent, emit, ...utils };
  }

  it("records a shortcut for its own key, and notes duplicates, reserved keys and a missing recording shortcut", async () => {
    const user = userEvent.setup({ delay: null });
    const { onConfigChange, sent, emit } = setup({
      show_recording_indicator: true,
      push_to_talk_shortcut: "",
      toggle_shortcut: "",
      paste_last_shortcut: "ctrl + a",
      paste_last_original_shortcut: "Win+L",
      pin_toggle_shortcut: "ctrl+a",
    });
    expect(screen.getByText("No recording shortcut is set. Set Push to Talk or Toggle to start dictating.")).toBeInTheDocument();
    expect(screen.getByText("This key is already used by another shortcut.")).toBeInTheDocument();
    expect(screen.getByText("Windows locks the screen on Win+L and the system blocks apps from intercepting it.")).toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: /^Toggle shortcut/ }));
    expect(sent).toEqual([{ type: "shortcut.capture.start", target: "toggle" }]);
    emit({ type: "shortcut.captured", keys: "ctrl+shift+space", target: "toggle" });
    expect(onConfigChange).toHaveBeenLastCalledWith({ toggle_shortcut: "ctrl+shift+space" });
  });

  it("keeps the dependent switches while the indicator is off, and stores the input style with the user's choice", async () => {
    const user = userEvent.setup({ delay: null });
    const { onConfigChange } = setup({
      show_recording_indicator: false,
      show_recording_control: true,
      show_live_preview: true,
      input_style_user_set: false,
      screen_reader_detected: true,
      input_style: "clipboard",
      keystroke_delay_ms: 10,
    });
    const control = screen.getByRole("switch", { name: "Keep control visible" });
    expect(control).toHaveAttribute("aria-checked", "true");
    expect(control).toHaveAttribute("aria-disabled", "true");
    await user.click(control);
    expect(onConfigChange).not.toHaveBeenCalled();

    const style = screen.getByRole("group", { name: "Input style" });
    expect(within(style).getByRole("button", { name: "Keystroke" })).toHaveAttribute("aria-pressed", "true");
    expect(screen.getByText(/Keystroke is on automatically because a screen reader is detected/)).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Advanced" }));
    expect(screen.getByRole("button", { name: /^Typing delay: 10 ms/ })).toBeEnabled();
    await user.click(within(style).getByRole("button", { name: "Clipboard" }));
    expect(onConfigChange).toHaveBeenLastCalledWith({ input_style: "clipboard", input_style_user_set: true });
  });
});
