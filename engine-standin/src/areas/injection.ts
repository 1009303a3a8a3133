// Where dictated text goes. A window that sends "inject.suppress"
// {suppressed: true} asks the engine to deliver dictated text to it as
// "transcription.result" {text} instead of inserting it into the focused
// application; the wish belongs to that connection and ends with it.
//
// Test control:
//   GET  /__standin/injection                   the suppression of each connection;
//   POST /__standin/dictation/result {text}      a finished dictation: sent to
//     every connection that suppresses insertion, else "inserted" (the
//     stand-in inserts nothing; it only says so).
import type { Standin } from "../server.js";
import type { SocketClient } from "../socket.js";
import { badRequest, ok, requireString } from "../http.js";

const suppressing = new WeakMap<Standin, Set<number>>();

/**
 * A finished dictation's text: sent as "transcription.result" {text} to every
 * connection that suppresses insertion, else "inserted" (nothing happens).
 */
export function deliverDictatedText(s: Standin, text: string): { delivered_to: number[]; inserted: boolean } {
  const delivered: number[] = [];
  for (const client of suppressing.get(s) ?? []) {
    if (s.sockets.broadcast({ type: "transcription.result", text }, client) > 0) delivered.push(client);
  }
  return { delivered_to: delivered, inserted: delivered.length === 0 };
}

export function registerInjection(s: Standin): void {
  const suppressed = new Set<number>();
  suppressing.set(s, suppressed);

  s.sockets.onMessage((client: SocketClient, frame) => {
    const m = frame.json as Record<string, unknown> | undefined;
    if (!m || typeof m !== "object" || m.type !== "inject.suppress") return;
    if (typeof m.suppressed !== "boolean") {
      s.log("[standin] inject.suppress ignored reason=not_boolean");
      return;
    }
    if (m.suppressed) suppressed.add(client.id);
    else suppressed.delete(client.id);
  });
  s.sockets.onClientClose((client) => suppressed.delete(client.id));

  if (!s.options.testControl) return;

  s.router.get("/__standin/injection", () =>
    ok({
      connections: s.sockets.list().map((c) => ({ client: c.id, suppressed: suppressed.has(c.id) })),
      suppressing: [...suppressed],
    }),
  );
  s.router.post("/__standin/dictation/result", (ctx) => {
    const text = requireString(ctx.object(), "text");
    if (text.length > 100_000) throw badRequest("invalid_field", "text is too long");
    return ok(deliverDictatedText(s, text));
  });
}
