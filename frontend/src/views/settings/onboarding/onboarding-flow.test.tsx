// The first-run set-up in jsdom: what Continue on the first step saves,
// checks and starts; the test step's cards, results, indicator and
// microphones; insertion held back only while the step is on screen; and
// finishing. The engine is a fetch double, the socket a double the test
// drives, the shell the appshell test double.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useState } from "react";
import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { clearMocks, mockCalls, mockIPC, mockWindows } from "@appshell/mocks";
import type { EngineConfig } from "../../../foundation/api";
import { captureConsole } from "../../../foundation/socket/test-support/console-lines";
import { socketDouble } from "../../../test/socket-double";
import { FakeEngine } from "../test-support/fake-engine";
import { OnboardingFlow } from "./OnboardingFlow";
import { GOT_IT_MS, TEST_CARD_DELAY_MS } from "./use-try-it-out";

const V2 = "nemo-parakeet-tdt-0.6b-v2";
const V3 = "nemo-parakeet-tdt-0.6b-v3";
const QWEN = "qwen3-asr-0.6b-int8";

let engine: FakeEngine;
let log: ReturnType<typeof captureConsole>;

function fakeSocket() {
  const socket = socketDouble();
  return Object.assign(socket, {
    suppressions: () => socket.sent.filter((m) => m.type === "inject.suppress").map((m) => m.suppressed),
  });
}

function inventory(downloaded: string[], loaded: string | null) {
  return {
    artifacts: [V2, V3, QWEN].map((id) => ({ id, downloaded: downloaded.includes(id), size_bytes: 1 })),
    configured_artifact_id: null,
    loaded_artifact_id: loaded,
    current_download: null,
    unused_size_bytes: 0,
  };
}

function renderFlow(initial: EngineConfig = {}, { connected = true }: { connected?: boolean } = {}) {
  const socket = fakeSocket();
  const changes: EngineConfig[] = [];
  const onFinish = vi.fn();
  function Host({ connected }: { connected: boolean }) {
    const [config, setConfig] = useState<EngineConfig>({
      language: "en",
      data_dir: "/data",
      primary_shortcut: "ctrl+win",
      audio_input_device: "",
      ...initial,
    });
    return (
      <OnboardingFlow
        config={config}
        modelLoaded={false}
        send={socket.send}
        subscribe={socket.subscribe}
        connected={connected}
        onConfigChange={(patch) => {
          changes.push(patch);
          setConfig((c) => ({ ...c, ...patch }));
        }}
        onFinish={onFinish}
      />
    );
  }
  const view = render(<Host connected={connected} />);
  return { socket, changes, onFinish, view, reconnect: (up: boolean) => view.rerender(<Host connected={up} />) };
}

const step = () => document.querySelector("[data-slot=onboarding]")?.getAttribute("data-step");
const primary = (name: "Continue" | "Finish") => screen.getByRole("button", { name });
const onboardingLines = () => log.texts().filter((t) => /^\[(Onboarding|StepTest|MicPicker)\]/.test(t));

