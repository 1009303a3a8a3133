// Setting up Vadov Ivivu: the speech engines that read agent replies aloud
// (their status, voices and downloads), the coding agents' plug-ins and
// hooks, the managed command-line program on the PATH, and the set-up
// wizard's test preview and practice question.
//
// The stand-in installs nothing: the agents' plug-ins are folders it makes
// in its data directory (so a file manager can show them), the PATH is never
// touched, and a voice download is the shared download slot's simulated
// transfer with kind "tts".
//
// With test control, /__standin/agent-setup changes the machine the engine
// reports (installed engines, memory, the agents' command-line tools, Codex's
// trust prompt, failures), and /__standin/agent-setup/exchange plays the live
// test's exchange with an agent: its turn ends, the reply is read aloud (or
// shown), a reply is dictated and sent from the HUD.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Standin } from "../server.js";
import { HttpError, badRequest, ok, optionalBoolean, optionalInteger, optionalString, requireString } from "../http.js";
import { Timers } from "../timers.js";
import { downloadsOf } from "./downloads.js";
import { agentAreas } from "./agents.js";

const MB = 1024 * 1024;
export const SPEECH_ENGINES = ["kokoro", "supertonic"] as const;
type SpeechEngine = (typeof SPEECH_ENGINES)[number];
const isEngine = (v: unknown): v is SpeechEngine => v === "kokoro" || v === "supertonic";

interface EngineInfo {
  installed: boolean;
  label: string;
  download_bytes: number;
  installed_bytes: number;
}

/** The voices of each engine (the web assets hold a sample of each). */
export const VOICES: Readonly<Record<SpeechEngine, ReadonlyArray<Record<string, unknown>>>> = {
  kokoro: [
    { id: "af_heart", label: "Heart", group: "female", reference_label: "Heart" },
    { id: "af_aoede", label: "Aoede", group: "female", reference_label: "Aoede" },
    { id: "af_bella", label: "Bella", group: "female", reference_label: "Bella" },
    { id: "af_kore", label: "Kore", group: "female", reference_label: "Kore" },
    { id: "af_nicole", label: "Nicole", group: "female", reference_label: "Nicole" },
    { id: "af_sarah", label: "Sarah", group: "female", reference_label: "Sarah" },
    { id: "am_fenrir", label: "Fenrir", group: "male", reference_label: "Fenrir" },
    { id: "am_michael", label: "Michael", group: "male", reference_label: "Michael" },
    { id: "am_puck", label: "Puck", group: "male", reference_label: "Puck" },
  ],
  supertonic: Array.from({ length: 10 }, (_, sid) => ({
    sid,
    label: `${sid < 5 ? "Female" : "Male"} ${(sid % 5) + 1}`,
    group: sid < 5 ? "female" : "male",
    reference_label: `${sid < 5 ? "Female" : "Male"} voice ${(sid % 5) + 1}`,
  })),
};

export const PRACTICE_QUESTION = {
  question: "This is a practice question. Which sounds better?",
  header: "Practice",
  options: [{ label: "A quieter voice" }, { label: "A louder voice" }],
  multiSelect: false,
};
const SETUP_SESSION = "sess_setup_practice";

/** The machine and tools the engine reports; test control changes them. */
export interface AgentSetupMachine {
  engines: Record<SpeechEngine, EngineInfo>;
  preferred_engine: SpeechEngine | null;
  memory: { eligible: boolean; total_mb: number | null; available_mb: number | null };
  kokoro_memory_tier: string;
  reason: string | null;
  plugin_variant: string | null;
  claude: { installed: boolean; version: string; update_available: boolean; error: string | null; cli_available: boolean };
  codex: {
    installed: boolean;
    /** Status answers that still ask for trust after an install. */
    trust_polls: number;
    trust_message: string | null;
    cli_available: boolean;
    cli_supported: boolean;
  };
  cli: { available: boolean; installed: boolean; restart_required: boolean; fail_next: boolean };
}

function initialMachine(): AgentSetupMachine {
  return {
    engines: {
      kokoro: { installed: false, label: "Kokoro", download_bytes: 340 * MB, installed_bytes: 0 },
      supertonic: { installed: true, label: "Supertonic", download_bytes: 96 * MB, installed_bytes: 96 * MB },
    },
    preferred_engine: "supertonic",
    memory: { eligible: true, total_mb: 16384, available_mb: 9216 },
    kokoro_memory_tier: "recommended",
    reason: null,
    plugin_variant: null,
    claude: { installed: false, version: "1.4.0", update_available: false, error: null, cli_available: true },
    codex: { installed: false, trust_polls: 0, trust_message: null, cli_available: true, cli_supported: true },
    cli: { available: true, installed: false, restart_required: true, fail_next: false },
  };
}

