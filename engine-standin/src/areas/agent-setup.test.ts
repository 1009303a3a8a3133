// Setting up Vadov Ivivu against the stand-in: the speech status with a voice
// download through the shared slot, the agents' plug-ins with Codex's trust
// prompt, the managed command-line program, and the set-up wizard's preview,
// practice question and scripted exchange as a window sees them.
import { beforeEach, describe, expect, it } from "vitest";
import { existsSync, statSync } from "node:fs";
import { isAbsolute } from "node:path";
import { useStandin } from "../test-support.js";

const engine = useStandin("standin-agent-setup-");
const call = engine.call;
// generous waits: the exchange runs on timers, and a loaded machine runs them late
const openWindow = () => engine.connect(15_000);

beforeEach(async () => {
  await call("POST", "/__standin/downloads", { steps: 3, step_ms: 20 });
});

describe("speech engines", { timeout: 30_000 }, () => {
  it("downloads a voice engine through the one download slot: 409 while another runs, then progress, complete and the engine installed", async () => {
    const w = await openWindow();
    const before = (await call("GET", "/api/speech/status")).json;
    expect(before).toMatchObject({ current_download: null, downloading: false, preferred_engine: "supertonic", resolved_engine: "supertonic" });
    expect(before.engines.kokoro).toMatchObject({ installed: false, downloading: false, label: "Kokoro" });

    expect((await call("POST", "/api/speech/download/start", { engine: "kokoro" })).status).toBe(200);
    const during = (await call("GET", "/api/speech/status")).json;
    expect(during).toMatchObject({ current_download: "kokoro", downloading: true });
    expect(during.engines.kokoro.downloading).toBe(true);
    const busy = await call("POST", "/api/speech/download/start", { engine: "supertonic" });
    expect(busy).toMatchObject({ status: 409, json: { error_code: "operation_busy" } });

    await w.until((got) => got.some((m) => m.type === "download.complete"));
    const kinds = w.frames.filter((m) => m.type.startsWith("download.")).map((m) => [m.type, m.kind, m.engine]);
    expect(kinds.at(-1)).toEqual(["download.complete", "tts", "kokoro"]);
    expect(kinds.slice(0, -1).every(([type, kind, engine]) => type === "download.progress" && kind === "tts" && engine === "kokoro")).toBe(true);
    await w.until((got) => got.some((m) => m.type === "speech.engine_health"));
    expect((await call("GET", "/api/speech/status")).json.engines.kokoro).toMatchObject({ installed: true, downloading: false });
    expect((await call("POST", "/api/speech/download/start", { engine: "opus" })).status).toBe(400);
    w.close();
  });

  it("lists each engine's voices (Kokoro by id, Supertonic by number), and follows the configured engine", async () => {
    const kokoro = (await call("GET", "/api/speech/voices?engine=kokoro")).json.voices;
    expect(kokoro.map((v: any) => v.id)).toEqual(["af_heart", "af_aoede", "af_bella", "af_kore", "af_nicole", "af_sarah", "am_fenrir", "am_michael", "am_puck"]);
    const supertonic = (await call("GET", "/api/speech/voices?engine=supertonic")).json.voices;
    expect(supertonic.map((v: any) => v.sid)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);
    expect(supertonic[7]).toMatchObject({ group: "male", label: "Male 3" });
    await call("PUT", "/api/config", { agent_speech_engine: "kokoro", agent_speech_voice: 4 });
    expect((await call("GET", "/api/speech/status")).json.resolved_engine).toBe("kokoro");
    expect((await call("GET", "/api/config")).json.agent_speech_voice).toBe(4);
  });
});

describe("coding agents and the command-line program", { timeout: 30_000 }, () => {
  it("connects Codex with a trust prompt for two status answers, then trusted; its hooks folder exists", async () => {
    await call("PUT", "/__standin/agent-setup", { codex: { trust_polls: 2, trust_message: "Run /hooks in Codex." } });
    expect((await call("GET", "/api/setup/agent-speak/codex-plugin-detail")).json).toEqual({ plugin_dir: null, hook_definition: null });
    const enabled = (await call("POST", "/api/codex-hud/enable")).json;
    expect(enabled).toMatchObject({ ok: true, status: "installed", trust_required: true, trust_message: "Run /hooks in Codex." });
    const polls = [];
    for (let i = 0; i < 3; i++) polls.push((await call("GET", "/api/codex-hud/status")).json.trust_required);
    expect(polls).toEqual([true, true, false]);
    const detail = (await call("GET", "/api/setup/agent-speak/codex-plugin-detail")).json;
    expect(isAbsolute(detail.plugin_dir) && statSync(detail.plugin_dir).isDirectory()).toBe(true);
    expect(Object.keys(JSON.parse(detail.hook_definition).hooks)).toEqual(["Stop"]);
    await call("PUT", "/__standin/agent-setup", { codex: { cli_available: false } });
    expect((await call("POST", "/api/codex-hud/enable")).json).toMatchObject({ ok: false, status: "failed", codex_cli_available: false });
  });

  it("installs, updates and removes the Claude Code plug-in, and fails once with a scripted code", async () => {
    expect((await call("GET", "/api/claude-hud/status")).json.status).toBe("not_installed");
    await call("PUT", "/__standin/agent-setup", { claude: { fail_next: "plugin_install_failed" } });
    expect((await call("POST", "/api/claude-hud/enable")).json).toMatchObject({ ok: false, status: "failed", error: "plugin_install_failed" });
    expect((await call("POST", "/api/claude-hud/enable")).json).toMatchObject({ ok: true, status: "installed", reload_required: true });
    await call("PUT", "/__standin/agent-setup", { claude: { update_available: true } });
    expect((await call("POST", "/api/claude-hud/enable")).json).toMatchObject({ status: "updated", version: "1.5.0" });
    expect((await call("POST", "/api/claude-hud/enable")).json).toMatchObject({ status: "current" });
    const detail = (await call("GET", "/api/setup/agent-speak/plugin-detail")).json;
    expect(existsSync(detail.plugin_dir)).toBe(true);
    expect(Object.keys(JSON.parse(detail.hook_definition).hooks)).toHaveLength(2);
    expect((await call("POST", "/api/claude-hud/disable")).json.ok).toBe(true);
    expect((await call("GET", "/api/claude-hud/status")).json.status).toBe("not_installed");
  });

  it("puts the command-line program on and off the PATH (in its own state only), unavailable and failing on request", async () => {
    expect((await call("GET", "/api/managed-cli/status")).json).toEqual({ ok: true, status: "ok", available: true, installed: false, restart_required: false });
    expect((await call("POST", "/api/managed-cli/install")).json).toMatchObject({ installed: true, restart_required: true });
    await call("PUT", "/__standin/agent-setup", { cli: { fail_next: true } });
    expect((await call("POST", "/api/managed-cli/uninstall")).json).toMatchObject({ ok: false, status: "failed", installed: true });
    expect((await call("POST", "/api/managed-cli/uninstall")).json).toMatchObject({ ok: true, installed: false });
    await call("PUT", "/__standin/agent-setup", { cli: { available: false } });
    expect((await call("GET", "/api/managed-cli/status")).json).toMatchObject({ ok: false, status: "unavailable" });
  });
});

