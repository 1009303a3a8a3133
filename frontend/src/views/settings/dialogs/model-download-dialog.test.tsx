// The model download dialog in jsdom: the steps a person goes through, the
// messages it follows and the one cancel request it sends.
import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { SocketListener, SocketMessage } from "../../../foundation/socket";
import { ModelDownloadDialog, type ModelDownloadDialogProps } from "./ModelDownloadDialog";

function setup(extra: Partial<ModelDownloadDialogProps> = {}) {
  const listeners = new Set<SocketListener>();
  const props = {
    targetBackend: "qwen" as const,
    subscribe: (l: SocketListener) => {
      listeners.add(l);
      return () => void listeners.delete(l);
    },
    onConfirm: vi.fn(async () => undefined),
    onComplete: vi.fn(),
    onCancel: vi.fn(),
    onCancelDownload: vi.fn(async () => undefined),
    ...extra,
  };
  render(<ModelDownloadDialog {...props} />);
  const emit = (m: SocketMessage) => act(() => listeners.forEach((l) => l(m)));
  return { props, emit };
}

afterEach(() => vi.useRealTimers());

describe("ModelDownloadDialog", () => {
  it("asks, downloads with progress, prepares once all bytes are in, and completes a moment after the engine says so", async () => {
    const user = userEvent.setup({ delay: null });
    const { props, emit } = setup();
    expect(screen.getByRole("dialog", { name: "Download this model?" })).toHaveTextContent(
      "Qwen3 ASR is about 937 MB. It downloads once, then runs on your CPU. Continue?",
    );
    await user.click(screen.getByRole("button", { name: "Download" }));
    expect(props.onConfirm).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("dialog", { name: "Downloading Qwen3 ASR" })).toBeInTheDocument();

    emit({ type: "download.progress", kind: "tts", downloaded: 10, total: 10 });
    expect(screen.getByRole("button", { name: "Cancel" })).toBeEnabled();
    emit({ type: "download.progress", downloaded: 10, total: 10 });
    expect(screen.getByRole("dialog", { name: "Preparing Qwen3 ASR" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Finishing up..." })).toBeDisabled();

    vi.useFakeTimers();
    emit({ type: "download.complete", kind: "relocate" });
    emit({ type: "download.complete" });
    act(() => vi.advanceTimersByTime(299));
    expect(props.onComplete).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(props.onComplete).toHaveBeenCalledTimes(1);
  });

  it("sends one cancel for two quick presses, lets a failed cancel be tried again, and closes when the engine reports it cancelled", async () => {
    const user = userEvent.setup({ delay: null });
    let reject!: (e: Error) => void;
    const onCancelDownload = vi
      .fn()
      .mockImplementationOnce(() => new Promise((_, r) => (reject = r)))
      .mockResolvedValue(undefined);
    const { props, emit } = setup({ onCancelDownload });
    await user.click(screen.getByRole("button", { name: "Download" }));
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.getByRole("button", { name: "Cancelling..." })).toBeDisabled();
    await user.keyboard("{Escape}");
    expect(onCancelDownload).toHaveBeenCalledTimes(1);
    await act(async () => reject(new Error("network")));
    await user.keyboard("{Escape}");
    expect(onCancelDownload).toHaveBeenCalledTimes(2);
    expect(props.onCancel).not.toHaveBeenCalled();
    emit({ type: "download.cancelled" });
    expect(props.onCancel).toHaveBeenCalledTimes(1);
  });

  it("shows a failed start with the failure's own message, and the engine's error through mapFailure, with Retry", async () => {
    const user = userEvent.setup({ delay: null });
    const onConfirm = vi.fn().mockRejectedValueOnce(new Error('409: {"error_code":"operation_busy"}')).mockResolvedValue(undefined);
    const { emit } = setup({ onConfirm });
    await user.click(screen.getByRole("button", { name: "Download" }));
    expect(await screen.findByRole("dialog", { name: "Download failed" })).toHaveTextContent('409: {"error_code":"operation_busy"}');
    await user.click(screen.getByRole("button", { name: "Retry" }));
    expect(onConfirm).toHaveBeenCalledTimes(2);
    expect(screen.getByRole("dialog", { name: "Downloading Qwen3 ASR" })).toBeInTheDocument();
    emit({ type: "download.error", reason: "download_failed" });
    expect(screen.getByRole("alert")).toHaveTextContent("Couldn't finish the download. Check your connection and try again.");
  });

  it("follows only its voice engine's messages and names the model by its own size", async () => {
    const user = userEvent.setup({ delay: null });
    const mapFailure = vi.fn(() => ({ title: "Voice failed", message: "Try another voice." }));
    const { props, emit } = setup({
      targetBackend: null,
      targetModel: { name: "Kokoro", downloadBytes: 320_000_000, installedBytes: 0 },
      eventKind: "tts",
      targetEngine: "kokoro",
      mapFailure,
    });
    expect(screen.getByText(/^Kokoro is about 320 MB\./)).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Download" }));
    emit({ type: "download.error", kind: "tts", engine: "supertonic" });
    emit({ type: "download.error", reason: "x" });
    expect(mapFailure).not.toHaveBeenCalled();
    emit({ type: "download.error", kind: "tts", engine: "kokoro", reason: "download_failed", restored: true });
    expect(mapFailure).toHaveBeenCalledWith({ source: "lifecycle", message: undefined, reason: "download_failed", restored: true });
    expect(screen.getByRole("dialog", { name: "Voice failed" })).toHaveTextContent("Try another voice.");
    await user.keyboard("{Escape}");
    expect(props.onCancel).toHaveBeenCalledTimes(1);
  });
});