/** What a set-up wizard asked for: the reply modes of its test, until it is torn down. */
export interface DeliveryPreview {
  show_summary_text: boolean;
  agent_speech_enabled: boolean;
}

export class AgentSetupArea {
  machine: AgentSetupMachine = initialMachine();
  preview: DeliveryPreview | null = null;
  /** Pending codex status answers that still ask for trust. */
  private trustLeft = 0;
  private readonly timers: Timers;

  constructor(private readonly s: Standin) {
    this.timers = new Timers(s);
  }

  reset(): void {
    this.timers.clear();
    this.machine = initialMachine();
    this.trustLeft = 0;
    this.teardown();
  }

  private configuredEngine(): string {
    const e = this.s.state.get("agent_speech_engine");
    return typeof e === "string" ? e : "auto";
  }

  speechStatus(): Record<string, unknown> {
    const m = this.machine;
    const current = downloadsOf(this.s).current;
    const downloading = current?.kind === "tts" && isEngine(current.engine) ? current.engine : null;
    const configured = this.configuredEngine();
    const resolved = isEngine(configured) ? configured : m.preferred_engine;
    const engines = Object.fromEntries(
      SPEECH_ENGINES.map((e) => [e, { ...m.engines[e], downloading: downloading === e }]),
    );
    return {
      active_engine: agentAreas.get(this.s)?.speakingEngine() ?? null,
      current_download: downloading,
      downloading: downloading !== null,
      engines,
      recommended_downloads: m.preferred_engine && !m.engines[m.preferred_engine].installed ? [m.preferred_engine] : [],
      resolved_engine: resolved,
      preferred_engine: m.preferred_engine,
      memory: { ...m.memory },
      reason: m.reason,
      kokoro_memory_tier: m.kokoro_memory_tier,
      plugin_variant: m.plugin_variant,
    };
  }

  startVoiceDownload(engine: SpeechEngine): void {
    const downloads = downloadsOf(this.s);
    const refusal = downloads.refusal("voice download");
    if (refusal) throw refusal;
    const info = this.machine.engines[engine];
    const job = {
      kind: "tts",
      engine,
      target: engine,
      totalBytes: info.download_bytes,
      onComplete: () => {
        info.installed = true;
        info.installed_bytes = info.download_bytes;
        this.s.sockets.broadcast({ type: "speech.engine_health" });
      },
    };
    if (info.installed) downloads.finishNow(job);
    else downloads.start(job);
  }

  // ---- Coding agents ----

  private pluginDir(agent: "claude" | "codex"): string {
    const dir = join(this.s.options.dataDir, "agent-plugins", agent === "claude" ? "talvenquirrel-claude" : "talvenquirrel-codex");
    mkdirSync(dir, { recursive: true });
    return dir;
  }

  claudeStatus(): Record<string, unknown> {
    const c = this.machine.claude;
    if (!c.cli_available) return { ok: false, status: "failed", error: "claude_cli_unavailable", reload_required: false };
    if (!c.installed) return { ok: true, status: "not_installed", reload_required: false };
    return { ok: true, status: "current", version: c.version, reload_required: false };
  }

  enableClaude(): Record<string, unknown> {
    const c = this.machine.claude;
    if (!c.cli_available) return { ok: false, status: "failed", error: "claude_cli_unavailable", reload_required: false };
    if (c.error) {
      const error = c.error;
      c.error = null;
      return { ok: false, status: "failed", error, reload_required: false };
    }
    if (!c.installed) {
      c.installed = true;
      this.pluginDir("claude");
      return { ok: true, status: "installed", version: c.version, reload_required: true };
    }
    if (c.update_available) {
      c.update_available = false;
      const [major, minor] = c.version.split(".").map(Number);
      c.version = `${major}.${(minor ?? 0) + 1}.0`;
      return { ok: true, status: "updated", version: c.version, reload_required: true };
    }
    return { ok: true, status: "current", version: c.version, reload_required: false };
  }

  disableClaude(): Record<string, unknown> {
    this.machine.claude.installed = false;
    return { ok: true, status: "removed", reload_required: true };
  }

