// The engine client's one request helper. It logs each call without
// identifiers, query strings, bodies or headers, parses every 2xx body as
// JSON, checks it against the endpoint's reply schema when one is given, and
// turns any other reply into an HttpFailure. A request that gets no whole
// reply within its time-out fails like one that got none. Requests are never
// retried and are not cancelled when a view goes away.

import type * as z from "zod";
import { API_BASE_URL } from "./address";
import { InvalidIdentifierError, createHttpFailure, parseJson, type TypedErrorFactory } from "./errors";
import { checkReply } from "./replies";
import { errorTypeName } from "../errors";
import { LONG_REQUEST_TIMEOUT_MS, REQUEST_TIMEOUT_MS, RequestTimeoutError, withTimeout } from "./timeout";

export { LONG_REQUEST_TIMEOUT_MS, REQUEST_TIMEOUT_MS, RequestTimeoutError, withTimeout };

export interface ApiRequestOptions {
  method?: string;
  headers?: Record<string, string>;
  body?: string;
  /** Milliseconds to wait for the whole reply (`REQUEST_TIMEOUT_MS` when absent). */
  timeoutMs?: number;
}

const TEMPLATES: ReadonlyArray<readonly [RegExp, string]> = [
  [/^\/api\/transcripts\/[^/]+$/, "/api/transcripts/{record_id}"],
  [/^\/api\/transcripts\/[^/]+\/audio$/, "/api/transcripts/{record_id}/audio"],
  [/^\/api\/dev\/transcripts\/[^/]+\/enhance$/, "/api/dev/transcripts/{record_id}/enhance"],
  [/^\/api\/experimental\/transcripts\/[^/]+\/reenhance$/, "/api/experimental/transcripts/{record_id}/reenhance"],
  [/^\/api\/experimental\/transcripts\/[^/]+\/bakeoff$/, "/api/experimental/transcripts/{record_id}/bakeoff"],
  [/^\/api\/experimental\/bakeoffs\/[^/]+\/cancel$/, "/api/experimental/bakeoffs/{run_id}/cancel"],
  [/^\/api\/experimental\/bakeoffs\/[^/]+\/retry$/, "/api/experimental/bakeoffs/{run_id}/retry"],
];

const UNLOGGED_PATHS = ["/api/logs/frontend", "/api/logs/export", "/api/accessibility/screen-reader"];

/** The path of a URL without query and fragment; "invalid" when it does not parse. */
export function apiPathOf(url: string): string {
  try {
    return new URL(url).pathname;
  } catch {
    return "invalid";
  }
}

/** The path as logged: identifiers replaced by their placeholder (first rule that matches). */
export function templatedApiPath(path: string): string {
  for (const [pattern, template] of TEMPLATES) {
    if (pattern.test(path)) return template;
  }
  return path;
}

export function isUnloggedApiPath(path: string): boolean {
  return UNLOGGED_PATHS.some((p) => path.includes(p));
}

/** The "[API]" lines of one request; silent for unlogged paths. */
export class RequestLog {
  private readonly method: string;
  private readonly path: string;
  private readonly silent: boolean;
  private readonly started: number;

  constructor(method: string, url: string) {
    this.method = method;
    const raw = apiPathOf(url);
    this.silent = isUnloggedApiPath(raw);
    this.path = templatedApiPath(raw);
    this.started = performance.now();
    if (!this.silent) console.log(`[API] request method=${this.method} path=${this.path}`);
  }

  response(status: number): void {
    if (this.silent) return;
    const duration = Math.round(performance.now() - this.started);
    console.log(`[API] response method=${this.method} path=${this.path} status=${status} duration_ms=${duration}`);
  }

  error(status: number | "network", errorType: string): void {
    if (this.silent) return;
    console.error(`[API] error method=${this.method} path=${this.path} status=${status} error_type=${errorType}`);
  }
}

const isSuccess = (status: number) => status >= 200 && status <= 299;