describe("the set-up wizard's test", { timeout: 30_000 }, () => {
  it("plays the exchange with the preview's modes: completion, speech, a dictated reply sent from the HUD, the queue back to passive", async () => {
    const w = await openWindow();
    expect((await call("POST", "/api/setup/agent-speak/delivery-preview", { show_summary_text: true, agent_speech_enabled: true })).json).toEqual({ ok: true });
    await call("POST", "/__standin/agent-setup/exchange", { agent: "codex", speak_ms: 50, step_ms: 20, word_ms: 10, reply: "ship it" });
    const phases = (got: Array<Record<string, any>>) => got.filter((m) => m.type === "agent.response_queue.snapshot").map((m) => m.active?.reply_phase);
    await w.until((got) => phases(got).lastIndexOf("passive") > phases(got).indexOf("draft_ready") && phases(got).includes("draft_ready"));
    const seen = w.frames.map((m) => (m.type === "speech.state" ? `speech:${m.state}` : m.type === "agent.response_queue.snapshot" ? `queue:${m.active?.reply_phase ?? "-"}` : m.type));
    const order = ["agent.completion", "speech:speaking", "speech:idle", "queue:recording", "agent.compose.final", "queue:draft_ready"];
    let at = -1;
    for (const step of order) {
      const next = seen.indexOf(step, at + 1);
      expect(next, `${step} after ${order[order.indexOf(step) - 1]} in ${seen.join(", ")}`).toBeGreaterThan(at);
      at = next;
    }
    expect(seen.lastIndexOf("queue:passive")).toBeGreaterThan(at);
    expect(w.frames.find((m) => m.type === "agent.completion")).toEqual({ type: "agent.completion", completion: { kind: "response", agent: "codex" } });
    expect(w.frames.filter((m) => m.type === "agent.response_queue.snapshot").every((m) => m.show_summary_text === true)).toBe(true);
    expect((await call("GET", "/__standin/agents")).json.delivered.map((d: any) => d.text)).toEqual(["ship it"]);
    w.close();
  });

  it("with speech off in the preview, shows the reply without reading it; teardown ends the preview and takes back the practice question", async () => {
    const w = await openWindow();
    await call("POST", "/api/setup/agent-speak/delivery-preview", { show_summary_text: true, agent_speech_enabled: false });
    await call("POST", "/__standin/agent-setup/exchange", { agent: "claude", step_ms: 10, word_ms: 5, submit: false });
    await w.until((got) => got.some((m) => m.type === "agent.compose.final"));
    expect(w.frames.some((m) => m.type === "speech.state")).toBe(false);

    await call("POST", "/api/setup/agent-speak/question");
    await w.until((got) => got.some((m) => m.type === "agent.question.snapshot" && m.active));
    const asked = w.frames.find((m) => m.type === "agent.question.snapshot" && m.active)!.active;
    expect(asked.questions[0].question).toBe("This is a practice question. Which sounds better?");
    expect(asked.questions[0].options.map((o: any) => o.label)).toEqual(["A quieter voice", "A louder voice"]);
    expect(asked.phase).toBe("surfaced");

    await call("POST", "/api/setup/agent-speak/teardown");
    await w.until((got) => got.at(-1)?.type === "agent.question.snapshot" || got.some((m, i) => i > 0 && m.type === "agent.question.snapshot" && m.active === null));
    expect([...w.frames].reverse().find((m) => m.type === "agent.question.snapshot")!.active).toBeNull();
    expect((await call("GET", "/__standin/agent-setup")).json.preview).toBeNull();
    expect((await call("POST", "/api/setup/agent-speak/delivery-preview", { show_summary_text: "yes" })).status).toBe(400);
    w.close();
  });
});