  private codexResult(status: string, trust: boolean): Record<string, unknown> {
    const c = this.machine.codex;
    return {
      ok: true,
      status,
      trust_required: trust,
      ...(trust && c.trust_message ? { trust_message: c.trust_message } : {}),
      codex_cli_available: c.cli_available,
      codex_cli_supported: c.cli_supported,
    };
  }

  private codexUnusable(): Record<string, unknown> | null {
    const c = this.machine.codex;
    if (c.cli_available && c.cli_supported) return null;
    return { ok: false, status: "failed", trust_required: false, codex_cli_available: c.cli_available, codex_cli_supported: c.cli_supported };
  }

  codexStatus(): Record<string, unknown> {
    const unusable = this.codexUnusable();
    if (unusable) return unusable;
    if (!this.machine.codex.installed) return this.codexResult("not_installed", false);
    if (this.trustLeft > 0) {
      this.trustLeft -= 1;
      return this.codexResult("installed", true);
    }
    return this.codexResult("current", false);
  }

  enableCodex(): Record<string, unknown> {
    const unusable = this.codexUnusable();
    if (unusable) return unusable;
    const c = this.machine.codex;
    const fresh = !c.installed;
    c.installed = true;
    this.pluginDir("codex");
    if (fresh) this.trustLeft = c.trust_polls;
    return this.codexResult(fresh ? "installed" : "current", this.trustLeft > 0);
  }

  disableCodex(): Record<string, unknown> {
    this.machine.codex.installed = false;
    this.trustLeft = 0;
    return this.codexResult("removed", false);
  }

  pluginDetail(agent: "claude" | "codex"): Record<string, unknown> {
    const installed = agent === "claude" ? this.machine.claude.installed : this.machine.codex.installed;
    if (!installed) return { plugin_dir: null, hook_definition: null };
    const hooks =
      agent === "claude"
        ? { Stop: [{ hooks: [{ type: "command", command: "talvenquirrel-hook stop" }] }], Notification: [{ hooks: [{ type: "command", command: "talvenquirrel-hook notify" }] }] }
        : { Stop: [{ hooks: [{ type: "command", command: "talvenquirrel-hook stop" }] }] };
    return { plugin_dir: this.pluginDir(agent), hook_definition: JSON.stringify({ hooks }, null, 2) };
  }

  cliStatus(): Record<string, unknown> {
    const c = this.machine.cli;
    if (!c.available) return { ok: false, status: "unavailable", available: false, installed: false, restart_required: false };
    return { ok: true, status: "ok", available: true, installed: c.installed, restart_required: c.installed && c.restart_required };
  }

  setCliInstalled(installed: boolean): Record<string, unknown> {
    const c = this.machine.cli;
    if (!c.available) return this.cliStatus();
    if (c.fail_next) {
      c.fail_next = false;
      return { ok: false, status: "failed", available: true, installed: c.installed, restart_required: false };
    }
    c.installed = installed;
    return this.cliStatus();
  }

  // ---- The set-up wizard's test ----

  setPreview(preview: DeliveryPreview): void {
    this.preview = preview;
    agentAreas.get(this.s)?.setQueueOptions(preview.show_summary_text, undefined);
  }

  askPracticeQuestion(): void {
    agentAreas.get(this.s)?.ask({
      session_handle: SETUP_SESSION,
      questions: [structuredClone(PRACTICE_QUESTION)],
      routable: true,
      capture_available: false,
      remaining_seconds: 60,
      source_name: "Talvenquirrel",
    });
  }

  teardown(): void {
    const area = agentAreas.get(this.s);
    if (this.preview) {
      this.preview = null;
      area?.setQueueOptions(null, undefined);
    }
    area?.dropQuestionsOf(SETUP_SESSION);
  }

  /** Whether a reply is read aloud now: the preview's choice while one runs, else the settings'. */
  speaks(): boolean {
    if (this.preview) return this.preview.agent_speech_enabled;
    return this.s.state.get("agent_speech_enabled") !== false;
  }

