// Dictation: the HUD's commands (start, cancel, complete), the screen-reader
// status, and the messages of a running dictation on the event socket
// ("dictation.state", "audio.levels", "transcription.preview",
// "enhancement.profile", optional notices and the legacy state messages); the
// finished text goes where dictated text goes (injection.ts). With test control, dictations that a shortcut
// would start can be run, any sequence of frames can be scripted in order
// and timing, and the behaviour of the commands can be changed.
import type { Standin } from "../server.js";
import { HttpError, badRequest, ok, optionalBoolean, optionalInteger, optionalString } from "../http.js";
import { Timers } from "../timers.js";
import { deliverDictatedText } from "./injection.js";

type Message = Record<string, unknown>;
type Origin = "hud" | "push_to_talk" | "toggle";
const ORIGINS: readonly string[] = ["hud", "push_to_talk", "toggle"];

export interface DictationConfig {
  hud_enabled: boolean;
  preview_enabled: boolean;
  /** Sent in "dictation.state". */
  screen_reader_detected: boolean;
  /** Answered by GET /api/accessibility/screen-reader. */
  screen_reader_active: boolean;
  /** What a start does: begin a dictation, answer 200 and never begin one, or refuse with 409. */
  start: "accept" | "silent" | "reject";
  start_delay_ms: number;
  processing_ms: number;
  level_interval_ms: number;
  preview_interval_ms: number;
  /** Revealed word by word while the preview is on; also the result. */
  text: string;
  profile: { profile_id: string; name: string; icon?: string } | null;
  /** Sent with the legacy state messages as well. */
  legacy: boolean;
}

const DEFAULTS: DictationConfig = {
  hud_enabled: true,
  preview_enabled: false,
  screen_reader_detected: false,
  screen_reader_active: false,
  start: "accept",
  start_delay_ms: 30,
  processing_ms: 400,
  level_interval_ms: 50,
  preview_interval_ms: 250,
  text: "The quick brown fox jumps over the lazy dog while the HUD shows every word as it is recognised.",
  profile: null,
  legacy: false,
};

interface Run {
  id: number;
  origin: Origin;
  phase: "recording" | "processing" | "idle";
  config: DictationConfig;
  levels?: NodeJS.Timeout;
  preview?: NodeJS.Timeout;
  revision: number;
  words: number;
}

const codePoints = (s: string) => Array.from(s).length;

/** Hands out the next recording id, shared by every dictation the stand-in runs (agent replies too). */
export const recordingIds = new WeakMap<Standin, () => number>();

