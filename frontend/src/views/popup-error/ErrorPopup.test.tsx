import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { clearMocks, emitMock, mockIPC, mockWindowState, mockWindows } from "@appshell/mocks";
import { emit, listen } from "@appshell/event";
import { BACKEND_DISCONNECT_PAYLOAD } from "../settings/popups/triggers";
import { errorDialogPayloadFromMessage, type ErrorDialogPayload } from "../popup-shared/payloads";
import { ErrorPopup } from "./ErrorPopup";

const WAIT = { timeout: 5000 };
const MIC = { code: "mic_lost", title: "Microphone lost", message: "Plug it in again.", retryAction: "retry" };
const DISK = { code: "disk_full", title: "Disk full", message: "Free some space.", retryAction: "" };

let lines: string[];

beforeEach(() => {
  lines = [];
  vi.stubGlobal("requestAnimationFrame", (cb: () => void) => setTimeout(cb, 0));
  for (const level of ["log", "warn"] as const) {
    vi.spyOn(console, level).mockImplementation((l: string) => void lines.push(`${level} ${l}`));
  }
  mockWindows("popup-error", "main");
  mockIPC(() => undefined);
  mockWindowState("popup-error")!.visible = true;
});

afterEach(() => {
  clearMocks();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

/** Shows a notice as the settings window does: the show request, then the data. */
async function showNotice(payload: ErrorDialogPayload) {
  await act(async () => {
    emitMock("popup-error:show");
    emitMock("popup-error:data", payload);
  });
}

describe("error popup", () => {
  it("gets a notice sent before it listened by asking for it again", async () => {
    // The settings window answers the fetch with the notice it stored.
    await listen("popup-error:fetch", () => void emit("popup-error:data", MIC));
    render(<ErrorPopup />);
    expect(await screen.findByRole("heading", {}, WAIT)).toHaveTextContent("Microphone lost");
    expect(screen.getByText("Plug it in again.")).toBeInTheDocument();
    expect(lines).toEqual(
      expect.arrayContaining([
        "log [Popup] error fetch requested",
        "log [Popup] error data received code=mic_lost",
      ]),
    );
  });

  it("rebuilds the notice for each showing with its own focus and closes the same way for Okay and Escape", async () => {
    const user = userEvent.setup();
    render(<ErrorPopup />);
    await waitFor(() => expect(lines).toContain("log [Popup] error fetch requested"), WAIT);
    expect(lines.some((l) => l.startsWith("warn [Popup] error rendered without payload mountKey=0"))).toBe(true);

    await showNotice(MIC);
    expect(screen.getByRole("heading")).toHaveTextContent("Microphone lost");
    await waitFor(() => expect(screen.getByRole("button", { name: "Okay" })).toHaveFocus());
    await user.click(screen.getByRole("button", { name: "Okay" }));
    await waitFor(() => expect(mockWindowState("popup-error")!.visible).toBe(false));
    expect(lines).toContain("log [Popup] error dismiss code=mic_lost");

    mockWindowState("popup-error")!.visible = true;
    await showNotice(DISK);
    expect(screen.getByRole("heading")).toHaveTextContent("Disk full");
    expect(screen.getByText("Free some space.")).toBeInTheDocument();
    await waitFor(() => expect(screen.getByRole("button", { name: "Okay" })).toHaveFocus());
    expect(lines).toContain("log [Popup] error show mountKey reset");
    await user.keyboard("{Escape}");
    await waitFor(() => expect(mockWindowState("popup-error")!.visible).toBe(false));
    expect(lines).toContain("log [Popup] error dismiss esc code=disk_full");
    expect(lines).not.toContain("log [Popup] error dismiss code=disk_full");
  });

  describe("closing itself once the engine answers", () => {
    let engineUp: boolean;
    let fetchMock: ReturnType<typeof vi.fn>;
    beforeEach(() => {
      engineUp = false;
      fetchMock = vi.fn(async () => (engineUp ? new Response('{"status":"ok"}') : Promise.reject(new TypeError("Failed to fetch"))));
      vi.stubGlobal("fetch", fetchMock);
      vi.spyOn(console, "error").mockImplementation(() => {});
      vi.useFakeTimers({ shouldAdvanceTime: true });
    });
    afterEach(() => vi.useRealTimers());

    it("the settings window's own notice that the engine stopped responding closes once the engine is back", async () => {
      render(<ErrorPopup />);
      await showNotice({ ...BACKEND_DISCONNECT_PAYLOAD });
      await act(() => vi.advanceTimersByTimeAsync(9000));
      expect(fetchMock.mock.calls.length).toBeGreaterThanOrEqual(2);
      expect(mockWindowState("popup-error")!.visible).toBe(true);

      engineUp = true;
      await act(() => vi.advanceTimersByTimeAsync(3000));
      await waitFor(() => expect(mockWindowState("popup-error")!.visible).toBe(false));
      expect(lines).toContain("log [Popup] error resolved code=backend_disconnect action=recheck_health");
      const asked = fetchMock.mock.calls.length;
      await act(() => vi.advanceTimersByTimeAsync(9000));
      expect(fetchMock.mock.calls.length).toBe(asked);
    });

    it.each<[string, Record<string, unknown>]>([
      ["one asking for a health recheck", { code: "engine_restarted", retry_action: "recheck_health" }],
      ["one copying the settings window's notice", { ...BACKEND_DISCONNECT_PAYLOAD, retry_action: "recheck_health", close_when_engine_answers: true }],
    ])("a notice the engine sent, %s, stays until the user closes it", async (_name, fields) => {
      engineUp = true;
      render(<ErrorPopup />);
      await showNotice(errorDialogPayloadFromMessage({ type: "error.dialog", title: "Engine notice", message: "Read me.", ...fields }));
      await act(() => vi.advanceTimersByTimeAsync(30_000));
      expect(mockWindowState("popup-error")!.visible).toBe(true);
      expect(fetchMock).not.toHaveBeenCalled();
      await userEvent.setup({ advanceTimers: vi.advanceTimersByTime }).click(screen.getByRole("button", { name: "Okay" }));
      await waitFor(() => expect(mockWindowState("popup-error")!.visible).toBe(false));
    });
  });
});