  /**
   * The live test's exchange: the agent's turn ends, its reply is read aloud
   * (when speech is on), a reply is dictated for it and, unless the settings
   * send replies by themselves, sent from the HUD a moment later.
   */
  exchange(o: { agent: "claude" | "codex"; text: string; reply: string; speakMs: number; stepMs: number; wordMs: number; submit: boolean }): { completion_id: string } {
    const area = agentAreas.get(this.s);
    if (!area) throw new HttpError(500, "no_agents", "the agent area is missing");
    const speak = this.speaks();
    const completionId = area.addResponse({
      text: o.text,
      agent: o.agent,
      sessionHandle: null,
      speak,
      speakMs: o.speakMs,
      graceMs: null,
      spokenSummary: "The tests pass.",
      sourceName: o.agent === "codex" ? "codex session" : "claude session",
    });
    const autoSubmit = this.s.state.get("claude_reply_auto_submit") === true;
    const dictateAt = (speak ? o.speakMs : 0) + o.stepMs;
    this.timers.after(dictateAt, () => {
      if (area.activeCompletionId() !== completionId) return;
      area.dictate("response", undefined, o.reply, { word_ms: o.wordMs, processing_ms: o.stepMs, auto_submit: autoSubmit });
      if (autoSubmit || !o.submit) return;
      const words = o.reply.split(/\s+/).filter(Boolean).length;
      this.timers.after((words + 1) * o.wordMs + o.stepMs * 2, () => {
        if (area.activeCompletionId() === completionId) area.submitActiveDraft();
      });
    });
    return { completion_id: completionId };
  }
}

export const agentSetupAreas = new WeakMap<Standin, AgentSetupArea>();

const engineOf = (value: unknown): SpeechEngine => {
  if (!isEngine(value)) throw badRequest("invalid_engine", "engine must be kokoro or supertonic");
  return value;
};

