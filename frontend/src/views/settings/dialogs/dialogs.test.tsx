// The model switch question, the language picker and the relocation dialog
// in jsdom: what a person reads, where the focus goes, and what a click or a
// key does, with the engine calls replaced.
import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createHttpFailure } from "../../../foundation/api";
import type { SocketListener, SocketMessage } from "../../../foundation/socket";
import { LanguagePicker } from "./LanguagePicker";
import { ModelRelocationDialog } from "./ModelRelocationDialog";
import { ModelSwitchDialog } from "./ModelSwitchDialog";

const api = vi.hoisted(() => ({
  checkModelRelocation: vi.fn(),
  relocateModels: vi.fn(),
  cancelModelDownload: vi.fn(),
}));
vi.mock("../../../foundation/api", async (original) => ({ ...(await original<object>()), ...api }));

function socket() {
  const listeners = new Set<SocketListener>();
  return {
    subscribe: (l: SocketListener) => {
      listeners.add(l);
      return () => void listeners.delete(l);
    },
    emit: (m: SocketMessage) => act(() => listeners.forEach((l) => l(m))),
  };
}

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "log").mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
  Object.values(api).forEach((f) => f.mockReset());
});

describe("ModelSwitchDialog", () => {
  it("names both models and dismisses on Escape", async () => {
    const user = userEvent.setup({ delay: null });
    const answers = { onKeepCurrentModel: vi.fn(), onSwitchToRecommended: vi.fn(), onDismiss: vi.fn() };
    const dialogFor = (open: boolean) => (
      <ModelSwitchDialog open={open} variant="keep-or-switch" currentModelName="Qwen3 ASR" recommendedModelName="NVIDIA Parakeet" targetLanguageName="French" {...answers} />
    );
    const { rerender } = render(dialogFor(false));
    rerender(dialogFor(true));
    const dialog = screen.getByRole("dialog", { name: "Keep your current speech model?" });
    expect(dialog).toHaveAccessibleDescription("Qwen3 ASR supports French. For the best results, Talvenquirrel recommends NVIDIA Parakeet.");
    expect(screen.getByRole("button", { name: "Keep Qwen3 ASR" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Switch to NVIDIA Parakeet" }));
    expect(answers.onSwitchToRecommended).toHaveBeenCalledTimes(1);
    await user.keyboard("{Escape}");
    expect(answers.onDismiss).toHaveBeenCalledTimes(1);
    expect(answers.onKeepCurrentModel).not.toHaveBeenCalled();
  });

  it("keeps the language out of an incompatible switch with its first button", async () => {
    const user = userEvent.setup({ delay: null });
    const answers = { onKeepCurrentModel: vi.fn(), onSwitchToRecommended: vi.fn(), onDismiss: vi.fn() };
    render(
      <ModelSwitchDialog open variant="incompatible" currentModelName="NVIDIA Parakeet" recommendedModelName="Qwen3 ASR" targetLanguageName="Japanese" {...answers} />,
    );
    await user.click(screen.getByRole("button", { name: "Keep current language" }));
    expect(answers.onDismiss).toHaveBeenCalledTimes(1);
    expect(answers.onKeepCurrentModel).not.toHaveBeenCalled();
  });
});

describe("LanguagePicker", () => {
  it("starts on the current language, filters as one types, moves within the matches and picks with Enter", async () => {
    const user = userEvent.setup({ delay: null });
    const onSelect = vi.fn();
    const onClose = vi.fn(() => onSelect("closed"));
    render(<LanguagePicker open selectedCode="de" onSelect={onSelect} onClose={onClose} />);
    const search = await screen.findByRole("combobox", { name: "Search languages" });
    expect(search).toHaveAttribute("placeholder", "Search languages…");
    expect(screen.getByRole("option", { name: "German" })).toHaveAttribute("data-highlighted", "true");
    expect(screen.getByRole("option", { name: "German" })).toHaveAttribute("aria-selected", "true");
    expect(screen.getByText("All languages")).toBeInTheDocument();

    search.focus();
    await user.keyboard("ian");
    const options = screen.getAllByRole("option");
    expect(options.map((o) => o.textContent)).toHaveLength(14);
    expect(screen.queryByText("All languages")).toBeNull();
    expect(options[0]).toHaveAttribute("data-highlighted", "true");
    await user.keyboard("{ArrowUp}{ArrowDown}{Enter}");
    expect(onSelect.mock.calls).toEqual([["hr"], ["closed"]]);
  });

  it("says when nothing matches, and closes on Escape or a click beside it without picking", async () => {
    const user = userEvent.setup({ delay: null });
    const onSelect = vi.fn();
    const onClose = vi.fn();
    render(<LanguagePicker open selectedCode="xx" onSelect={onSelect} onClose={onClose} />);
    expect(screen.getByRole("option", { name: "English" })).toHaveAttribute("data-highlighted", "true");
    const search = screen.getByRole("combobox");
    search.focus();
    await user.keyboard("zz");
    expect(screen.getByText("No matches.")).toBeInTheDocument();
    await user.keyboard("{Enter}{Escape}");
    await user.click(document.querySelector<HTMLElement>("[data-slot='dialog-backdrop']")!);
    expect(onClose).toHaveBeenCalledTimes(2);
    expect(onSelect).not.toHaveBeenCalled();
  });
});

describe("ModelRelocationDialog", () => {
  const GB = 1024 ** 3;
  const props = (extra: object = {}) => ({
    destination: "/media/big/models",
    currentPath: "/home/ada/.local/share/Talvenquirrel",
    onClose: vi.fn(),
    onChooseAnother: vi.fn(),
    ...extra,
  });

  it("shows what moves where, follows the move, cannot be left while it runs, and cancels once", async () => {
    const user = userEvent.setup({ delay: null });
    const s = socket();
    api.checkModelRelocation.mockResolvedValue({ outcome: "ok", total_bytes: 3.5 * GB, free_bytes: 120 * GB });
    api.relocateModels.mockResolvedValue(undefined);
    let answerCancel!: (v: unknown) => void;
    api.cancelModelDownload.mockReturnValue(new Promise((r) => (answerCancel = r)));
    const p = props();
    render(<ModelRelocationDialog {...p} subscribe={s.subscribe} />);

    const dialog = await screen.findByRole("dialog", { name: "Move your models" });
    expect(within(dialog).getByLabelText("From: /home/ada/.local/share/Talvenquirrel")).toBeInTheDocument();
    expect(within(dialog).getByLabelText("To: /media/big/models")).toBeInTheDocument();
    expect(within(dialog).getByText("3.5 GB")).toBeInTheDocument();
    expect(within(dialog).getByText("120.0 GB")).toBeInTheDocument();

    await user.click(within(dialog).getByRole("button", { name: "Move files" }));
    expect(api.relocateModels).toHaveBeenCalledWith("/media/big/models");
    await screen.findByRole("dialog", { name: "Moving your models" });
    s.emit({ type: "download.progress", kind: "relocate", downloaded: 0.7 * GB, total: 0 });
    s.emit({ type: "download.progress", kind: "tts", downloaded: 3 * GB, total: 3.5 * GB });
    s.emit({ type: "download.progress", downloaded: 3 * GB, total: 3.5 * GB });
    expect(screen.getByRole("progressbar", { name: "0.7 GB of 3.5 GB moved, 20 percent" })).toBeInTheDocument();

    await user.keyboard("{Escape}");
    expect(p.onClose).not.toHaveBeenCalled();
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    expect(api.cancelModelDownload).toHaveBeenCalledTimes(1);
    await act(async () => answerCancel({ status: "cancelling" }));
    expect(p.onClose).not.toHaveBeenCalled();
    s.emit({ type: "download.cancelled", kind: "relocate" });
    expect(p.onClose).toHaveBeenCalledTimes(1);
  });

  it("moves into a folder that already has models with the same request, and says so when done", async () => {
    const user = userEvent.setup({ delay: null });
    const s = socket();
    api.checkModelRelocation.mockResolvedValue({ outcome: "reuse", total_bytes: 0, free_bytes: 0 });
    api.relocateModels.mockResolvedValue(undefined);
    render(<ModelRelocationDialog {...props()} subscribe={s.subscribe} />);
    await user.click(await screen.findByRole("button", { name: "Use this folder" }));
    expect(api.relocateModels).toHaveBeenCalledWith("/media/big/models");
    expect(await screen.findByRole("progressbar", { name: "Moving your models" })).toBeInTheDocument();
    s.emit({ type: "download.progress", kind: "relocate", downloaded: GB, total: GB });
    expect(screen.getByRole("button", { name: "Finishing up..." })).toBeDisabled();
    s.emit({ type: "download.complete", kind: "relocate" });
    expect(await screen.findByText(/Your models are now in/)).toHaveTextContent(
      "Your models are now in /media/big/models. Dictation is ready again.",
    );
  });

  it.each([
    ["a failed start", () => api.relocateModels.mockRejectedValue(createHttpFailure(500, "no")), "Something went wrong while moving the files."],
    ["a busy engine", () => api.relocateModels.mockRejectedValue(createHttpFailure(409, '{"error_code":"operation_busy"}')), "Something went wrong while moving the files."],
  ])("ends %s in the error, promising nothing was lost, and checks again on Try again", async (_name, arrange, text) => {
    const user = userEvent.setup({ delay: null });
    api.checkModelRelocation.mockResolvedValue({ outcome: "ok", total_bytes: GB, free_bytes: 2 * GB });
    arrange();
    render(<ModelRelocationDialog {...props()} subscribe={socket().subscribe} />);
    await user.click(await screen.findByRole("button", { name: "Move files" }));
    const alert = await screen.findByRole("alert");
    expect(alert).toHaveTextContent(`${text} Nothing was lost. Your models are still in their original folder and ready to use.`);
    await user.click(screen.getByRole("button", { name: "Try again" }));
    await screen.findByRole("button", { name: "Move files" });
    expect(api.checkModelRelocation).toHaveBeenCalledTimes(2);
  });

  it("follows a move the engine already runs, and closes when a cancel finds nothing running", async () => {
    const user = userEvent.setup({ delay: null });
    api.checkModelRelocation.mockResolvedValue({ outcome: "ok", total_bytes: GB, free_bytes: 2 * GB });
    api.relocateModels.mockRejectedValue(createHttpFailure(409, '{"error_code":"relocation_in_progress"}'));
    api.cancelModelDownload.mockResolvedValue({ status: "not_running" });
    const p = props();
    render(<ModelRelocationDialog {...p} subscribe={socket().subscribe} />);
    await user.click(await screen.findByRole("button", { name: "Move files" }));
    await screen.findByRole("dialog", { name: "Moving your models" });
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    await vi.waitFor(() => expect(p.onClose).toHaveBeenCalledTimes(1));
  });

  it.each([
    ["no_room", "That drive doesn't have enough free space. Pick a folder with more room."],
    ["unwritable", "Talvenquirrel can't save to that folder. Pick another one."],
  ])("sends a person to another folder when the check says %s", async (reason, text) => {
    const user = userEvent.setup({ delay: null });
    api.checkModelRelocation.mockResolvedValue({ outcome: "blocked", total_bytes: GB, free_bytes: 0, reason });
    const p = props();
    render(<ModelRelocationDialog {...p} subscribe={socket().subscribe} />);
    expect(await screen.findByText(text)).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Choose another folder" }));
    expect(p.onChooseAnother).toHaveBeenCalledTimes(1);
    expect(api.relocateModels).not.toHaveBeenCalled();
  });
});
