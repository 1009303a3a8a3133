import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, render } from "@testing-library/react";
import { clearMocks, mockCalls, mockWindows } from "@appshell/mocks";
import { PopupShell } from "./PopupShell";

// The first dynamic import of the framework modules can be slow on a busy machine.
const WAIT = { timeout: 10_000 };

let frames: Array<() => void>;
let lines: string[];

beforeEach(() => {
  frames = [];
  lines = [];
  vi.stubGlobal("requestAnimationFrame", (cb: () => void) => frames.push(cb));
  vi.spyOn(console, "log").mockImplementation((t: string) => void lines.push(t));
  vi.spyOn(console, "error").mockImplementation((t: string) => void lines.push(t));
});
afterEach(() => {
  clearMocks();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  document.documentElement.removeAttribute("style");
  document.body.removeAttribute("style");
});

/** Waits until the frame asks for an animation frame, then runs it. */
async function nextFrame() {
  await vi.waitFor(() => expect(frames.length).toBeGreaterThan(0), WAIT);
  await act(async () => {
    for (const cb of frames.splice(0)) cb();
  });
}

/** Lets every pending import and promise settle (nothing may be waiting on a frame). */
async function settle() {
  await act(async () => {
    await new Promise((r) => setTimeout(r, 50));
  });
}

const readyEmits = () => mockCalls().filter((c) => c.cmd === "plugin:event|emit").map((c) => c.args);

describe("PopupShell", () => {
  it("emits '<label>:ready' once, only after two animation frames", async () => {
    mockWindows("popup-update", "main");
    const view = render(<PopupShell width={380}>Update</PopupShell>);
    expect(view.getByText("Update")).toBeInTheDocument();
    expect(document.documentElement.style.getPropertyValue("background")).toBe("transparent");
    expect(document.documentElement.style.getPropertyPriority("background")).toBe("important");
    expect(document.body.style.getPropertyValue("background")).toBe("transparent");

    await nextFrame();
    await settle();
    expect(readyEmits()).toEqual([]);
    await nextFrame();
    await vi.waitFor(() => expect(readyEmits()).toEqual([{ event: "popup-update:ready", payload: null }]), WAIT);
    expect(lines).toContain("[Popup] ready emitted label=popup-update");
    await settle();
    expect(frames).toEqual([]);
    expect(readyEmits()).toHaveLength(1);
  });

  it("in a hidden window, which runs no animation frames, emits once its card is laid out", async () => {
    mockWindows("popup-review", "main");
    vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    render(<PopupShell width={380}>Review</PopupShell>);
    await vi.waitFor(() => expect(readyEmits()).toEqual([{ event: "popup-review:ready", payload: null }]), WAIT);
    expect(frames.length).toBeGreaterThan(0); // its frames never ran
    for (const cb of frames.splice(0)) cb();
    await settle();
    expect(readyEmits()).toHaveLength(1);
  });

  it("emits once per mount", async () => {
    mockWindows("popup-error", "main");
    const view = render(<PopupShell key="1" width={380}>x</PopupShell>);
    await nextFrame();
    await nextFrame();
    await vi.waitFor(() => expect(readyEmits()).toHaveLength(1), WAIT);
    view.rerender(<PopupShell key="2" width={380}>x</PopupShell>);
    await nextFrame();
    await nextFrame();
    await vi.waitFor(() => expect(readyEmits()).toHaveLength(2), WAIT);
    expect(readyEmits().map((a) => a.event)).toEqual(["popup-error:ready", "popup-error:ready"]);
  });

  it.each(["main", "hud"])("in the window %s logs the skip line and emits nothing", async (label) => {
    mockWindows(label);
    render(<PopupShell width={560}>x</PopupShell>);
    await vi.waitFor(() => expect(lines).toHaveLength(1), WAIT);
    await settle();
    expect(frames).toEqual([]);
    expect(readyEmits()).toEqual([]);
    expect(lines).toEqual([`[Popup] ready skipped reason=main_window label=${label}`]);
  });

  it("emits nothing when unmounted before the second frame", async () => {
    mockWindows("popup-review");
    const view = render(<PopupShell width={400}>x</PopupShell>);
    await nextFrame();
    view.unmount();
    await nextFrame();
    await settle();
    expect(readyEmits()).toEqual([]);
    expect(lines).toEqual([]);
  });

  it("logs a failed emit as an error line", async () => {
    mockWindows("popup-update");
    const internals = (window as unknown as { __APPSHELL_INTERNALS__: { postMessage(m: string): Promise<string> } })
      .__APPSHELL_INTERNALS__;
    const post = internals.postMessage.bind(internals);
    internals.postMessage = (m) => (m.includes("plugin:event|emit") ? Promise.reject(new TypeError("gone")) : post(m));
    render(<PopupShell width={380}>x</PopupShell>);
    await nextFrame();
    await nextFrame();
    await vi.waitFor(() => expect(lines).toHaveLength(1), WAIT);
    expect(lines).toEqual(["[Popup] ready emit failed label=popup-update error_type=TypeError"]);
  });

  it("stays silent outside the desktop shell", async () => {
    render(<PopupShell width={380}>x</PopupShell>);
    await settle();
    expect(frames).toEqual([]);
    expect(lines).toEqual([]);
  });
});
