// Small HTTP toolkit of the stand-in: a router with path parameters, JSON
// bodies read with a size cap, and JSON replies with error bodies in the
// engine's shape {error_code, error, message}.
import type { IncomingMessage, ServerResponse } from "node:http";

export const MAX_BODY_BYTES = 4 * 1024 * 1024;

export class HttpError extends Error {
  constructor(
    readonly status: number,
    readonly code: string,
    message: string,
    readonly extra: Record<string, unknown> = {},
  ) {
    super(message);
  }
}

export const badRequest = (code: string, message: string) => new HttpError(400, code, message);

export interface RequestContext {
  req: IncomingMessage;
  method: string;
  path: string;
  query: URLSearchParams;
  params: Record<string, string>;
  /** Raw request body (empty when none was sent). */
  rawBody: Buffer;
  /** Parses the body as JSON; throws a 400 HttpError when it is not. */
  json(): unknown;
  /** Parses the body as a JSON object; throws a 400 HttpError otherwise. */
  object(): Record<string, unknown>;
}

/** What a handler answers: a JSON value (status 200), or a full reply. */
export type HandlerResult =
  | { status?: number; json: unknown; headers?: Record<string, string> }
  | { status?: number; bytes: Buffer; contentType: string; headers?: Record<string, string> };

export type Handler = (ctx: RequestContext) => HandlerResult | Promise<HandlerResult>;

export const ok = (json: unknown, status = 200): HandlerResult => ({ status, json });

interface Route {
  method: string;
  parts: string[];
  handler: Handler;
}

export class Router {
  private readonly routes: Route[] = [];

  add(method: string, pattern: string, handler: Handler): this {
    this.routes.push({ method, parts: split(pattern), handler });
    return this;
  }
  get(p: string, h: Handler) { return this.add("GET", p, h); }
  post(p: string, h: Handler) { return this.add("POST", p, h); }
  put(p: string, h: Handler) { return this.add("PUT", p, h); }
  delete(p: string, h: Handler) { return this.add("DELETE", p, h); }

  /** Finds the handler for a request; `methods` lists the methods a path knows. */
  match(method: string, path: string): { handler?: Handler; params: Record<string, string>; methods: string[] } {
    const parts = split(path);
    const methods: string[] = [];
    for (const route of this.routes) {
      const params = matchParts(route.parts, parts);
      if (!params) continue;
      methods.push(route.method);
      if (route.method === method) return { handler: route.handler, params, methods };
    }
    return { params: {}, methods };
  }
}

function split(path: string): string[] {
  return path.split("/").filter((p) => p.length > 0);
}

function matchParts(pattern: string[], parts: string[]): Record<string, string> | null {
  if (pattern.length !== parts.length) return null;
  const params: Record<string, string> = {};
  for (let i = 0; i < pattern.length; i++) {
    const p = pattern[i]!;
    const v = parts[i]!;
    if (p.startsWith(":")) {
      let decoded: string;
      try {
        decoded = decodeURIComponent(v);
      } catch {
        return null;
      }
      params[p.slice(1)] = decoded;
    } else if (p !== v) {
      return null;
    }
  }
  return params;
}

export async function readBody(req: IncomingMessage, limit = MAX_BODY_BYTES): Promise<Buffer> {
  const chunks: Buffer[] = [];
  let size = 0;
  for await (const chunk of req) {
    const b = chunk as Buffer;
    size += b.length;
    if (size > limit) throw new HttpError(413, "payload_too_large", `request body exceeds ${limit} bytes`);
    chunks.push(b);
  }
  return Buffer.concat(chunks);
}

export function makeContext(
  req: IncomingMessage,
  url: URL,
  params: Record<string, string>,
  rawBody: Buffer,
): RequestContext {
  let parsed: { done: boolean; value?: unknown } = { done: false };
  const json = (): unknown => {
    if (!parsed.done) {
      const text = rawBody.toString("utf8");
      if (text.trim() === "") throw badRequest("invalid_json", "request body must be JSON");
      try {
        parsed = { done: true, value: JSON.parse(text) };
      } catch {
        throw badRequest("invalid_json", "request body is not valid JSON");
      }
    }
    return parsed.value;
  };
  return {
    req,
    method: req.method ?? "GET",
    path: url.pathname,
    query: url.searchParams,
    params,
    rawBody,
    json,
    object() {
      const v = json();
      if (typeof v !== "object" || v === null || Array.isArray(v)) {
        throw badRequest("invalid_body", "request body must be a JSON object");
      }
      return v as Record<string, unknown>;
    },
  };
}

export function sendJson(res: ServerResponse, status: number, body: unknown, headers: Record<string, string> = {}): void {
  const text = JSON.stringify(body);
  res.writeHead(status, {
    ...headers,
    "Content-Type": "application/json; charset=utf-8",
    "Content-Length": Buffer.byteLength(text),
    "Cache-Control": "no-store",
  });
  res.end(text);
}

export function errorBody(code: string, message: string, extra: Record<string, unknown> = {}) {
  return { ...extra, error_code: code, error: code, message };
}

// ---- Field readers used by the areas to validate request bodies ----

export function requireString(body: Record<string, unknown>, key: string, opts: { nonEmpty?: boolean } = {}): string {
  const v = body[key];
  if (typeof v !== "string") throw badRequest("invalid_field", `${key} must be a string`);
  if (opts.nonEmpty && v.length === 0) throw badRequest("invalid_field", `${key} must not be empty`);
  return v;
}

export function optionalString(body: Record<string, unknown>, key: string): string | undefined {
  const v = body[key];
  if (v === undefined) return undefined;
  if (typeof v !== "string") throw badRequest("invalid_field", `${key} must be a string`);
  return v;
}

export function requireBoolean(body: Record<string, unknown>, key: string): boolean {
  const v = body[key];
  if (typeof v !== "boolean") throw badRequest("invalid_field", `${key} must be a boolean`);
  return v;
}

export function optionalBoolean(body: Record<string, unknown>, key: string): boolean | undefined {
  const v = body[key];
  if (v === undefined) return undefined;
  if (typeof v !== "boolean") throw badRequest("invalid_field", `${key} must be a boolean`);
  return v;
}

export function requireInteger(body: Record<string, unknown>, key: string, min = -Infinity, max = Infinity): number {
  const v = body[key];
  if (typeof v !== "number" || !Number.isInteger(v) || v < min || v > max) {
    throw badRequest("invalid_field", `${key} must be an integer from ${min} to ${max}`);
  }
  return v;
}

export function optionalInteger(body: Record<string, unknown>, key: string, min = -Infinity, max = Infinity): number | undefined {
  if (body[key] === undefined) return undefined;
  return requireInteger(body, key, min, max);
}

export function requireStringArray(body: Record<string, unknown>, key: string): string[] {
  const v = body[key];
  if (!Array.isArray(v) || !v.every((x) => typeof x === "string")) {
    throw badRequest("invalid_field", `${key} must be a list of strings`);
  }
  return v as string[];
}
