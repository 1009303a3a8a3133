// The Home tab in jsdom with the engine calls, the folder picker and the
// Lockdown set-up replaced: the model picker and its deletions, the Lockdown
// card's wiring, the usage figures and the model storage row.
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { EngineConfig, SpeechModelInventory } from "../../../../foundation/api";
import { lockdownStatus as lock } from "../../test-support/lockdown-status";
import { SPEECH_ARTIFACTS, type ArtifactKey } from "../../speech/catalogue";
import { HomeTab, type HomeTabProps } from "./HomeTab";

const api = vi.hoisted(() => ({
  getSttStatus: vi.fn(),
  deleteSttModel: vi.fn(),
  deleteUnusedSttModels: vi.fn(),
  checkModelRelocation: vi.fn(),
}));
vi.mock("../../../../foundation/api", async (original) => ({ ...(await original<object>()), ...api }));
const picker = vi.hoisted(() => ({ open: vi.fn() }));
vi.mock("@appshell/dialog", () => picker);
const wizard = vi.hoisted(() => ({ props: [] as Array<Record<string, unknown>> }));
vi.mock("../../lockdown/LockdownSetupWizard", () => ({
  LockdownSetupWizard: (props: Record<string, unknown>) => {
    wizard.props.push(props);
    return props.open ? <div role="dialog" aria-label="set-up" data-step={String(props.initialStep)} /> : null;
  },
}));

const id = (k: ArtifactKey) => SPEECH_ARTIFACTS[k].modelId;
function inventory(downloaded: ArtifactKey[], loaded: ArtifactKey, configured = loaded): SpeechModelInventory {
  return {
    artifacts: (Object.keys(SPEECH_ARTIFACTS) as ArtifactKey[]).map((k) => ({
      id: id(k),
      downloaded: downloaded.includes(k),
      size_bytes: downloaded.includes(k) ? 700 * 2 ** 20 : 0,
    })),
    configured_artifact_id: id(configured),
    loaded_artifact_id: id(loaded),
    current_download: null,
    unused_size_bytes: 0,
  };
}

function renderHome(config: EngineConfig, extra: Partial<HomeTabProps> = {}) {
  const props: HomeTabProps = {
    config,
    startupEnabled: false,
    onStartupChange: vi.fn(),
    onConfigChange: vi.fn(),
    subscribe: () => () => undefined,
    onRequestOpenLanguagePopup: vi.fn(),
    downloadInFlight: false,
    switchingToModel: null,
    sttInventoryRevision: 0,
    onSelectionModeChange: vi.fn(),
    onSttBackendChange: vi.fn(),
    onShowStatus: vi.fn(),
    lockStatus: lock(),
    onConfigReload: vi.fn(),
    onConfigReplace: vi.fn(),
    openLockdownSetupSignal: 0,
    ...extra,
  };
  return { props, ...render(<HomeTab {...props} />) };
}

const englishManual = { language: "en", stt_model_selection_mode: "manual", stt_backend: "parakeet", parakeet_model: id("parakeet-v3") };

beforeEach(() => {
  vi.stubGlobal("fetch", vi.fn(async () => new Response("{}", { status: 500 })));
  vi.spyOn(console, "warn").mockImplementation(() => {});
  wizard.props.length = 0;
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  Object.values(api).forEach((f) => f.mockReset());
  picker.open.mockReset();
});

