// The stand-in engine: an HTTP server on 127.0.0.1 and ::1 with the event
// socket at /ws, the engine's endpoints (one module per area, see areas/),
// and, only when enabled, the test-control API under /__standin/.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import type { Duplex } from "node:stream";
import { EngineState, maskSecretsInBody } from "./state.js";
import { SocketHub } from "./socket.js";
import {
  HttpError,
  Router,
  errorBody,
  makeContext,
  readBody,
  sendJson,
  type HandlerResult,
} from "./http.js";
import { checkRequest, corsHeaders, preflightHeaders } from "./security.js";
import { ensurePrivateDir } from "./files.js";
import { registerAreas } from "./areas/index.js";
import { registerTestControl } from "./test-control.js";

export interface StandinOptions {
  port: number; // 0 picks a free port (tests)
  dataDir: string;
  testControl: boolean;
  /** Called when the engine decides to end its process (shutdown request). */
  exit?: (code: number) => void;
  /** Writes a diagnostic line (stdout in the real process). */
  log?: (line: string) => void;
}

export interface RecordedRequest {
  at: number;
  method: string;
  path: string;
  query: string;
  headers: Record<string, string>;
  body: string;
}

export interface ScriptedReply {
  status?: number;
  body?: unknown;
  rawBody?: string;
  delayMs: number;
  /** How many more requests it answers; null = every one from now on. */
  remaining: number | null;
}

const MAX_REQUESTS_KEPT = 2000;
const RECORDED_HEADERS = ["origin", "content-type", "x-talvenquirrel-client", "x-talvenquirrel-session-token", "host"];

export class Standin {
  readonly state: EngineState;
  readonly sockets = new SocketHub();
  readonly router = new Router();
  readonly requests: RecordedRequest[] = [];
  readonly scripts = new Map<string, ScriptedReply[]>();
  /** Process behaviour switches (test control). */
  readonly behaviour = { ignoreShutdown: false };
  private servers: Server[] = [];
  private boundPort = 0;
  private offlineTimer: ReturnType<typeof setTimeout> | undefined;
  /** Away until test control says otherwise: the windows get nothing, test control still answers. */
  private heldAway = false;
  private readonly closers: Array<() => void> = [];
  private readonly restarters: Array<() => void> = [];

  constructor(readonly options: StandinOptions) {
    ensurePrivateDir(options.dataDir);
    this.state = new EngineState(options.dataDir);
    registerAreas(this);
    if (options.testControl) registerTestControl(this);
  }

  get port(): number {
    return this.boundPort;
  }

  log(line: string): void {
    (this.options.log ?? ((l) => process.stdout.write(l + "\n")))(line);
  }

  exit(code: number): void {
    (this.options.exit ?? ((c) => process.exit(c)))(code);
  }

  /** Registers something to run at close (timers of the areas). */
  onClose(fn: () => void): void {
    this.closers.push(fn);
  }

  /** Registers something to forget when the engine goes offline as a restart (what a new process would not know). */
  onRestart(fn: () => void): void {
    this.restarters.push(fn);
  }

  async listen(): Promise<void> {
    await this.bind(this.options.port);
  }

  private async bind(port: number): Promise<void> {
    const first = await this.listenOn("127.0.0.1", port);
    this.boundPort = (first.address() as AddressInfo).port;
    this.servers.push(first);
    try {
      this.servers.push(await this.listenOn("::1", this.boundPort));
    } catch {
      // no IPv6 loopback on this machine: 127.0.0.1 is enough
    }
  }

  private listenOn(host: string, port: number): Promise<Server> {
    return new Promise((resolve, reject) => {
      const server = createServer((req, res) => void this.handle(req, res));
      server.on("upgrade", (req, socket, head) => this.handleUpgrade(req, socket, head));
      server.once("error", reject);
      server.listen({ host, port, ipv6Only: host === "::1" }, () => {
        server.off("error", reject);
        resolve(server);
      });
    });
  }

  async close(): Promise<void> {
    clearTimeout(this.offlineTimer);
    for (const fn of this.closers) fn();
    this.sockets.close();
    await this.closeServers();
  }

  private async closeServers(): Promise<void> {
    const servers = this.servers;
    this.servers = [];
    await Promise.all(
      servers.map(
        (s) =>
          new Promise<void>((resolve) => {
            s.close(() => resolve());
            s.closeAllConnections();
          }),
      ),
    );
  }

  /**
   * Behaves like a stopped engine for `ms`: drops every socket and HTTP
   * connection and closes the port, so that connections are refused; then
   * serves again on the same port with its state kept.
   */
  /** With `restart`, the engine comes back as a new process would (recording ids from 1 again). */
  async goOffline(ms: number, options: { restart?: boolean } = {}): Promise<void> {
    clearTimeout(this.offlineTimer);
    this.sockets.dropAll();
    if (options.restart === true) for (const fn of this.restarters) fn();
    await this.closeServers();
    this.log(`[standin] offline for ${ms} ms`);
    this.offlineTimer = setTimeout(() => {
      this.bind(this.boundPort).then(
        () => this.log("[standin] back online"),
        (err) => this.log(`[standin] could not listen again: ${(err as Error).message}`),
      );
    }, ms);
  }

