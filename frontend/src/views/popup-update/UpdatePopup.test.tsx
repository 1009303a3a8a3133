import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { clearMocks, emitMock, mockCalls, mockIPC, mockWindowState, mockWindows } from "@appshell/mocks";
import { __resetUpdaterForTests } from "../../updater";
import { UpdatePopup } from "./UpdatePopup";
import { NEW_DOWNLOAD, tallyDownload, type DownloadTally } from "./model";

const WAIT = { timeout: 5000 };
const LAST_SHOWN = "talvenquirrel:lastShownUpdateVersion";

interface Deferred<T> {
  promise: Promise<T>;
  resolve(v: T): void;
  reject(e: unknown): void;
}
function deferred<T>(): Deferred<T> {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

let nextId: number;
let candidate: (args: Record<string, unknown>) => unknown;
let check: () => unknown;
let download: (channel: number) => unknown;
let install: () => unknown;
let warnings: string[];

const offer = (version = "1.7.0", body = "## Fixes\n- Crash on start") => ({
  id: nextId++,
  version,
  body,
  available: true,
  channel: "maintenance",
  migration: null,
});

const calls = (cmd: string) => mockCalls().filter((c) => c.cmd === cmd);
const sendOnChannel = (channel: number, index: number, message: unknown) =>
  act(() => window.__APPSHELL_INTERNALS__!.deliver(JSON.stringify({ callback: channel, payload: { index, message } })));

async function showRequest(payload: unknown) {
  await act(async () => emitMock("popup-update:show", payload));
}

beforeEach(async () => {
  __resetUpdaterForTests();
  localStorage.clear();
  nextId = 1;
  candidate = () => offer();
  check = () => null;
  download = () => null;
  install = () => null;
  warnings = [];
  vi.stubGlobal("requestAnimationFrame", (cb: () => void) => setTimeout(cb, 0));
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation((l: string) => void warnings.push(l));
  mockWindows("popup-update", "main");
  mockWindowState("popup-update")!.visible = true;
  mockIPC((cmd, args) => {
    if (cmd === "sunset_update_candidate") return candidate(args);
    if (cmd === "sunset_update_check") return check();
    if (cmd === "sunset_update_download") return download(Number(String(args.onEvent).split(":")[1]));
    if (cmd === "sunset_update_install") return install();
    if (cmd === "sunset_update_close" || cmd === "plugin:process|restart") return null;
    return undefined;
  });
  render(<UpdatePopup />);
  // The page listens before the settings window asks it to show.
  await waitFor(() => expect(calls("plugin:event|listen").some((c) => c.args.event === "popup-update:show")).toBe(true), WAIT);
});

afterEach(() => {
  clearMocks();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe("update popup", () => {
  it("looks the offer up, downloads it with progress, installs it and asks for a restart if the install answers", async () => {
    const user = userEvent.setup();
    const lookup = deferred<unknown>();
    candidate = () => lookup.promise;
    await showRequest({ version: "1.7.0", body: "ignored", source: "automatic" });
    expect(screen.getByRole("heading")).toHaveTextContent("Checking update");
    expect(screen.getByText("v1.7.0")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Update now" })).toBeDisabled();
    expect(calls("sunset_update_candidate").map((c) => c.args)).toEqual([{ manual: false, version: "1.7.0" }]);

    await act(async () => lookup.resolve(offer()));
    expect(screen.getByRole("heading")).toHaveTextContent("Update available");
    expect(screen.getByRole("region", { name: "Release notes" })).toHaveTextContent("FixesCrash on start");
    expect(screen.getByRole("button", { name: "Later" })).toHaveFocus();

    let channel = 0;
    const downloaded = deferred<unknown>();
    download = (c) => {
      channel = c;
      return downloaded.promise;
    };
    const installed = deferred<unknown>();
    install = () => installed.promise;
    await user.click(screen.getByRole("button", { name: "Update now" }));
    expect(screen.getByRole("heading")).toHaveTextContent("Updating Talvenquirrel");
    expect(screen.queryByRole("button", { name: "Later" })).not.toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Dismiss" })).toBeDisabled();
    const bar = screen.getByRole("progressbar", { name: "Download progress" });

    await sendOnChannel(channel, 0, { event: "Started", data: { contentLength: 1000 } });
    await sendOnChannel(channel, 1, { event: "Progress", data: { chunkLength: 400 } });
    expect(bar).toHaveAttribute("aria-valuenow", "40");
    expect(screen.getByText("Downloading… 40%")).toBeInTheDocument();
    await sendOnChannel(channel, 2, { event: "Finished" });
    expect(screen.getByText("Installing…")).toBeInTheDocument();
    expect(calls("sunset_update_install")).toHaveLength(0);

    await act(async () => downloaded.resolve(null));
    expect(calls("sunset_update_install").map((c) => c.args)).toEqual([{ id: 1 }]);
    expect(calls("plugin:process|restart")).toHaveLength(0);
    await act(async () => installed.resolve(null));
    await waitFor(() => expect(calls("plugin:process|restart")).toHaveLength(1));
  });

  it("takes only the second of two quick show requests and releases the first's offer", async () => {
    const first = deferred<unknown>();
    const second = deferred<unknown>();
    const answers = [first, second];
    candidate = () => answers.shift()!.promise;
    await showRequest({ version: "1.7.0", body: "", source: "automatic" });
    await showRequest({ version: "1.7.1", body: "", source: "manual" });
    await act(async () => second.resolve(offer("1.7.1")));
    await act(async () => first.resolve(offer("1.7.0")));
    expect(screen.getByText("v1.7.1")).toBeInTheDocument();
    // The late first answer (id 2) is closed, the second's (id 1) is kept.
    expect(calls("sunset_update_close").map((c) => c.args)).toEqual([{ id: 2 }]);
    expect(calls("sunset_update_candidate").map((c) => c.args)).toEqual([
      { manual: false, version: "1.7.0" },
      { manual: true, version: "1.7.1" },
    ]);
  });

  it.each([
    ["no offer", () => null],
    ["an offer that is not available", () => ({ ...offer(), available: false })],
    ["an offer of another version", () => offer("1.8.0")],
    ["a refusal", () => Promise.reject("update_unavailable")],
  ])("with %s says it is unavailable, and only dismissal acts", async (_name, answer) => {
    const user = userEvent.setup();
    candidate = answer;
    await showRequest({ version: "1.7.0", body: "", source: "automatic" });
    await waitFor(() => expect(screen.getByRole("heading")).toHaveTextContent("Update unavailable"));
    expect(screen.getByRole("status")).toHaveTextContent("This update is no longer available in the app.");
    expect(screen.getByRole("button", { name: "Update now" })).toBeDisabled();
    await user.click(screen.getByRole("button", { name: "Later" }));
    await waitFor(() => expect(mockWindowState("popup-update")!.visible).toBe(false));
  });

  it("ignores show requests, Escape, Later and the close button while downloading", async () => {
    const user = userEvent.setup();
    await showRequest({ version: "1.7.0", body: "", source: "automatic" });
    await screen.findByText("Update available");
    const downloaded = deferred<unknown>();
    download = () => downloaded.promise;
    await user.click(screen.getByRole("button", { name: "Update now" }));

    await showRequest({ version: "1.7.1", body: "", source: "automatic" });
    await user.keyboard("{Escape}");
    await user.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(calls("sunset_update_candidate")).toHaveLength(1);
    expect(calls("plugin:window|hide")).toHaveLength(0);
    expect(screen.getByRole("heading")).toHaveTextContent("Updating Talvenquirrel");
    await act(async () => downloaded.reject("update_unavailable"));
  });

  it("after a failed install tells the user what to do, forgets the shown version and retries by looking again", async () => {
    const user = userEvent.setup();
    localStorage.setItem(LAST_SHOWN, "1.7.0");
    await showRequest({ version: "1.7.0", body: "", source: "automatic" });
    await screen.findByText("Update available");
    install = () => Promise.reject("update_unavailable");
    await user.click(screen.getByRole("button", { name: "Update now" }));

    expect(await screen.findByRole("alert")).toHaveTextContent(
      "Install didn't finish. Right-click the tray icon, Quit, and try again.",
    );
    expect(warnings).toContain("[Update] install failed error_type=RemoteError");
    expect(localStorage.getItem(LAST_SHOWN)).toBeNull();
    expect(screen.getByRole("heading")).toHaveTextContent("Update available");
    expect(screen.queryByRole("progressbar")).not.toBeInTheDocument();

    // The shell no longer has the offer: the retry falls back to a fresh manual check.
    candidate = () => null;
    check = () => offer("1.7.0");
    await user.click(screen.getByRole("button", { name: "Try again" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "Update now" })).toBeEnabled());
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
    expect(calls("sunset_update_candidate").at(-1)!.args).toEqual({ manual: true, version: "1.7.0" });
    expect(calls("sunset_update_check").map((c) => c.args)).toEqual([{ manual: true }]);
    expect(calls("sunset_update_download")).toHaveLength(1);

    // A retry that finds nothing fails again.
    install = () => Promise.reject("update_unavailable");
    await user.click(screen.getByRole("button", { name: "Update now" }));
    await screen.findByRole("button", { name: "Try again" });
    check = () => Promise.reject("update_unavailable");
    await user.click(screen.getByRole("button", { name: "Try again" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "Try again" })).toBeEnabled());
    expect(screen.getByRole("alert")).toBeInTheDocument();
  });

  it("asks for a show request it may have missed once it listens", async () => {
    await waitFor(() => expect(calls("plugin:event|emit").map((c) => c.args.event)).toContain("popup-update:fetch"), WAIT);
  });

  it("remounts its frame on each show request, so each one gets its own ready event", async () => {
    const readies = () => calls("plugin:event|emit").filter((c) => c.args.event === "popup-update:ready").length;
    await waitFor(() => expect(readies()).toBe(1), WAIT);
    await showRequest({ version: "1.7.0", body: "", source: "automatic" });
    await waitFor(() => expect(readies()).toBe(2), WAIT);
    await showRequest({ version: "1.7.0", body: "", source: "manual" });
    await waitFor(() => expect(readies()).toBe(3), WAIT);
  });
});

describe("download percentage", () => {
  const run = (...events: Parameters<typeof tallyDownload>[1][]): number[] => {
    let t: DownloadTally = NEW_DOWNLOAD;
    return events.map((e) => (t = tallyDownload(t, e)).progress);
  };
  it.each([
    [
      "no length: 0 until Finished",
      run({ event: "Started", data: { contentLength: null } }, { event: "Progress", data: { chunkLength: 500 } }, { event: "Finished" }),
      [0, 0, 100],
    ],
    [
      "more bytes than announced stay at 100",
      run({ event: "Started", data: { contentLength: 100 } }, { event: "Progress", data: { chunkLength: 80 } }, { event: "Progress", data: { chunkLength: 80 } }),
      [0, 80, 100],
    ],
    [
      "99.5 % rounds to 100",
      run({ event: "Started", data: { contentLength: 1000 } }, { event: "Progress", data: { chunkLength: 994 } }, { event: "Progress", data: { chunkLength: 1 } }),
      [0, 99, 100],
    ],
  ])("%s", (_name, seen, expected) => {
    expect(seen).toEqual(expected);
  });
});