beforeEach(() => {
  engine = new FakeEngine();
  engine.install();
  log = captureConsole();
  mockWindows("main");
});
afterEach(() => {
  clearMocks();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

async function toStep3(user: ReturnType<typeof userEvent.setup>) {
  await user.click(primary("Continue"));
  await waitFor(() => expect(step()).toBe("2"));
  await user.click(primary("Continue"));
  await waitFor(() => expect(step()).toBe("3"));
}

describe("step 1: Continue", () => {
  const disk = (free_mb: number, sufficient: boolean) => ({ status: 200, body: { free_mb, required_mb: 700, sufficient } });

  it.each([
    {
      name: "the model is loaded already: nothing checked or started",
      stt: inventory([V2], V2),
      expect: { diskChecks: 0, downloads: 0, step: "2" },
    },
    {
      name: "on disk but not loaded: started without a disk check",
      stt: inventory([V2, V3], V3),
      expect: { diskChecks: 0, downloads: 1, step: "2" },
    },
    {
      name: "missing: the models' folder checked, then downloaded",
      config: { model_storage_dir: "/models" },
      stt: inventory([V3], V3),
      disk: disk(9000, true),
      expect: { diskChecks: 1, diskQuery: "?path=%2Fmodels", downloads: 1, step: "2" },
    },
    {
      name: "Japanese: the Qwen model is planned, the data folder checked",
      config: { language: "ja" },
      stt: inventory([V3], V3),
      disk: disk(9000, true),
      expect: { diskChecks: 1, diskQuery: "?path=%2Fdata", downloads: 1, step: "2", backend: "qwen" },
    },
    {
      name: "an engine that cannot tell its free space does not block",
      stt: inventory([], null),
      disk: disk(-1, false),
      expect: { diskChecks: 1, downloads: 1, step: "2" },
    },
    {
      name: "a failed inventory read plans without one",
      stt: { status: 500, body: { error_code: "internal" } },
      disk: disk(9000, true),
      expect: { diskChecks: 1, downloads: 1, step: "2", line: "[Onboarding] stt status failed error_type=Error action=prepare" },
    },
    {
      name: "a failed disk check does not block",
      stt: inventory([], null),
      disk: { status: 500, body: { error_code: "internal" } },
      expect: { diskChecks: 1, downloads: 1, step: "2", line: "[Onboarding] disk check failed error_type=Error action=continue" },
    },
    {
      name: "too little room: the step stays and nothing is downloaded",
      stt: inventory([], null),
      disk: disk(300, false),
      expect: { diskChecks: 1, downloads: 0, step: "1" },
    },
    {
      name: "a refused save: the step stays and nothing is checked or started",
      stt: inventory([], null),
      save: { status: 400, body: { error_code: "invalid_config" } },
      expect: { diskChecks: 0, downloads: 0, step: "1", line: "[Onboarding] stt selection save failed error_type=Error" },
    },
  ])("$name", async (c) => {
    const user = userEvent.setup();
    if ("status" in c.stt) engine.script("GET /api/stt/status", c.stt);
    else engine.stt = c.stt;
    if (c.disk) engine.script("GET /api/models/disk-free", c.disk);
    if (c.save) engine.script("PUT /api/config", c.save);
    const { changes } = renderFlow(c.config);
    await user.click(primary("Continue"));
    const settled = () => {
      expect(step()).toBe(c.expect.step);
      expect(engine.sent("PUT /api/config").length).toBeGreaterThan(0);
      expect(engine.sent("GET /api/models/disk-free")).toHaveLength(c.expect.diskChecks);
      expect(engine.sent("POST /api/download/start")).toHaveLength(c.expect.downloads);
    };
    await waitFor(settled);
    await act(async () => new Promise((r) => setTimeout(r, 50)));
    settled();
    if (c.expect.diskQuery) expect(engine.sent("GET /api/models/disk-free")[0]!.query).toBe(c.expect.diskQuery);
    expect(engine.sent("POST /api/download/start")).toHaveLength(c.expect.downloads);
    const saved = engine.sent("PUT /api/config")[0]!.body as EngineConfig;
    expect(saved.stt_backend).toBe(c.expect.backend ?? "parakeet");
    // the root's copy follows a save that went through
    expect(changes.some((p) => p.stt_backend !== undefined)).toBe(!c.save);
    if (c.expect.line) expect(onboardingLines()).toContain(c.expect.line);
    expect(onboardingLines().includes("[Onboarding] step=1 completed")).toBe(c.expect.step === "2");
  });

  it("too little room: the low-disk dialog retargets the models to a picked folder and starts the download there", { timeout: 30_000 }, async () => {
    const user = userEvent.setup();
    const picks: Array<string | null> = [null, "/mnt/small", "/mnt/big"];
    mockIPC((cmd) => (cmd === "plugin:dialog|open" ? picks.shift() : undefined));
    engine.stt = inventory([], null);
    engine.script("GET /api/models/disk-free", disk(307, false)); // the data folder
    engine.script("GET /api/models/disk-free", disk(512, false)); // the same, at the next Continue
    engine.script("GET /api/models/disk-free", disk(400, false)); // the first folder picked
    engine.script("GET /api/models/disk-free", disk(90_000, true)); // the second
    const { changes } = renderFlow();
    const dialog = () => screen.queryByRole("dialog", { name: "Not enough space to download" });
    await user.click(primary("Continue"));
    await waitFor(() => expect(dialog()).not.toBeNull());
    expect(dialog()).toHaveTextContent("needs about 1 GB for the on-device model, but this drive only has 0.3 GB free.");
    expect(screen.queryByRole("button", { name: "Use Gemini's free tier" })).toBeNull();

    // the picker closed without a folder: nothing changes
    await user.click(screen.getByRole("button", { name: "Choose a different folder" }));
    await waitFor(() => expect(mockCalls().filter((c) => c.cmd === "plugin:dialog|open")).toHaveLength(1));
    expect(mockCalls()[0]!.args).toEqual({ options: { directory: true, multiple: false, title: "Choose where to store models" } });
    await waitFor(() => expect(dialog()).toBeNull());
    expect(engine.sent("GET /api/models/disk-free")).toHaveLength(1);

    // Continue checks again; a folder that is still too small: saved, checked, and the dialog again with its figures
    await user.click(primary("Continue"));
    await waitFor(() => expect(dialog()).toHaveTextContent("only has 0.5 GB free."));
    await user.click(screen.getByRole("button", { name: "Choose a different folder" }));
    await waitFor(() => expect(engine.sent("GET /api/models/disk-free")).toHaveLength(3));
    expect(engine.sent("GET /api/models/disk-free")[2]!.query).toBe("?path=%2Fmnt%2Fsmall");
    await waitFor(() => expect(dialog()).toHaveTextContent("only has 0.4 GB free."));
    expect(engine.sent("POST /api/download/start")).toHaveLength(0);

    // a folder with room: the download starts there, the set-up stays on its first step
    await user.click(screen.getByRole("button", { name: "Choose a different folder" }));
    await waitFor(() => expect(engine.sent("POST /api/download/start")).toHaveLength(1));
    expect(engine.sent("GET /api/models/disk-free")[3]!.query).toBe("?path=%2Fmnt%2Fbig");
    expect(engine.sent("PUT /api/config").map((r) => r.body)).toContainEqual({ model_storage_dir: "/mnt/big" });
    expect(changes).toContainEqual({ model_storage_dir: "/mnt/big" });
    expect(engine.config.model_storage_dir).toBe("/mnt/big");
    expect(dialog()).toBeNull();
    expect(step()).toBe("1");
  });

  it("asks for English when no language is set, and the picker sets another", async () => {
    const user = userEvent.setup();
    const { changes } = renderFlow({ language: null });
    expect(changes).toEqual([{ language: "en" }]);
    await user.click(screen.getByRole("button", { name: "Set up in English" }));
    await user.type(await screen.findByRole("combobox", { name: "Search languages" }), "Japanese{Enter}");
    expect(changes.at(-1)).toEqual({ language: "ja" });
    expect(await screen.findByRole("button", { name: "Set up in Japanese" })).toBeInTheDocument();
  });
});

describe("step 3: try it out", () => {
  it("shows the test card at once when the model is loaded", async () => {
    const user = userEvent.setup();
    engine.stt = inventory([V2], V2);
    renderFlow();
    await toStep3(user);
    expect(await screen.findByTestId("onboarding-test-card")).toBeInTheDocument();
    expect(screen.queryByRole("progressbar")).toBeNull();
  });

  it("shows the download until the model is loaded, the test card 400 ms after a download that finished here", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    engine.stt = inventory([], null);
    engine.script("GET /api/models/disk-free", { status: 200, body: { free_mb: 9000, required_mb: 640, sufficient: true } });
    const { socket } = renderFlow();
    await toStep3(user);
    expect(await screen.findByRole("progressbar", { name: "Downloading the speech model" })).toHaveAttribute("data-state", "indeterminate");
    socket.push({ type: "download.progress", downloaded: 0, total: 0 });
    socket.push({ type: "download.progress", downloaded: 320, total: 640 });
    expect(screen.getByRole("progressbar")).toHaveAttribute("aria-valuenow", "50");

    // the newest read decides: an older one held back and answered late changes nothing
    const late = engine.hold("GET /api/stt/status");
    socket.push({ type: "model.load_failed" });
    engine.stt = inventory([V2], V2);
    socket.push({ type: "download.complete" });
    await waitFor(() => expect(engine.sent("GET /api/stt/status").length).toBeGreaterThanOrEqual(4));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(TEST_CARD_DELAY_MS - 50);
    });
    expect(screen.queryByTestId("onboarding-test-card")).toBeNull();
    expect(screen.getByRole("progressbar")).toHaveAttribute("aria-valuenow", "100");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(60);
    });
    expect(screen.getByTestId("onboarding-test-card")).toBeInTheDocument();
    engine.stt = inventory([], null);
    late();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(50);
    });
    expect(screen.getByTestId("onboarding-test-card")).toBeInTheDocument();

    // the model goes away again: the download card returns at once
    socket.push({ type: "download.cancelled" });
    await waitFor(() => expect(screen.queryByTestId("onboarding-test-card")).toBeNull());
  });

  it("joins results in the box, shows 'Got it' until 1,200 ms after the last, and lets Finish go only after one", async () => {
    const user = userEvent.setup();
    engine.stt = inventory([V2], V2);
    const { socket, onFinish } = renderFlow();
    await toStep3(user);
    await screen.findByTestId("onboarding-test-card");
    const indicator = () => screen.getByRole("status").getAttribute("data-indicator");
    expect(screen.getAllByText(/^(Ctrl|Win)$/).map((p) => p.textContent)).toEqual(["Ctrl", "Win"]);
    expect(primary("Finish")).toBeDisabled();
    await user.keyboard("{Enter}");
    expect(onFinish).not.toHaveBeenCalled();

    // the indicator's schedule on a clock of the test's own
    vi.useFakeTimers();
    socket.push({ type: "state.recording", recording: true });
    expect(indicator()).toBe("listening");
    socket.push({ type: "transcription.result", text: "   " }); // blank: nothing
    expect(primary("Finish")).toBeDisabled();
    socket.push({ type: "transcription.result", text: "First words." });
    expect(indicator()).toBe("got_it");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1000);
    });
    socket.push({ type: "transcription.result", text: "Second." });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(GOT_IT_MS - 10);
    });
    expect(indicator()).toBe("got_it");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(20);
    });
    expect(indicator()).toBe("ready");
    vi.useRealTimers();
    const box = screen.getByRole("textbox", { name: "Your transcription" });
    expect(box).toHaveValue("First words. Second.");
    expect(primary("Finish")).toBeEnabled();

    // Enter in the box types; Enter outside it finishes
    await user.click(box);
    await user.keyboard("{Enter}");
    expect(onFinish).not.toHaveBeenCalled();
    expect(box).toHaveValue("First words. Second.\n");
    act(() => screen.getByRole("region", { name: "Try it out" }).focus());
    await user.keyboard("{Enter}");
    await waitFor(() => expect(onFinish).toHaveBeenCalledTimes(1));
    expect(engine.sent("PUT /api/config").at(-1)!.body).toEqual({ setup_completed: true });
  });

  it("ignores dictations before the model is loaded", async () => {
    const user = userEvent.setup();
    engine.stt = inventory([], null);
    engine.script("GET /api/models/disk-free", { status: 200, body: { free_mb: 9000, required_mb: 640, sufficient: true } });
    const { socket } = renderFlow();
    await toStep3(user);
    await screen.findByRole("progressbar");
    socket.push({ type: "transcription.result", text: "Too early." });
    engine.stt = inventory([V2], V2);
    socket.push({ type: "model.loaded" });
    await screen.findByTestId("onboarding-test-card");
    expect(screen.getByRole("textbox", { name: "Your transcription" })).toHaveValue("");
    expect(primary("Finish")).toBeDisabled();
  });

  it("holds insertion back only while the step is on screen and the socket is up, and asks again after a reconnect", async () => {
    const user = userEvent.setup();
    engine.stt = inventory([V2], V2);
    const { socket, reconnect, view } = renderFlow();
    await user.click(primary("Continue"));
    await waitFor(() => expect(step()).toBe("2"));
    expect(socket.suppressions()).toEqual([]);
    await user.click(primary("Continue"));
    await waitFor(() => expect(socket.suppressions()).toEqual([true]));

    // the window is closed (it only hides): insertion is given back until it shows again
    const visibility = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    expect(socket.suppressions()).toEqual([true, false]);
    visibility.mockReturnValue("visible");
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    expect(socket.suppressions()).toEqual([true, false, true]);

    // a dropped socket cannot hear it; the new connection is asked again
    socket.open = false;
    reconnect(false);
    socket.open = true;
    reconnect(true);
    expect(socket.suppressions()).toEqual([true, false, true, true]);

    view.unmount();
    expect(socket.suppressions()).toEqual([true, false, true, true, false]);
  });

  it("lists the microphones on first opening, says when they cannot be loaded, and loads them again", async () => {
    const user = userEvent.setup();
    engine.stt = inventory([V2], V2);
    engine.script("GET /api/devices", { status: 500, body: { error_code: "internal" } });
    const { changes } = renderFlow({ audio_input_device: "" });
    await toStep3(user);
    await screen.findByTestId("onboarding-test-card");
    const trigger = screen.getByRole("button", { name: /^Microphone: Default/ });
    await user.click(trigger);
    expect(await screen.findByText("Couldn't load microphones.")).toBeInTheDocument();
    expect(onboardingLines()).toContain("[MicPicker] getDevices failed error_type=Error");
    await user.keyboard("{Escape}");
    expect(trigger).toHaveFocus();
    expect(trigger).toHaveAttribute("aria-expanded", "false");

    engine.script("GET /api/devices", { status: 200, body: [{ index: 0, name: "Desk Mic" }, { index: 1, name: "USB Headset" }] });
    await user.click(trigger);
    const list = await screen.findByRole("listbox", { name: "Microphone" });
    await waitFor(() => expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["Default", "Desk Mic", "USB Headset"]));
    expect(screen.getByRole("option", { name: "Default" })).toHaveAttribute("aria-selected", "true");
    await user.keyboard("{ArrowDown}{ArrowDown}{Enter}");
    expect(changes.at(-1)).toEqual({ audio_input_device: "USB Headset" });
    expect(list).not.toBeInTheDocument();
    expect(screen.getByRole("button", { name: /^Microphone: USB Headset/ })).toHaveFocus();
    expect(engine.sent("GET /api/devices")).toHaveLength(2);

    // a press elsewhere closes the list; the loaded list is kept
    await user.click(screen.getByRole("button", { name: /^Microphone:/ }));
    await screen.findByRole("listbox");
    await user.click(screen.getByRole("textbox", { name: "Your transcription" }));
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(engine.sent("GET /api/devices")).toHaveLength(2);
  });
});

describe("finishing", () => {
  it("keeps the set-up when saving fails, then finishes with the save", async () => {
    const user = userEvent.setup();
    engine.stt = inventory([V2], V2);
    const { onFinish } = renderFlow();
    // the way out is offered from the second step on
    expect(screen.queryByRole("button", { name: "Skip & finish" })).toBeNull();
    await user.click(primary("Continue"));
    await waitFor(() => expect(step()).toBe("2"));
    engine.script("PUT /api/config", { status: 500, body: { error_code: "internal" } });
    await user.click(screen.getByRole("button", { name: "Skip & finish" }));
    await waitFor(() => expect(onboardingLines()).toContain("[Onboarding] save failed error_type=Error"));
    expect(onFinish).not.toHaveBeenCalled();
    expect(step()).toBe("2");
    await user.click(screen.getByRole("button", { name: "Skip & finish" }));
    await waitFor(() => expect(onFinish).toHaveBeenCalledTimes(1));
    expect(engine.sent("PUT /api/config").map((r) => r.body).slice(-2)).toEqual([{ setup_completed: true }, { setup_completed: true }]);
  });
});