  /**
   * Behaves like a stopped engine for the windows until `comeBack()`: every
   * socket is dropped, and every later request or socket of theirs loses its
   * connection unanswered (as with a refused connection, the page's fetch and
   * socket fail). Test control still answers on the same port, so a test
   * decides when the engine is back instead of guessing how long it needs.
   */
  holdAway(options: { restart?: boolean } = {}): void {
    clearTimeout(this.offlineTimer);
    this.heldAway = true;
    this.sockets.dropAll();
    if (options.restart === true) for (const fn of this.restarters) fn();
    this.log("[standin] away until told");
  }

  comeBack(): boolean {
    const was = this.heldAway;
    this.heldAway = false;
    if (was) this.log("[standin] back online");
    return was;
  }

  private dropWhileAway(req: IncomingMessage): boolean {
    if (!this.heldAway || (req.url ?? "").startsWith("/__standin/")) return false;
    req.socket.destroy();
    return true;
  }

  private handleUpgrade(req: IncomingMessage, socket: Duplex, head: Buffer): void {
    if (this.heldAway) {
      socket.destroy();
      return;
    }
    const verdict = checkRequest(req.headers, this.boundPort);
    const path = (req.url ?? "/").split("?")[0];
    if (!verdict.ok) {
      socket.end(`HTTP/1.1 403 Forbidden\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
      return;
    }
    if (path !== "/ws") {
      socket.end(`HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
      return;
    }
    this.sockets.upgrade(req, socket, head, verdict.origin);
  }

  private async handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    if (this.dropWhileAway(req)) return;
    const verdict = checkRequest(req.headers, this.boundPort);
    if (!verdict.ok) {
      sendJson(res, 403, errorBody("forbidden", `request refused: ${verdict.reason}`));
      req.resume();
      return;
    }
    const cors = corsHeaders(verdict.origin);
    const method = (req.method ?? "GET").toUpperCase();
    let url: URL;
    try {
      url = new URL(req.url ?? "/", "http://localhost");
    } catch {
      sendJson(res, 400, errorBody("bad_request", "malformed request target"), cors);
      return;
    }

    if (method === "OPTIONS") {
      res.writeHead(204, preflightHeaders(verdict.origin));
      res.end();
      req.resume();
      return;
    }

    let body: Buffer;
    try {
      body = await readBody(req);
    } catch (err) {
      const e = err instanceof HttpError ? err : new HttpError(400, "bad_request", "could not read the request body");
      sendJson(res, e.status, errorBody(e.code, e.message), cors);
      return;
    }

    const isControl = url.pathname.startsWith("/__standin/");
    if (!isControl) this.record(req, method, url, body);

    try {
      const scripted = isControl ? undefined : this.takeScript(method, url.pathname);
      if (scripted && scripted.delayMs > 0) await sleep(scripted.delayMs);
      if (scripted && (scripted.status !== undefined || scripted.body !== undefined || scripted.rawBody !== undefined)) {
        const status = scripted.status ?? 200;
        if (scripted.rawBody !== undefined) {
          res.writeHead(status, { ...cors, "Content-Type": "text/plain; charset=utf-8" });
          res.end(scripted.rawBody);
        } else {
          // (a scripted body of JSON null is sent as null: views must cope with odd replies)
          sendJson(res, status, scripted.body === undefined ? {} : scripted.body, cors);
        }
        return;
      }

      const found = this.router.match(method, url.pathname);
      if (!found.handler) {
        if (found.methods.length > 0) {
          sendJson(res, 405, errorBody("method_not_allowed", `${method} is not allowed here`), {
            ...cors,
            Allow: found.methods.join(", "),
          });
        } else {
          sendJson(res, 404, errorBody("not_found", `no endpoint ${url.pathname}`), cors);
        }
        return;
      }
      const result: HandlerResult = await found.handler(makeContext(req, url, found.params, body));
      const headers = { ...cors, ...(result.headers ?? {}) };
      if ("bytes" in result) {
        res.writeHead(result.status ?? 200, {
          ...headers,
          "Content-Type": result.contentType,
          "Content-Length": result.bytes.length,
        });
        res.end(result.bytes);
      } else {
        sendJson(res, result.status ?? 200, result.json, headers);
      }
    } catch (err) {
      if (err instanceof HttpError) {
        sendJson(res, err.status, errorBody(err.code, err.message, err.extra), cors);
      } else {
        this.log(`[standin] handler failed path=${url.pathname} error=${(err as Error)?.name ?? "unknown"}`);
        if (!res.headersSent) sendJson(res, 500, errorBody("internal", "the stand-in failed to answer"), cors);
      }
    }
  }

  private record(req: IncomingMessage, method: string, url: URL, body: Buffer): void {
    const headers: Record<string, string> = {};
    for (const h of RECORDED_HEADERS) {
      const v = req.headers[h];
      if (typeof v === "string") headers[h] = v;
    }
    this.requests.push({
      at: Date.now(),
      method,
      path: url.pathname,
      query: url.search,
      headers,
      // secrets are recorded as their fingerprints, like everything else the stand-in keeps
      body: maskSecretsInBody(body.toString("utf8")),
    });
    if (this.requests.length > MAX_REQUESTS_KEPT) this.requests.shift();
  }

  private takeScript(method: string, path: string): ScriptedReply | undefined {
    const key = `${method} ${path}`;
    const list = this.scripts.get(key);
    if (!list || list.length === 0) return undefined;
    const head = list[0]!;
    if (head.remaining !== null) {
      head.remaining -= 1;
      if (head.remaining <= 0) list.shift();
      if (list.length === 0) this.scripts.delete(key);
    }
    return head;
  }
}

export function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
