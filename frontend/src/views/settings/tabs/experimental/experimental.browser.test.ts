// The Experimental tab in Chromium, in the settings window's own page at "/"
// against the stand-in engine: Vadov Ivivu set up from the wizard's first
// step to "Done" with a live test that passes both acts; "Finish without
// testing" after 60 s on a fake clock; a coding agent connected (through
// Codex's trust prompt) and disconnected; a voice sample played and the
// chosen voice saved; the voice download that turning speech on offers.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { installMockInternals, type MockConfig } from "../../../../../../appshell/js/src/mocks/install";
import { appUrl, standin, useTestBrowser } from "../../../../test/browser";

const tb = useTestBrowser({ resetStandin: true });

async function engineState(config: Record<string, unknown> = {}, machine: Record<string, unknown> = {}) {
  await standin.call("DELETE", "/__standin/agents");
  await standin.call("DELETE", "/__standin/agent-setup");
  await standin.call("DELETE", "/__standin/shortcuts/script");
  if (Object.keys(machine).length > 0) await standin.call("PUT", "/__standin/agent-setup", machine);
  await standin.call("POST", "/__standin/downloads", { steps: 5, step_ms: 150, fail_next: null, dictation_active: false });
  await standin.setState({
    eula_state: "ready",
    config: { setup_completed: true, push_to_talk_shortcut: "ctrl+space", toggle_shortcut: "", ...config },
  });
}

let page: Page;

/** Keeps every audio element the page makes, and whether each reached "playing". */
function recordAudio() {
  const w = window as unknown as { Audio: typeof Audio; __audio: HTMLAudioElement[] };
  const Original = w.Audio;
  w.__audio = [];
  w.Audio = function (src?: string) {
    const el = new Original(src);
    el.dataset.everPlayed = "false";
    el.addEventListener("playing", () => (el.dataset.everPlayed = "true"));
    w.__audio.push(el);
    return el;
  } as unknown as typeof Audio;
}

async function openExperimental(options: { clock?: boolean } = {}): Promise<Page> {
  // On a fake clock animation frames keep the real time while the clock jumps, so animations are cut short there.
  const context = await tb.browser.newContext({ viewport: { width: 957, height: 720 }, reducedMotion: options.clock ? "reduce" : "no-preference" });
  const p = await context.newPage();
  if (options.clock) await p.clock.install();
  const mock: MockConfig = { current: "main", others: ["hud"], replies: { "plugin:opener|reveal_item_in_dir": { value: null } } };
  await p.addInitScript(installMockInternals, mock);
  await p.addInitScript(recordAudio);
  await p.goto(appUrl("/"));
  await p.getByRole("navigation", { name: "Settings" }).getByRole("button", { name: "Experimental" }).click({ timeout: 30_000 });
  await p.locator("[data-tab-content=experimental]").waitFor();
  page = p;
  return p;
}

const pageNow = (p: Page) => p.evaluate(() => Date.now());

/** Stops the page's clock where it is (it runs with real time until then). */
async function pauseClock(p: Page): Promise<void> {
  for (;;) {
    try {
      await p.clock.pauseAt((await pageNow(p)) + 100);
      return;
    } catch (e) {
      // real time overtook the aim; the clock is paused already, so the next aim holds
      if (!String(e).includes("past")) throw e;
    }
  }
}

afterEach(async () => {
  await page?.context().close();
});

const requests = async (method: string, path: string) =>
  (await standin.requests()).requests.filter((r) => r.method === method && r.path === path).map((r) => (r.body ? JSON.parse(r.body) : undefined));
const configPuts = () => requests("PUT", "/api/config");
const engineConfig = (): Promise<Record<string, unknown>> => standin.call("GET", "/api/config");
const mockCalls = (p: Page) => p.evaluate(() => (window as any).__APPSHELL_INTERNALS__.mock.calls as Array<{ cmd: string; args: Record<string, unknown> }>);

beforeEach(async () => {
  await engineState();
});

