// Shortcut capture over the event socket. A window sends
// "shortcut.capture.start" {target}; the engine answers with the keys held so
// far ("shortcut.capturing" {keys, target}) and the final combination
// ("shortcut.captured" {keys, target}); "shortcut.capture.stop" ends a
// capture. One capture per connection; a connection that closes ends its own.
//
// The stand-in reads no keyboard. Without test control it plays a plausible
// capture of its own after each start. With test control a test decides:
//   POST /__standin/shortcuts/capture {keys, held?, interval_ms?}  captures now
//     on every connection that is capturing (409 no_capture when none is);
//   POST /__standin/shortcuts/script {keys, held?, interval_ms?}   queues the
//     answer to the next start;
//   GET  /__standin/shortcuts                                       what runs;
//   DELETE /__standin/shortcuts/script                              forgets the queue.
import type { Standin } from "../server.js";
import type { SocketClient } from "../socket.js";
import { HttpError, badRequest, ok, optionalInteger, requireString } from "../http.js";
import { Timers } from "../timers.js";

export const CAPTURE_TARGET_PATTERN = /^(primary|push_to_talk|toggle|paste_last|paste_last_original|pin_toggle|claude_view|profile:[^\x00-\x1f]{1,200})$/;

export interface CapturePlan {
  keys: string;
  /** Texts of the keys held on the way, sent as "shortcut.capturing" first. */
  held: string[];
  intervalMs: number;
}

interface Capture {
  target: string;
  startedAt: number;
  /** The plan being played, if any. */
  timers: NodeJS.Timeout[];
}

/** The capture the stand-in plays by itself when no test drives it. */
export const PLAYED_CAPTURE: CapturePlan = { keys: "ctrl+shift+d", held: ["ctrl", "ctrl+shift"], intervalMs: 400 };

function readPlan(body: Record<string, unknown>): CapturePlan {
  const keys = requireString(body, "keys");
  if (keys.length > 200) throw badRequest("invalid_field", "keys is at most 200 characters");
  let held: string[] = [];
  if (body.held !== undefined) {
    if (!Array.isArray(body.held) || !body.held.every((h) => typeof h === "string")) {
      throw badRequest("invalid_field", "held must be a list of texts");
    }
    held = body.held as string[];
  }
  const intervalMs = optionalInteger(body, "interval_ms", 0, 10_000) ?? 0;
  return { keys, held, intervalMs };
}

export function registerShortcuts(s: Standin): void {
  const timers = new Timers(s);
  const captures = new Map<number, Capture>();
  const scripted: CapturePlan[] = [];

  const end = (clientId: number) => {
    const capture = captures.get(clientId);
    if (!capture) return;
    for (const t of capture.timers) timers.cancel(t);
    captures.delete(clientId);
  };

  /** Sends the held steps and the final keys to one capturing connection. */
  const play = (clientId: number, plan: CapturePlan) => {
    const capture = captures.get(clientId);
    if (!capture) return;
    const target = capture.target;
    const steps: Array<Record<string, unknown>> = [
      ...plan.held.map((keys) => ({ type: "shortcut.capturing", keys, target })),
      { type: "shortcut.captured", keys: plan.keys, target },
    ];
    const sendStep = (i: number) => {
      if (captures.get(clientId) !== capture) return; // stopped or restarted meanwhile
      s.sockets.broadcast(steps[i], clientId);
      if (i === steps.length - 1) captures.delete(clientId);
    };
    if (plan.intervalMs === 0) {
      for (let i = 0; i < steps.length; i++) sendStep(i);
      return;
    }
    steps.forEach((_, i) => capture.timers.push(timers.after(plan.intervalMs * (i + 1), () => sendStep(i))));
  };

  s.sockets.onMessage((client: SocketClient, frame) => {
    const m = frame.json as Record<string, unknown> | undefined;
    if (!m || typeof m !== "object") return;
    if (m.type === "shortcut.capture.start") {
      const target = typeof m.target === "string" && CAPTURE_TARGET_PATTERN.test(m.target) ? m.target : undefined;
      if (target === undefined) {
        s.log(`[standin] shortcut capture refused reason=bad_target`);
        return;
      }
      // a second start replaces the running capture
      end(client.id);
      captures.set(client.id, { target, startedAt: Date.now(), timers: [] });
      const plan = scripted.shift() ?? (s.options.testControl ? undefined : PLAYED_CAPTURE);
      if (plan) play(client.id, plan);
    } else if (m.type === "shortcut.capture.stop") {
      end(client.id);
    }
  });
  s.sockets.onClientClose((client) => end(client.id));

  if (!s.options.testControl) return;

  s.router.get("/__standin/shortcuts", () =>
    ok({
      captures: [...captures.entries()].map(([client, c]) => ({ client, target: c.target, started_at: c.startedAt })),
      scripted: scripted.length,
    }),
  );
  s.router.post("/__standin/shortcuts/capture", (ctx) => {
    const plan = readPlan(ctx.object());
    const clients = [...captures.keys()];
    if (clients.length === 0) throw new HttpError(409, "no_capture", "no connection is capturing a shortcut");
    const answered = clients.map((client) => ({ client, target: captures.get(client)!.target }));
    for (const client of clients) play(client, plan);
    return ok({ captured: answered });
  });
  s.router.post("/__standin/shortcuts/script", (ctx) => {
    scripted.push(readPlan(ctx.object()));
    return ok({ scripted: scripted.length });
  });
  s.router.delete("/__standin/shortcuts/script", () => {
    scripted.length = 0;
    return ok({ cleared: true });
  });
}