export function registerDictation(s: Standin): void {
  const timers = new Timers(s);
  let config: DictationConfig = { ...DEFAULTS };
  let lastId = 0;
  let run: Run | null = null;
  recordingIds.set(s, () => ++lastId);

  const send = (m: Message) => s.sockets.broadcast(m);

  function stateMessage(r: Run): Message {
    return {
      type: "dictation.state",
      version: 1,
      recording_id: r.id,
      phase: r.phase,
      origin: r.origin,
      hud_enabled: r.config.hud_enabled,
      preview_enabled: r.config.preview_enabled,
      screen_reader_detected: r.config.screen_reader_detected,
    };
  }

  function stopStreams(r: Run): void {
    if (r.levels) clearInterval(r.levels);
    if (r.preview) clearInterval(r.preview);
    r.levels = r.preview = undefined;
  }

  function previewStep(r: Run): void {
    const words = r.config.text.split(/\s+/).filter(Boolean);
    if (r.words >= words.length) return;
    r.words += 1;
    r.revision += 1;
    const text = words.slice(0, r.words).join(" ");
    const stable = r.words > 1 ? codePoints(words.slice(0, r.words - 1).join(" ")) + 1 : 0;
    send({
      type: "transcription.preview",
      recording_id: r.id,
      presentation_version: 1,
      revision: r.revision,
      text,
      stable_char_count: stable,
      mutable_start_char_count: stable,
      freeze: false,
    });
  }

  function begin(origin: Origin, overrides: Partial<DictationConfig> = {}): Run {
    if (run && run.phase !== "idle") end(run);
    const r: Run = { id: ++lastId, origin, phase: "recording", config: { ...config, ...overrides }, revision: 0, words: 0 };
    run = r;
    if (r.config.legacy) {
      send({ type: "state.arming", active: true, hud_enabled: r.config.hud_enabled, screen_reader_detected: r.config.screen_reader_detected });
      send({ type: "state.recording", recording: true, screen_reader_detected: r.config.screen_reader_detected });
    }
    send(stateMessage(r));
    if (r.config.profile) send({ type: "enhancement.profile", recording_id: r.id, ...r.config.profile });
    if (r.config.level_interval_ms > 0) {
      r.levels = setInterval(() => {
        const rms = 0.04 + Math.random() * 0.26;
        send({ type: "audio.levels", rms: Number(rms.toFixed(4)), peak: Number(Math.min(1, rms * (1.4 + Math.random())).toFixed(4)) });
      }, r.config.level_interval_ms);
    }
    if (r.config.preview_enabled && r.config.preview_interval_ms > 0) {
      r.preview = setInterval(() => previewStep(r), r.config.preview_interval_ms);
    }
    return r;
  }

  function complete(r: Run, notice?: Message): void {
    stopStreams(r);
    r.phase = "processing";
    if (r.config.legacy) send({ type: "state.recording", recording: false });
    send(stateMessage(r));
    timers.after(r.config.processing_ms, () => {
      if (run !== r || r.phase !== "processing") return;
      deliverDictatedText(s, r.config.text);
      if (notice) send(notice);
      end(r);
    });
  }

  function end(r: Run): void {
    stopStreams(r);
    r.phase = "idle";
    if (r.config.legacy) send({ type: "state.transcribing", active: false });
    send(stateMessage(r));
  }

  s.onClose(() => {
    if (run) stopStreams(run);
  });
  s.onRestart(() => {
    timers.clear();
    if (run) stopStreams(run);
    run = null;
    lastId = 0;
  });

  // ---- The engine's own endpoints ----

  s.router.get("/api/accessibility/screen-reader", () => ok({ active: config.screen_reader_active }));

  s.router.post("/api/dictation/start", () => {
    if (s.state.eula.state !== "ready") {
      send({ type: "recording.blocked", reason: "eula_acceptance_required" });
      throw new HttpError(403, "eula_acceptance_required", "the licence agreement must be accepted first");
    }
    if (run && run.phase === "recording") throw new HttpError(409, "dictation_active", "a dictation is already recording");
    if (config.start === "reject") throw new HttpError(409, "dictation_unavailable", "dictation cannot start now");
    if (config.start === "accept") timers.after(config.start_delay_ms, () => begin("hud"));
    return ok({ ok: true });
  });

  s.router.post("/api/dictation/cancel", () => {
    if (!run || run.phase !== "recording") throw new HttpError(409, "not_recording", "no dictation is recording");
    end(run);
    return ok({ ok: true });
  });

  s.router.post("/api/dictation/complete", () => {
    if (!run || run.phase !== "recording") throw new HttpError(409, "not_recording", "no dictation is recording");
    complete(run);
    return ok({ ok: true });
  });

  if (!s.options.testControl) return;

  // ---- Test control ----

  // {hud_enabled?, preview_enabled?, screen_reader_detected?, screen_reader_active?, start?, *_ms?, text?, profile?, legacy?}
  s.router.put("/__standin/dictation/config", (ctx) => {
    config = { ...config, ...readConfig(ctx.object()) };
    return ok({ config });
  });
  s.router.delete("/__standin/dictation/config", () => {
    config = { ...DEFAULTS };
    return ok({ config });
  });

  s.router.get("/__standin/dictation", () =>
    ok({ recording_id: run?.id ?? null, phase: run?.phase ?? "idle", origin: run?.origin ?? null, last_recording_id: lastId }),
  );

  // A dictation as a shortcut starts it: {origin?, recording_ms?, notice?, ...config overrides}.
  // With recording_ms it completes on its own; otherwise POST .../complete or .../cancel ends it.
  s.router.post("/__standin/dictation/run", (ctx) => {
    const body = ctx.object();
    const origin = optionalString(body, "origin") ?? "push_to_talk";
    if (!ORIGINS.includes(origin)) throw badRequest("invalid_field", "origin is hud, push_to_talk or toggle");
    const recordingMs = optionalInteger(body, "recording_ms", 0, 600_000);
    const notice = body.notice === undefined ? undefined : readObject(body.notice, "notice");
    const r = begin(origin as Origin, readConfig(body));
    if (recordingMs !== undefined) {
      timers.after(recordingMs, () => {
        if (run === r && r.phase === "recording") complete(r, notice);
      });
    }
    return ok({ recording_id: r.id });
  });
  s.router.post("/__standin/dictation/complete", (ctx) => {
    if (!run || run.phase !== "recording") throw new HttpError(409, "not_recording", "no dictation is recording");
    const body = ctx.rawBody.length > 0 ? ctx.object() : {};
    complete(run, body.notice === undefined ? undefined : readObject(body.notice, "notice"));
    return ok({ recording_id: run.id });
  });
  s.router.post("/__standin/dictation/cancel", () => {
    if (!run || run.phase === "idle") throw new HttpError(409, "not_recording", "no dictation is running");
    end(run);
    return ok({ recording_id: run.id });
  });

  // Frames in order: {steps: [{delay_ms, frame}], wait?}. In a frame, a
  // recording_id of "$next" takes a new id and "$current" the last one.
  s.router.post("/__standin/dictation/script", async (ctx) => {
    const body = ctx.object();
    if (!Array.isArray(body.steps)) throw badRequest("invalid_body", "steps must be a list");
    const steps = body.steps.map((step, i) => {
      const o = readObject(step, `steps[${i}]`);
      const delay = o.delay_ms === undefined ? 0 : o.delay_ms;
      if (typeof delay !== "number" || !Number.isFinite(delay) || delay < 0 || delay > 600_000) {
        throw badRequest("invalid_field", `steps[${i}].delay_ms must be 0 to 600000`);
      }
      return { delay, frame: readObject(o.frame, `steps[${i}].frame`) };
    });
    const wait = optionalBoolean(body, "wait") ?? false;
    const played = new Promise<void>((resolve) => {
      let i = 0;
      const next = () => {
        if (i >= steps.length) return resolve();
        const step = steps[i++]!;
        timers.after(step.delay, () => {
          const frame = { ...step.frame };
          if (frame.recording_id === "$next") frame.recording_id = ++lastId;
          else if (frame.recording_id === "$current") frame.recording_id = lastId;
          send(frame);
          next();
        });
      };
      next();
    });
    if (wait) await played;
    return ok({ scheduled: steps.length });
  });
}

