import { describe, expect, it } from "vitest";
import { act, render, screen } from "@testing-library/react";
import type { SocketListener, SocketMessage } from "../../foundation/socket";
import { INITIAL_PROGRESS, applyProgress, formatTimeLeft, progressStatusText, remainingSeconds, shownPercent } from "./progress";
import { DownloadProgressPanel } from "./download-progress-panel";

describe("formatTimeLeft", () => {
  it.each([
    [0, ""],
    [-3, ""],
    [1, "About 1 second left"],
    [2, "About 2 seconds left"],
    [59, "About 59 seconds left"],
    [60, "About 1 minute left"],
    [89, "About 1 minute left"],
    [90, "About 2 minutes left"],
    [3600, "About 60 minutes left"],
  ])("%s seconds: %j", (seconds, text) => {
    expect(formatTimeLeft(seconds)).toBe(text);
  });
});

describe("progress arithmetic", () => {
  const MB = 1024 * 1024;

  it("measures the speed only over samples at least 1 s apart", () => {
    let s = applyProgress(INITIAL_PROGRESS, { downloaded: 0, total: 100 * MB }, 10);
    expect(s).toMatchObject({ speed: 0, sample: { at: 10, bytes: 0 } });
    s = applyProgress(s, { downloaded: 4 * MB, total: 100 * MB }, 10.6); // too soon: speed unchanged
    expect(s).toMatchObject({ downloaded: 4 * MB, speed: 0, sample: { at: 10, bytes: 0 } });
    s = applyProgress(s, { downloaded: 10 * MB, total: 100 * MB }, 12);
    expect(s.speed).toBe(5 * MB);
    expect(remainingSeconds(s)).toBe(18);
    expect(progressStatusText(s, false)).toBe("About 18 seconds left");
    s = applyProgress(s, { downloaded: 11 * MB, total: 100 * MB }, 12.5);
    expect(s.speed).toBe(5 * MB);
    expect(remainingSeconds(s)).toBe(Math.ceil((89 * MB) / (5 * MB)));
  });

  it("keeps a known total when later messages carry none, and says what it knows", () => {
    let s = applyProgress(INITIAL_PROGRESS, { downloaded: 5, total: 0 }, 0);
    expect(progressStatusText(s, false)).toBe("Connecting…");
    expect(shownPercent(s, 0)).toBe(0);
    s = applyProgress(s, { downloaded: 10, total: 40 }, 0.5);
    expect(progressStatusText(s, false)).toBe("Estimating…"); // no speed yet
    s = applyProgress(s, { downloaded: 20, total: 0 }, 0.7);
    expect(s.total).toBe(40);
    expect(shownPercent(s, 0)).toBe(50);
    expect(shownPercent(s, 0.8)).toBe(80); // the caller's progress when larger
    expect(shownPercent({ ...s, downloaded: 90 }, 0)).toBe(100); // never above 100
    expect(progressStatusText(s, true)).toBe("Finishing up...");
  });
});

describe("DownloadProgressPanel", () => {
  function socket() {
    const listeners = new Set<SocketListener>();
    return {
      subscribe: (l: SocketListener) => {
        listeners.add(l);
        return () => void listeners.delete(l);
      },
      push: (m: SocketMessage) => act(() => listeners.forEach((l) => l(m))),
    };
  }

  it("sweeps while the total is unknown, then fills with the time left and the percentage", () => {
    const s = socket();
    let clock = 100;
    render(<DownloadProgressPanel subscribe={s.subscribe} now={() => clock} />);
    expect(screen.getByRole("heading", { name: "Downloading the speech model" })).toBeInTheDocument();
    expect(screen.getByText("A short wait, then your voice becomes text.")).toBeInTheDocument();

    s.push({ type: "download.progress", downloaded: 0, total: 0 });
    expect(screen.getByRole("progressbar")).toHaveAttribute("data-state", "indeterminate");
    expect(screen.getByText("Connecting…")).toBeInTheDocument();
    expect(document.querySelector("[data-slot='progress-percent']")).toBeNull();
    const sweep = document.querySelector<HTMLElement>("[data-slot='progress-sweep']")!;
    expect(sweep.style.left).not.toBe("");

    clock = 102;
    s.push({ type: "download.progress", kind: "tts", downloaded: 50, total: 200 });
    // The fill starts at the track's left edge: nothing of the sweep's place stays with it.
    const fill = document.querySelector<HTMLElement>("[data-slot='progress-fill']")!;
    expect(fill.style.left).toBe("");
    expect(sweep.isConnected).toBe(false);
    s.push({ type: "download.complete" }); // not progress: ignored
    s.push({ type: "download.progress", downloaded: "x", total: 200 }); // malformed: ignored
    expect(screen.getByRole("progressbar")).toHaveAttribute("aria-valuenow", "25");
    expect(screen.getByText("25%")).toBeInTheDocument();
    expect(screen.getByText("About 6 seconds left")).toBeInTheDocument();
  });

  it("compact, without heading and footer, finalizing", () => {
    const s = socket();
    render(<DownloadProgressPanel subscribe={s.subscribe} compact hideFooter title="" finalizing progress={0.4} />);
    s.push({ type: "download.progress", downloaded: 10, total: 100 });
    expect(screen.queryByRole("heading")).toBeNull();
    expect(screen.queryByText("A short wait, then your voice becomes text.")).toBeNull();
    expect(screen.getByText("Finishing up...")).toBeInTheDocument();
    expect(screen.getByText("40%")).toBeInTheDocument();
  });
});