describe("HomeTab", () => {
  it("offers each model for the language and deletes a downloaded one that is not in use", async () => {
    const user = userEvent.setup({ delay: null });
    api.getSttStatus.mockResolvedValue(inventory(["parakeet-v3", "cohere-transcribe"], "parakeet-v3"));
    api.deleteSttModel.mockResolvedValueOnce({ ok: true });
    const { props } = renderHome(englishManual);
    await user.click(await screen.findByRole("button", { name: /^Voice recognition model: NVIDIA Parakeet/ }));
    const list = await screen.findByRole("listbox");
    expect(within(list).getByRole("option", { name: "NVIDIA Parakeet" })).toHaveAccessibleDescription("Current model: NVIDIA Parakeet");
    expect(within(list).getByRole("option", { name: "Qwen3 ASR" })).toHaveAccessibleDescription("Download Qwen3 ASR");
    expect(screen.queryByRole("button", { name: "Delete NVIDIA Parakeet" })).toBeNull();

    await user.click(screen.getByRole("button", { name: "Delete Cohere Transcribe" }));
    expect(props.onSttBackendChange).not.toHaveBeenCalled();
    const dialog = await screen.findByRole("dialog", { name: "Delete Cohere Transcribe?" });
    await user.click(within(dialog).getByRole("button", { name: "Delete model" }));
    await vi.waitFor(() => expect(props.onShowStatus).toHaveBeenCalledWith("Cohere Transcribe deleted", false));
    expect(api.deleteSttModel).toHaveBeenCalledWith(id("cohere-transcribe"));
    expect(api.getSttStatus).toHaveBeenCalledTimes(2);
  });

  it("says why a deletion was refused, and hands a chosen model to the routing", async () => {
    const user = userEvent.setup({ delay: null });
    api.getSttStatus.mockResolvedValue(inventory(["parakeet-v3", "cohere-transcribe"], "parakeet-v3"));
    api.deleteSttModel.mockRejectedValueOnce(new Error('409: {"error_code":"dictation_active"}'));
    const { props } = renderHome(englishManual);
    await user.click(await screen.findByRole("button", { name: /^Voice recognition model: NVIDIA Parakeet/ }));
    await user.click(await screen.findByRole("button", { name: "Delete Cohere Transcribe" }));
    await user.click(within(await screen.findByRole("dialog")).getByRole("button", { name: "Delete model" }));
    await vi.waitFor(() =>
      expect(props.onShowStatus).toHaveBeenLastCalledWith("Finish your current dictation, then delete the model.", true),
    );

    await user.click(screen.getByRole("button", { name: /^Voice recognition model/ }));
    await user.click(within(await screen.findByRole("listbox")).getByRole("option", { name: "Qwen3 ASR" }));
    expect(props.onSttBackendChange).toHaveBeenCalledWith("qwen");
  });

  it("shows Lockdown Mode on and managed without letting the switch change anything", async () => {
    const user = userEvent.setup({ delay: null });
    api.getSttStatus.mockResolvedValue(inventory(["parakeet-v3"], "parakeet-v3"));
    renderHome({ ...englishManual, lockdown_mode: false }, { lockStatus: lock({ managed: true, enabled: true }) });
    const sw = screen.getByRole("switch", { name: "Lockdown Mode" });
    expect(sw).toHaveAttribute("aria-checked", "true");
    expect(sw).toHaveAttribute("aria-disabled", "true");
    expect(sw).toHaveAccessibleDescription("Managed by your organization.");
    expect(screen.getByRole("button", { name: "Manage" })).toBeInTheDocument();
    await user.click(sw);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("opens the Lockdown set-up at its first step from the switch and at the transcripts step when asked, with a stored Never kept", async () => {
    const user = userEvent.setup({ delay: null });
    api.getSttStatus.mockResolvedValue(inventory(["parakeet-v3"], "parakeet-v3"));
    const config = { ...englishManual, lockdown_idle_lock_seconds: 0, save_audio: false };
    const { rerender, props } = renderHome(config);
    await user.click(screen.getByRole("switch", { name: "Lockdown Mode" }));
    expect(screen.getByRole("dialog", { name: "set-up" })).toHaveAttribute("data-step", "ack");
    expect(wizard.props.at(-1)).toMatchObject({ idleLockSeconds: 0, currentSaveAudio: false, ackAccepted: false });

    rerender(<HomeTab {...props} openLockdownSetupSignal={1} lockStatus={lock({ acknowledgedVersion: "3" })} />);
    expect(screen.getByRole("dialog", { name: "set-up" })).toHaveAttribute("data-step", "transcripts");
    expect(wizard.props.at(-1)).toMatchObject({ ackAccepted: true });
  });

  it("keeps the usage figures blank when they cannot be read, and writes 0 for a cleared duration", async () => {
    const user = userEvent.setup({ delay: null });
    api.getSttStatus.mockRejectedValue(new TypeError("Failed to fetch"));
    const { props } = renderHome({ ...englishManual, max_recording_duration: 90, model_storage_dir: "", data_dir: "/data" });
    expect(within(screen.getByTestId("usage-stats")).getAllByText("—")).toHaveLength(3);
    // No inventory yet: the configured model is shown.
    expect(screen.getByRole("button", { name: /^Voice recognition model: NVIDIA Parakeet/ })).toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: "Advanced" }));
    fireEvent.change(screen.getByRole("spinbutton", { name: "Max Recording Duration" }), { target: { value: "" } });
    expect(props.onConfigChange).toHaveBeenLastCalledWith({ max_recording_duration: 0 });
    expect(screen.queryByRole("button", { name: "Reset to default" })).toBeNull();
    expect(screen.getByLabelText("Model storage location: /data")).toBeInTheDocument();
  });

  it("moves the models to a picked folder, and does nothing when the picker is cancelled", async () => {
    const user = userEvent.setup({ delay: null });
    api.getSttStatus.mockResolvedValue(inventory(["parakeet-v3"], "parakeet-v3"));
    api.checkModelRelocation.mockResolvedValue({ outcome: "ok", total_bytes: 2 ** 30, free_bytes: 2 ** 33 });
    picker.open.mockResolvedValueOnce(null).mockResolvedValueOnce("/media/models");
    renderHome({ ...englishManual, model_storage_dir: "/old/models", data_dir: "/data" });
    await user.click(screen.getByRole("button", { name: "Advanced" }));
    const browse = screen.getByRole("button", { name: "Browse for model storage folder" });
    await user.click(browse);
    await act(async () => undefined);
    expect(screen.queryByRole("dialog")).toBeNull();
    await user.click(browse);
    expect(picker.open).toHaveBeenLastCalledWith({ directory: true, multiple: false, title: "Choose where to store models" });
    const dialog = await screen.findByRole("dialog", { name: "Move your models" });
    expect(within(dialog).getByLabelText("From: /old/models")).toBeInTheDocument();
    expect(api.checkModelRelocation).toHaveBeenCalledWith("/media/models");
    expect(screen.getByRole("button", { name: "Reset to default" })).toBeInTheDocument();
  });
  it.each([
    ["the reloaded inventory has nothing unused left", 0, "Unused models deleted", false],
    ["the reloaded inventory still has unused models", 5, "Could not delete all unused models. Try again.", true],
  ])("judges a bulk deletion on the inventory read afterwards: %s", async (_case, left, message, isError) => {
    const user = userEvent.setup({ delay: null });
    const before = { ...inventory(["parakeet-v3", "cohere-transcribe"], "parakeet-v3"), unused_size_bytes: 2150 * 2 ** 20 };
    const after = { ...inventory(left ? ["parakeet-v3", "cohere-transcribe"] : ["parakeet-v3"], "parakeet-v3"), unused_size_bytes: left };
    api.getSttStatus.mockResolvedValueOnce(before).mockResolvedValue(after);
    api.deleteUnusedSttModels.mockResolvedValueOnce({ removed_model_ids: [id("cohere-transcribe")] });
    const { props } = renderHome(englishManual);
    await user.click(screen.getByRole("button", { name: "Advanced" }));
    await user.click(await screen.findByRole("button", { name: "Delete unused models" }));
    const dialog = await screen.findByRole("dialog", { name: "Delete unused models?" });
    expect(within(dialog).getByText("Cohere Transcribe")).toBeInTheDocument();
    await user.click(within(dialog).getByRole("button", { name: "Delete unused models" }));
    await vi.waitFor(() => expect(props.onShowStatus).toHaveBeenCalledWith(message, isError));
  });

  it("offers unused models for deletion only while no download runs", async () => {
    api.getSttStatus.mockResolvedValue({ ...inventory(["parakeet-v3", "cohere-transcribe"], "parakeet-v3"), unused_size_bytes: 5 });
    const { rerender, props } = renderHome(englishManual, { downloadInFlight: true });
    fireEvent.click(screen.getByRole("button", { name: "Advanced" }));
    const link = await screen.findByRole("button", { name: "Delete unused models" });
    expect(link).toBeDisabled();
    rerender(<HomeTab {...props} downloadInFlight={false} />);
    await vi.waitFor(() => expect(screen.getByRole("button", { name: "Delete unused models" })).toBeEnabled());
  });

  it.each([
    ["manual", "qwen3-asr", true],
    ["automatic", "qwen3-asr", false],
    ["manual", "parakeet-v3", false],
    ["manual", "cohere-transcribe", false],
  ] as const)("shows Force selected language in %s mode with %s: %s", async (mode, loaded, shown) => {
    api.getSttStatus.mockResolvedValue(inventory(["parakeet-v3", loaded], loaded));
    renderHome({ ...englishManual, stt_model_selection_mode: mode });
    fireEvent.click(screen.getByRole("button", { name: "Advanced" }));
    await screen.findByRole("switch", { name: "Choose speech model manually" });
    await act(async () => undefined);
    expect(screen.queryByRole("switch", { name: "Force selected language" }) !== null).toBe(shown);
  });
});