function readObject(value: unknown, name: string): Message {
  if (typeof value !== "object" || value === null || Array.isArray(value)) throw badRequest("invalid_field", `${name} must be an object`);
  return value as Message;
}

function readConfig(body: Message): Partial<DictationConfig> {
  const out: Partial<DictationConfig> = {};
  for (const key of ["hud_enabled", "preview_enabled", "screen_reader_detected", "screen_reader_active", "legacy"] as const) {
    const v = optionalBoolean(body, key);
    if (v !== undefined) out[key] = v;
  }
  for (const key of ["start_delay_ms", "processing_ms", "level_interval_ms", "preview_interval_ms"] as const) {
    const v = optionalInteger(body, key, 0, 600_000);
    if (v !== undefined) out[key] = v;
  }
  const start = optionalString(body, "start");
  if (start !== undefined) {
    if (start !== "accept" && start !== "silent" && start !== "reject") throw badRequest("invalid_field", "start is accept, silent or reject");
    out.start = start;
  }
  const text = optionalString(body, "text");
  if (text !== undefined) out.text = text;
  if (body.profile !== undefined) {
    if (body.profile === null) out.profile = null;
    else {
      const p = readObject(body.profile, "profile");
      if (typeof p.profile_id !== "string" || typeof p.name !== "string") throw badRequest("invalid_field", "profile needs profile_id and name");
      out.profile = { profile_id: p.profile_id, name: p.name, ...(typeof p.icon === "string" ? { icon: p.icon } : {}) };
    }
  }
  return out;
}