/**
 * Sends one request and returns the parsed JSON body of a 2xx reply. Fails
 * with the platform's own error (unchanged) when no reply arrives, with a
 * RequestTimeoutError when none arrives in time, with an HttpFailure for any
 * other status, with the parse error when a 2xx body is not JSON, and with an
 * UnexpectedReplyError when it does not match `reply`, the endpoint's schema.
 */
export function apiRequest<S extends z.ZodType>(url: string, options: ApiRequestOptions & { reply: S }): Promise<z.output<S>>;
export function apiRequest<T = unknown>(url: string, options?: ApiRequestOptions): Promise<T>;
export async function apiRequest(url: string, options: ApiRequestOptions & { reply?: z.ZodType } = {}): Promise<unknown> {
  const method = (options.method ?? "GET").toUpperCase();
  const log = new RequestLog(method, url);
  const timeoutMs = options.timeoutMs ?? REQUEST_TIMEOUT_MS;
  const body = await withTimeout(timeoutMs, async (signal) => {
    let reply: Response;
    try {
      reply = await fetch(url, { method, headers: options.headers, body: options.body, credentials: "omit", signal });
    } catch (err) {
      const failure = signal.aborted ? new RequestTimeoutError(timeoutMs) : err;
      log.error("network", errorTypeName(failure));
      throw failure;
    }
    if (!isSuccess(reply.status)) {
      let text = "";
      try {
        text = await reply.text();
      } catch {
        // the body could not be read: the failure carries the status alone
      }
      log.error(reply.status, "HttpError");
      throw createHttpFailure(reply.status, text);
    }
    log.response(reply.status);
    return (await reply.json()) as unknown;
  });
  return options.reply ? checkReply(options.reply, body) : body;
}

/** The URL of an engine path. */
/**
 * An identifier as one path segment: percent-encoded as a URI component, and
 * refused (InvalidIdentifierError) when it would not stay one literal
 * segment: empty, "." or "..".
 */
export function pathSegment(id: string): string {
  const segment = encodeURIComponent(id);
  if (segment === "" || segment === "." || segment === "..") throw new InvalidIdentifierError();
  return segment;
}

export function engineUrl(path: string): string {
  return API_BASE_URL + path;
}

/** Request options for a JSON body (the body and its one header). */
export function jsonBody(value: unknown): ApiRequestOptions {
  return { headers: { "Content-Type": "application/json" }, body: JSON.stringify(value) };
}

/**
 * A POST that fails with a typed error instead of an HttpFailure. It logs
 * like apiRequest; the failed reply's body is read as JSON (anything else
 * counts as an empty object) and handed to the factory.
 */
export async function typedErrorRequest<T>(url: string, body: unknown, makeError: TypedErrorFactory): Promise<T> {
  const method = "POST";
  const log = new RequestLog(method, url);
  const init: RequestInit = { method, credentials: "omit" };
  if (body !== undefined) {
    init.headers = { "Content-Type": "application/json" };
    init.body = JSON.stringify(body);
  }
  // These run a model before answering. No reply in time counts as no reply.
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), LONG_REQUEST_TIMEOUT_MS);
  try {
    let reply: Response;
    try {
      reply = await fetch(url, { ...init, signal: controller.signal });
    } catch {
      log.error("network", "request_failed");
      throw makeError(null, {});
    }
    if (!isSuccess(reply.status)) {
      let parsed: unknown = {};
      try {
        const result = parseJson(await reply.text());
        if (result.ok) parsed = result.value;
      } catch {
        // unreadable body: an empty object
      }
      log.error(reply.status, "HttpError");
      throw makeError(reply.status, parsed);
    }
    log.response(reply.status);
    try {
      return (await reply.json()) as T;
    } catch (err) {
      if (controller.signal.aborted) throw makeError(null, {});
      throw err;
    }
  } finally {
    clearTimeout(timer);
  }
}