describe("setting Vadov Ivivu up", () => {
  it("goes from the first step to Done with the live test passing both acts", { timeout: 120_000 }, async () => {
    const p = await openExperimental();
    const row = p.locator("[data-tab-content=experimental]");
    await expect.poll(() => row.getByRole("status", { name: "Vadov Ivivu is off" }).count()).toBe(1);
    await p.getByRole("switch", { name: "Vadov Ivivu" }).click();
    const wizard = p.getByRole("dialog", { name: "Set up Vadov Ivivu" });
    await wizard.getByText("Step 1 of 4").waitFor();

    // Step 1: nothing connected, so "Continue" waits and says why
    const unavailable = wizard.getByRole("group", { name: "Continue unavailable" });
    await unavailable.hover();
    await p.getByRole("tooltip").getByText("Connect Codex or Claude Code to continue. Only one coding agent is required.").waitFor();
    expect(await wizard.getByRole("button", { name: "Continue" }).isDisabled()).toBe(true);
    await wizard.getByRole("button", { name: "Connect Claude Code" }).click();
    await wizard.getByText("Installed. Run /reload-plugins in Claude Code to finish.").waitFor();
    await wizard.getByRole("img", { name: "Claude Code connected" }).waitFor();
    await expect.poll(() => engineConfig().then((c) => c.claude_hud_enabled)).toBe(true);
    // what was added, and the folder shown through the shell
    await wizard.getByRole("button", { name: "What Talvenquirrel added" }).click();
    await wizard.getByText("· Added 2 hooks").waitFor();
    const reveal = wizard.getByRole("button", { name: /^Show in Explorer for Claude Code: \// });
    const dir = (await reveal.getAttribute("aria-label"))!.replace("Show in Explorer for Claude Code: ", "");
    await reveal.click();
    await expect.poll(async () => (await mockCalls(p)).filter((c) => c.cmd === "plugin:opener|reveal_item_in_dir").map((c) => c.args)).toEqual([{ paths: [dir] }]);
    expect(await wizard.getByRole("button", { name: "Show in Explorer for Codex" }).isDisabled()).toBe(true);

    // Step 2: at least one reply mode stays on
    await wizard.getByRole("button", { name: "Continue" }).click();
    await wizard.getByRole("heading", { name: "Choose how replies appear" }).waitFor();
    await expect.poll(() => wizard.getByRole("heading", { name: "Choose how replies appear" }).evaluate((el) => el === document.activeElement)).toBe(true);
    await wizard.getByRole("switch", { name: "Read coding agent replies aloud" }).click();
    expect(await wizard.getByRole("switch", { name: "Show written summaries for coding agent replies" }).getAttribute("aria-disabled")).toBe("true");
    await wizard.getByRole("switch", { name: "Read coding agent replies aloud" }).click();
    await wizard.getByRole("button", { name: /^Voice: / }).waitFor();

    // Step 3: the view shortcut, and how to reply
    await wizard.getByRole("button", { name: "Continue" }).click();
    await wizard.getByRole("heading", { name: "Set your shortcut" }).waitFor();
    expect(await wizard.locator("[data-slot=reply-keys]").textContent()).toBe("To reply, hold Ctrl+Space. Vadov Ivivu adds no new shortcut.");

    // Step 4: the live test with Claude Code
    await standin.reset();
    await wizard.getByRole("button", { name: "Continue" }).click();
    await wizard.getByRole("heading", { name: "Try it with Claude Code" }).waitFor();
    await expect.poll(() => requests("POST", "/api/setup/agent-speak/delivery-preview")).toEqual([{ show_summary_text: true, agent_speech_enabled: true }]);
    await expect.poll(() => wizard.locator("[data-slot=setup-checklist] li").evaluateAll((li) => li.map((l) => l.getAttribute("data-state")))).toEqual(["active", "pending", "pending", "pending"]);
    await standin.call("POST", "/__standin/agent-setup/exchange", { agent: "claude", speak_ms: 400, step_ms: 150, word_ms: 60 });
    await wizard.getByText("Checklist complete.").waitFor();
    await expect.poll(() => requests("PUT", "/api/config")).toContainEqual({ claude_verified: true });

    // the second act: the practice question, answered in the HUD
    await wizard.getByRole("heading", { name: "Answer with a number" }).waitFor();
    await wizard.getByText("Not started").waitFor();
    await wizard.locator("#setup-trigger-question").click();
    await wizard.getByText("Waiting for your answer").waitFor();
    await expect.poll(() => standin.call("GET", "/__standin/agents").then((a) => a.question.active?.questions[0].question)).toBe(
      "This is a practice question. Which sounds better?",
    );
    await standin.call("POST", "/__standin/agents/questions/phase", { phase: "answered" });
    await wizard.getByText("Answered").waitFor();

    await wizard.getByRole("button", { name: "Done" }).click();
    await wizard.waitFor({ state: "detached" });
    const saved = await engineConfig();
    expect(saved).toMatchObject({ agent_speak_setup_completed: true, agent_summary_text_enabled: true, agent_speech_enabled: true, claude_reply_grace_seconds: 20, claude_verified: true });
    // the wizard's and the test's teardown
    expect((await requests("POST", "/api/setup/agent-speak/teardown")).length).toBeGreaterThanOrEqual(2);
    await row.getByRole("button", { name: "Configure Vadov Ivivu" }).waitFor();
    await expect.poll(() => row.getByRole("status", { name: "Vadov Ivivu is on and ready" }).count()).toBe(1);
  });

  it("offers to finish without testing after 60 s", { timeout: 120_000 }, async () => {
    await engineState({ claude_hud_enabled: true }, { claude: { installed: true } });
    const p = await openExperimental({ clock: true });
    await p.getByRole("switch", { name: "Vadov Ivivu" }).click();
    const wizard = p.getByRole("dialog", { name: "Set up Vadov Ivivu" });
    for (let i = 0; i < 2; i++) {
      await wizard.getByRole("button", { name: "Continue" }).click();
      await wizard.getByText(`Step ${i + 2} of 4`).waitFor();
    }
    // The page's clock runs with real time until paused, and a loaded machine
    // is slow: the 60 s count starts between `entered` and `started`.
    const entered = await pageNow(p);
    await wizard.getByRole("button", { name: "Continue" }).click();
    await wizard.getByRole("heading", { name: "Try it with Claude Code" }).waitFor();
    await expect.poll(() => wizard.locator("[data-slot=setup-checklist] li").first().getAttribute("data-state")).toBe("active");
    await pauseClock(p);
    const started = await pageNow(p);
    await p.clock.fastForward(entered + 59_000 - started);
    expect(await wizard.getByRole("button", { name: "Finish without testing" }).count()).toBe(0);
    await p.clock.fastForward(started + 60_500 - (entered + 59_000));
    await wizard.getByText("Nothing yet. If you just connected, run /reload-plugins first.").waitFor();
    await wizard.getByRole("button", { name: "Finish without testing" }).click();
    await expect.poll(() => engineConfig()).toMatchObject({ agent_speak_setup_completed: true, agent_summary_text_enabled: true, claude_verified: false });
    await wizard.waitFor({ state: "detached" });
    await p.getByRole("button", { name: "Configure Vadov Ivivu" }).waitFor();
  });
});

describe("the settings dialog", () => {
  async function openConfigure(p: Page) {
    await p.getByRole("button", { name: "Configure Vadov Ivivu" }).click();
    const dialog = p.getByRole("dialog", { name: "Vadov Ivivu" });
    await dialog.getByRole("region", { name: "Agent" }).waitFor();
    return dialog;
  }

  it("connects Codex through its trust prompt, then disconnects it", { timeout: 120_000 }, async () => {
    await engineState({ agent_speak_setup_completed: true }, { codex: { trust_polls: 1, trust_message: "Open Codex and run /hooks, then trust the Talvenquirrel hooks." } });
    const p = await openExperimental({ clock: true });
    const dialog = await openConfigure(p);
    // from here the page's time moves only when the test moves it
    await pauseClock(p);
    const codex = dialog.locator("[data-provider=codex]");
    await codex.getByText("Connect Codex so it can talk to you.").waitFor();
    await codex.getByRole("button", { name: "Connect Codex" }).click();
    await codex.getByRole("img", { name: "Codex trust pending" }).waitFor();
    await codex.getByText("Vadov Ivivu is on. Open Codex and run /hooks, then trust the Talvenquirrel hooks. Connection updates automatically.").waitFor();
    expect(await codex.getByRole("button", { name: "Check for updates for Codex" }).count()).toBe(0);
    await p.clock.fastForward(600); // the settings are saved 500 ms after the last change
    await expect.poll(() => engineConfig().then((c) => c.codex_hud_enabled)).toBe(true);
    await expect.poll(() => dialog.getByRole("region", { name: "Agent" }).getByRole("status", { name: "Vadov Ivivu needs attention" }).count()).toBe(1);

    // the tab asks Codex again every 5 s: still waiting for trust once, then trusted and connected
    const statusAsks = async () => (await standin.requests()).requests.filter((r) => r.path === "/api/codex-hud/status").length;
    const before = await statusAsks();
    await p.clock.fastForward(4_300);
    expect(await statusAsks()).toBe(before);
    await p.clock.fastForward(200);
    await expect.poll(statusAsks).toBe(before + 1);
    await codex.getByRole("img", { name: "Codex trust pending" }).waitFor();
    await p.clock.fastForward(5_000);
    await expect.poll(statusAsks).toBe(before + 2);
    await codex.getByRole("img", { name: "Codex connected" }).waitFor();
    await dialog.getByRole("region", { name: "Agent" }).getByRole("status", { name: "Vadov Ivivu is on and ready" }).waitFor();
    await p.clock.fastForward(15_000);
    expect(await statusAsks()).toBe(before + 2);

    await codex.getByRole("button", { name: "Disconnect Codex" }).click();
    await codex.getByRole("button", { name: "Connect Codex" }).waitFor();
    await expect
      .poll(async () => {
        await p.clock.fastForward(200); // the save waits 500 ms after the last change
        return (await engineConfig()).codex_hud_enabled;
      })
      .toBe(false);
    expect(await requests("POST", "/api/codex-hud/disable")).toHaveLength(1);
  });

  it("plays a voice's sample in the shared audio element, stops it, and saves the voice chosen", { timeout: 120_000 }, async () => {
    await engineState({ agent_speak_setup_completed: true, claude_hud_enabled: true, agent_speech_engine: "kokoro", agent_speech_kokoro_voice: "af_heart" }, { installed: { kokoro: true } });
    const p = await openExperimental();
    const dialog = await openConfigure(p);
    const voice = dialog.getByRole("region", { name: "Voice" });
    await voice.getByRole("button", { name: "Voice: Heart" }).waitFor();
    await voice.getByRole("button", { name: "Play Heart sample" }).click();
    await expect.poll(() => p.evaluate(() => (window as any).__audio.map((a: HTMLAudioElement) => [a.dataset.everPlayed, a.dataset.sample, a.src.startsWith("blob:")]))).toEqual([
      ["true", "/voice-samples/kokoro-af_heart.ogg", true],
    ]);
    await voice.getByRole("button", { name: "Pause Heart sample" }).click();
    await voice.getByRole("button", { name: "Play Heart sample" }).waitFor();
    expect(await p.evaluate(() => (window as any).__audio[0].paused)).toBe(true);

    // the list: female voices first under their heading, each with its sample
    await voice.getByRole("button", { name: "Voice: Heart" }).click();
    const list = p.getByRole("listbox", { name: "Voice" });
    expect(await list.getByRole("option").allTextContents()).toEqual(["Heart", "Aoede", "Bella", "Kore", "Nicole", "Sarah", "Fenrir", "Michael", "Puck"]);
    await list.getByRole("button", { name: "Play Puck sample" }).click();
    await expect.poll(() => p.evaluate(() => (window as any).__audio[0].dataset.sample)).toBe("/voice-samples/kokoro-am_puck.ogg");
    expect(await p.evaluate(() => (window as any).__audio.length)).toBe(1);
    await list.getByRole("option", { name: "Bella" }).click();
    await voice.getByRole("button", { name: "Voice: Bella" }).waitFor();
    await expect.poll(() => engineConfig().then((c) => c.agent_speech_kokoro_voice)).toBe("af_bella");
    expect((await configPuts()).filter((c) => "agent_speech_kokoro_voice" in c)).toEqual([{ agent_speech_kokoro_voice: "af_bella" }]);
  });

  it("says so when a sample cannot play", { timeout: 120_000 }, async () => {
    await engineState({ agent_speak_setup_completed: true, claude_hud_enabled: true, agent_speech_engine: "kokoro", agent_speech_kokoro_voice: "af_new" }, { installed: { kokoro: true } });
    await standin.script({ method: "GET", path: "/api/speech/voices", body: { voices: [{ id: "af_new", label: "Newcomer", group: "female" }] }, times: null });
    const p = await openExperimental();
    const dialog = await openConfigure(p);
    await dialog.getByRole("button", { name: "Play Newcomer sample" }).click();
    await dialog.getByText("That sample could not play.").waitFor();
    await dialog.getByRole("button", { name: "Play Newcomer sample" }).waitFor();
  });

  it("turning speech on downloads the preferred engine first and saves it once the download completes", { timeout: 120_000 }, async () => {
    await engineState(
      { agent_speak_setup_completed: true, claude_hud_enabled: true, agent_speech_enabled: false, agent_speech_engine: "auto" },
      { preferred_engine: "kokoro", installed: { kokoro: false } },
    );
    const p = await openExperimental();
    const dialog = await openConfigure(p);
    await dialog.getByText("Turn this on to hear coding agent replies.").waitFor();
    await dialog.getByRole("switch", { name: "Read coding agent replies aloud" }).click();
    const download = p.getByRole("dialog", { name: "Download this model?" });
    await download.getByText("Kokoro is about 357 MB. It downloads once, then runs on your CPU. Continue?").waitFor();
    await download.getByRole("button", { name: "Download" }).click();
    await download.waitFor({ state: "detached" });
    await expect.poll(() => engineConfig()).toMatchObject({ agent_speech_enabled: true, agent_speech_engine: "kokoro" });
    expect(await requests("POST", "/api/speech/download/start")).toEqual([{ engine: "kokoro" }]);
    await dialog.getByRole("button", { name: "Voice: Heart" }).waitFor();
  });
});
