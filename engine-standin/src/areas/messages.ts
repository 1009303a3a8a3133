// Socket messages on request (test control only): any message of the shared
// fixture files (tests/fixtures/socket-messages), and short sequences built
// from them: a dictation round and a download run. Pushing an arbitrary
// frame is POST /__standin/push.
import { readFileSync, readdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import type { Standin } from "../server.js";
import { sleep } from "../server.js";
import { HttpError, badRequest, ok, optionalInteger, optionalString } from "../http.js";

type Message = Record<string, unknown>;

interface Fixture {
  ref: string;
  valid: boolean;
  message: Message;
}

export const FIXTURE_DIR = fileURLToPath(new URL("../../../tests/fixtures/socket-messages/", import.meta.url));

/** Every fixture by "<file stem>/<name>". */
export function loadFixtures(dir = FIXTURE_DIR): Map<string, Fixture> {
  const out = new Map<string, Fixture>();
  let files: string[];
  try {
    files = readdirSync(dir).filter((f) => f.endsWith(".json"));
  } catch {
    throw new HttpError(500, "fixtures_unavailable", `no socket-message fixtures in ${dir}`);
  }
  for (const file of files.sort()) {
    const stem = file.slice(0, -".json".length);
    const doc = JSON.parse(readFileSync(dir + file, "utf8")) as { valid?: Record<string, Message>; invalid?: Record<string, Message> };
    for (const [valid, group] of [[true, doc.valid], [false, doc.invalid]] as const) {
      for (const [name, message] of Object.entries(group ?? {})) {
        out.set(`${stem}/${name}`, { ref: `${stem}/${name}`, valid, message });
      }
    }
  }
  return out;
}

const DICTATION_ORIGINS = ["hud", "push_to_talk", "toggle"];
const DOWNLOAD_KINDS = ["local_llm", "tts", "relocate"];

export function registerMessages(s: Standin): void {
  if (!s.options.testControl) return;
  let fixtures: Map<string, Fixture> | undefined;
  const all = () => (fixtures ??= loadFixtures());
  const copy = (ref: string): Message => {
    const found = all().get(ref);
    if (!found) throw new HttpError(404, "unknown_fixture", `no socket-message fixture ${ref}`);
    return structuredClone(found.message);
  };
  let lastRecordingId = 0;
  const nextRecordingId = () => ++lastRecordingId;

  /** Sends the messages in order, `intervalMs` apart; answers what went out. */
  async function emit(messages: Message[], target: number | undefined, intervalMs: number) {
    let clients = 0;
    for (let i = 0; i < messages.length; i++) {
      if (i > 0 && intervalMs > 0) await sleep(intervalMs);
      clients = Math.max(clients, s.sockets.broadcast(messages[i], target));
    }
    return ok({ clients, messages });
  }

  s.router.get("/__standin/fixtures", () =>
    ok({ fixtures: [...all().values()].map(({ ref, valid }) => ({ ref, valid })) }),
  );

  // {fixture: ref, set?: {member: value}, target?}
  // {sequence: "dictation-round", origin?, interval_ms?, target?}
  // {sequence: "download-run", kind?, engine?, steps?, total?, interval_ms?, target?}
  s.router.post("/__standin/emit", async (ctx) => {
    const body = ctx.object();
    const target = optionalInteger(body, "target", 1);
    const intervalMs = optionalInteger(body, "interval_ms", 0, 60_000) ?? 50;

    if (typeof body.fixture === "string") {
      const message = copy(body.fixture);
      if (body.set !== undefined) {
        if (typeof body.set !== "object" || body.set === null || Array.isArray(body.set)) {
          throw badRequest("invalid_field", "set must be an object");
        }
        Object.assign(message, body.set);
      }
      return emit([message], target, 0);
    }

    switch (body.sequence) {
      case "dictation-round": {
        const origin = optionalString(body, "origin") ?? "push_to_talk";
        if (!DICTATION_ORIGINS.includes(origin)) throw badRequest("invalid_field", "origin is hud, push_to_talk or toggle");
        const recording_id = nextRecordingId();
        const round = ["state-recording", "state-processing", "state-idle"].map((name) => ({
          ...copy(`dictation/${name}`),
          recording_id,
          origin,
        }));
        return emit(round, target, intervalMs);
      }
      case "download-run": {
        const kind = optionalString(body, "kind");
        if (kind !== undefined && !DOWNLOAD_KINDS.includes(kind)) throw badRequest("invalid_field", "kind is local_llm, tts or relocate");
        const engine = optionalString(body, "engine");
        const steps = optionalInteger(body, "steps", 1, 1000) ?? 4;
        const total = optionalInteger(body, "total", 0, Number.MAX_SAFE_INTEGER) ?? 100 * 1024 * 1024;
        const withKind = (m: Message): Message => {
          delete m.kind;
          delete m.engine;
          return { ...m, ...(kind !== undefined ? { kind } : {}), ...(engine !== undefined ? { engine } : {}) };
        };
        const run: Message[] = [];
        for (let i = 1; i <= steps; i++) {
          const downloaded = total > 0 ? Math.round((total * i) / steps) : i * 1024 * 1024;
          run.push(withKind({ ...copy("downloads/progress-model"), downloaded, total }));
        }
        run.push(withKind(copy("downloads/complete-model")));
        return emit(run, target, intervalMs);
      }
      default:
        throw badRequest("invalid_body", "emit needs fixture or sequence (dictation-round, download-run)");
    }
  });
}
