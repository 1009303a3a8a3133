// Who may talk to the stand-in: browsers only from the app's own origins,
// and only under a loopback host name (no DNS rebinding). Requests without an
// Origin come from native clients (the shell's updater, the relay) and pass.
import type { IncomingHttpHeaders } from "node:http";

export const ALLOWED_ORIGINS: readonly string[] = ["tq://localhost", "http://localhost:1420"];

export type Verdict = { ok: true; origin?: string } | { ok: false; reason: string };

export function checkRequest(headers: IncomingHttpHeaders, port: number): Verdict {
  const host = headers.host;
  const allowedHosts = [`localhost:${port}`, `127.0.0.1:${port}`, `[::1]:${port}`];
  if (typeof host !== "string" || !allowedHosts.includes(host.toLowerCase())) {
    return { ok: false, reason: "host_not_allowed" };
  }
  const origin = headers.origin;
  if (origin === undefined) return { ok: true };
  if (!ALLOWED_ORIGINS.includes(origin)) return { ok: false, reason: "origin_not_allowed" };
  return { ok: true, origin };
}

/** CORS headers for a reply to an allowed request. */
export function corsHeaders(origin: string | undefined): Record<string, string> {
  const h: Record<string, string> = { Vary: "Origin" };
  if (origin) h["Access-Control-Allow-Origin"] = origin;
  return h;
}

export function preflightHeaders(origin: string | undefined): Record<string, string> {
  return {
    ...corsHeaders(origin),
    "Access-Control-Allow-Methods": "GET, POST, PUT, DELETE, OPTIONS",
    "Access-Control-Allow-Headers": "Content-Type, X-Talvenquirrel-Client",
    "Access-Control-Max-Age": "600",
  };
}
