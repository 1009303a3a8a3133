// The download dialog in jsdom with the socket played by the test: it starts
// at once, joins a download already running, ends on the engine's messages,
// cancels once, and retries a failure.
import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SocketListener, SocketMessage, SubscribeMessages } from "../../../foundation/socket";
import { DownloadProgressDialog } from "./DownloadProgressDialog";

const logs = vi.hoisted(() => ({ flushFrontendLogs: vi.fn(async () => undefined) }));
vi.mock("../../../foundation/log-capture", async (original) => ({ ...(await original<object>()), ...logs }));

function socket() {
  const listeners = new Set<SocketListener>();
  const subscribe: SubscribeMessages = (l) => {
    listeners.add(l);
    return () => void listeners.delete(l);
  };
  return { subscribe, emit: (m: SocketMessage) => act(() => listeners.forEach((l) => l(m))) };
}

let lines: string[];
beforeEach(() => {
  lines = [];
  for (const level of ["info", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation((line: string) => void lines.push(line));
});
afterEach(() => vi.restoreAllMocks());

function open(startFn: () => Promise<unknown>, cancelFn: () => Promise<unknown> = async () => ({ status: "cancelling" })) {
  const s = socket();
  const onComplete = vi.fn();
  const onCancel = vi.fn();
  render(
    <DownloadProgressDialog title="Downloading your on-device AI" subtitle="About 700 MB." subscribe={s.subscribe} onComplete={onComplete} onCancel={onCancel} startFn={startFn} cancelFn={cancelFn} />,
  );
  return { ...s, onComplete, onCancel, dialog: () => screen.getByRole("dialog", { name: /Downloading your on-device AI|Download failed/ }) };
}

describe("DownloadProgressDialog", () => {
  it("starts once, follows the progress and completes after the logs are flushed", async () => {
    const start = vi.fn(async () => undefined);
    const d = open(start);
    expect(start).toHaveBeenCalledTimes(1);
    expect(lines).toContain("[Download] start title=Downloading your on-device AI");
    d.emit({ type: "download.progress", downloaded: 50, total: 100 });
    expect(d.dialog()).toHaveTextContent("50%");
    d.emit({ type: "download.complete" });
    await waitFor(() => expect(d.onComplete).toHaveBeenCalledTimes(1));
    expect(logs.flushFrontendLogs).toHaveBeenCalled();
    expect(lines.some((l) => /^\[Download\] complete duration_s=\d+\.\d$/.test(l))).toBe(true);
    // a late second completion changes nothing
    d.emit({ type: "download.complete" });
    expect(d.onComplete).toHaveBeenCalledTimes(1);
  });

  it("joins a download that already runs (409), but shows any other failed start, whatever digits its body holds, and retries", async () => {
    const joined = open(async () => Promise.reject(new Error('409: {"error_code":"download_in_progress"}')));
    await waitFor(() => expect(lines).toContain("[Download] start already in progress, joining existing download"));
    expect(joined.dialog()).toHaveAttribute("aria-labelledby");
    expect(screen.queryByRole("alert")).toBeNull();
    joined.emit({ type: "download.complete" });
    await waitFor(() => expect(joined.onComplete).toHaveBeenCalled());
  });

  it("shows a failed start with its text, and Retry starts again", async () => {
    const user = userEvent.setup();
    const start = vi.fn<() => Promise<unknown>>().mockRejectedValueOnce(new Error('500: {"message":"disk 409 full"}')).mockResolvedValue(undefined);
    const d = open(start);
    expect(await screen.findByRole("alert")).toHaveTextContent('500: {"message":"disk 409 full"}');
    expect(screen.getByRole("heading", { name: "Download failed" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Retry" }));
    expect(start).toHaveBeenCalledTimes(2);
    expect(screen.getByRole("button", { name: "Cancel" })).toBeEnabled();
    d.emit({ type: "download.error", message: "The mirror went away." });
    expect(await screen.findByRole("alert")).toHaveTextContent("The mirror went away.");
    expect(lines).toContain("[Download] failed error_type=RemoteError");
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    expect(d.onCancel).toHaveBeenCalledTimes(1);
  });

  it("cancels on Escape with one request and waits for the engine's word", async () => {
    const user = userEvent.setup();
    const cancel = vi.fn(async () => ({ status: "cancelling" }));
    const d = open(async () => undefined, cancel);
    act(() => screen.getByRole("button", { name: "Cancel" }).focus());
    await user.keyboard("{Escape}");
    const button = screen.getByRole("button", { name: "Cancelling..." });
    expect(button).toBeDisabled();
    await user.keyboard("{Escape}");
    expect(cancel).toHaveBeenCalledTimes(1);
    expect(d.onCancel).not.toHaveBeenCalled();
    d.emit({ type: "download.cancelled" });
    await waitFor(() => expect(d.onCancel).toHaveBeenCalledTimes(1));
  });

  it.each([
    ["the cancel request fails", async () => Promise.reject(new TypeError("network"))],
    ["nothing runs any more", async () => ({ status: "not_running" })],
  ])("closes as cancelled when %s", async (_what, cancelFn) => {
    const user = userEvent.setup();
    const d = open(async () => undefined, cancelFn);
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(d.onCancel).toHaveBeenCalledTimes(1));
  });
});