export function registerAgentSetup(s: Standin): void {
  const area = new AgentSetupArea(s);
  agentSetupAreas.set(s, area);
  const r = s.router;

  r.get("/api/speech/status", () => ok(area.speechStatus()));
  r.get("/api/speech/voices", (ctx) => {
    const engine = engineOf(ctx.query.get("engine") ?? "supertonic");
    return ok({ voices: VOICES[engine].map((v) => ({ ...v })) });
  });
  r.post("/api/speech/download/start", (ctx) => {
    area.startVoiceDownload(engineOf(ctx.object().engine));
    return ok({ ok: true });
  });

  r.get("/api/claude-hud/status", () => ok(area.claudeStatus()));
  r.post("/api/claude-hud/enable", () => ok(area.enableClaude()));
  r.post("/api/claude-hud/disable", () => ok(area.disableClaude()));
  r.get("/api/codex-hud/status", () => ok(area.codexStatus()));
  r.post("/api/codex-hud/enable", () => ok(area.enableCodex()));
  r.post("/api/codex-hud/disable", () => ok(area.disableCodex()));

  r.get("/api/managed-cli/status", () => ok(area.cliStatus()));
  r.post("/api/managed-cli/install", () => ok(area.setCliInstalled(true)));
  r.post("/api/managed-cli/uninstall", () => ok(area.setCliInstalled(false)));

  r.post("/api/setup/agent-speak/delivery-preview", (ctx) => {
    const body = ctx.object();
    const show = body.show_summary_text;
    const speech = body.agent_speech_enabled;
    if (typeof show !== "boolean" || typeof speech !== "boolean") {
      throw badRequest("invalid_field", "show_summary_text and agent_speech_enabled must be booleans");
    }
    area.setPreview({ show_summary_text: show, agent_speech_enabled: speech });
    return ok({ ok: true });
  });
  r.post("/api/setup/agent-speak/question", () => {
    area.askPracticeQuestion();
    return ok({ ok: true });
  });
  r.post("/api/setup/agent-speak/teardown", () => {
    area.teardown();
    return ok({ ok: true });
  });
  r.get("/api/setup/agent-speak/plugin-detail", () => ok(area.pluginDetail("claude")));
  r.get("/api/setup/agent-speak/codex-plugin-detail", () => ok(area.pluginDetail("codex")));

  if (!s.options.testControl) return;

  r.get("/__standin/agent-setup", () => ok({ machine: area.machine, preview: area.preview }));
  r.delete("/__standin/agent-setup", () => {
    area.reset();
    return ok({ reset: true });
  });
  // Changes what the engine reports. Every member is optional:
  // {installed: {kokoro?, supertonic?}, preferred_engine, memory: {eligible?, total_mb?, available_mb?},
  //  kokoro_memory_tier, reason, plugin_variant,
  //  claude: {installed?, update_available?, fail_next?: error code, cli_available?},
  //  codex: {installed?, trust_polls?, trust_message?, cli_available?, cli_supported?},
  //  cli: {available?, installed?, restart_required?, fail_next?}}
  r.put("/__standin/agent-setup", (ctx) => {
    const body = ctx.object();
    const m = area.machine;
    const obj = (key: string): Record<string, unknown> | undefined => {
      const v = body[key];
      if (v === undefined) return undefined;
      if (typeof v !== "object" || v === null || Array.isArray(v)) throw badRequest("invalid_field", `${key} must be an object`);
      return v as Record<string, unknown>;
    };
    const installed = obj("installed");
    for (const e of SPEECH_ENGINES) {
      const v = installed ? optionalBoolean(installed, e) : undefined;
      if (v !== undefined) {
        m.engines[e].installed = v;
        m.engines[e].installed_bytes = v ? m.engines[e].download_bytes : 0;
      }
    }
    if (body.preferred_engine !== undefined) m.preferred_engine = body.preferred_engine === null ? null : engineOf(body.preferred_engine);
    const memory = obj("memory");
    if (memory) {
      const eligible = optionalBoolean(memory, "eligible");
      if (eligible !== undefined) m.memory.eligible = eligible;
      for (const key of ["total_mb", "available_mb"] as const) {
        if (memory[key] === null) m.memory[key] = null;
        else {
          const v = optionalInteger(memory, key, 0);
          if (v !== undefined) m.memory[key] = v;
        }
      }
    }
    const tier = optionalString(body, "kokoro_memory_tier");
    if (tier !== undefined) m.kokoro_memory_tier = tier;
    if (body.reason !== undefined) m.reason = body.reason === null ? null : requireString(body, "reason");
    if (body.plugin_variant !== undefined) m.plugin_variant = body.plugin_variant === null ? null : requireString(body, "plugin_variant");
    const claude = obj("claude");
    if (claude) {
      m.claude.installed = optionalBoolean(claude, "installed") ?? m.claude.installed;
      m.claude.update_available = optionalBoolean(claude, "update_available") ?? m.claude.update_available;
      m.claude.cli_available = optionalBoolean(claude, "cli_available") ?? m.claude.cli_available;
      if (claude.fail_next !== undefined) m.claude.error = claude.fail_next === null ? null : requireString(claude, "fail_next");
    }
    const codex = obj("codex");
    if (codex) {
      m.codex.installed = optionalBoolean(codex, "installed") ?? m.codex.installed;
      m.codex.trust_polls = optionalInteger(codex, "trust_polls", 0, 1000) ?? m.codex.trust_polls;
      if (codex.trust_message !== undefined) m.codex.trust_message = codex.trust_message === null ? null : requireString(codex, "trust_message");
      m.codex.cli_available = optionalBoolean(codex, "cli_available") ?? m.codex.cli_available;
      m.codex.cli_supported = optionalBoolean(codex, "cli_supported") ?? m.codex.cli_supported;
    }
    const cli = obj("cli");
    if (cli) {
      m.cli.available = optionalBoolean(cli, "available") ?? m.cli.available;
      m.cli.installed = optionalBoolean(cli, "installed") ?? m.cli.installed;
      m.cli.restart_required = optionalBoolean(cli, "restart_required") ?? m.cli.restart_required;
      m.cli.fail_next = optionalBoolean(cli, "fail_next") ?? m.cli.fail_next;
    }
    return ok({ machine: m, speech_status: area.speechStatus() });
  });
  // The live test's exchange: {agent?, text?, reply?, speak_ms?, step_ms?, word_ms?, submit?}
  r.post("/__standin/agent-setup/exchange", (ctx) => {
    const body = ctx.object();
    const agent = optionalString(body, "agent") ?? "claude";
    if (agent !== "claude" && agent !== "codex") throw badRequest("invalid_field", "agent must be claude or codex");
    return ok(
      area.exchange({
        agent,
        text: optionalString(body, "text") ?? "All 214 tests pass. Shall I open the pull request?",
        reply: optionalString(body, "reply") ?? "yes open it",
        speakMs: optionalInteger(body, "speak_ms", 0, 60_000) ?? 1200,
        stepMs: optionalInteger(body, "step_ms", 0, 60_000) ?? 300,
        wordMs: optionalInteger(body, "word_ms", 0, 10_000) ?? 120,
        submit: optionalBoolean(body, "submit") ?? true,
      }),
    );
  });
}
