// What the stand-in's own tests share: a stand-in on a free port with a
// scratch data folder and test control, requests as the windows make them,
// windows' event sockets, and waiting on a condition with a deadline.
// Test code only (not built into dist).
import { afterEach, beforeEach } from "vitest";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import WebSocket from "ws";
import { Standin, type StandinOptions } from "./server.js";

export interface Reply {
  status: number;
  headers: Headers;
  bytes: Buffer;
  /** The body as JSON, or undefined when it is not JSON. */
  json: any;
}

/**
 * Polls `get` until `ok` holds for its value and returns that value; throws
 * after `ms`. With the default `ok`, waits for a truthy value.
 */
export async function until<T>(get: () => T | Promise<T>, ok: (v: T) => unknown = Boolean, ms = 5000): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const v = await get();
    if (ok(v)) return v;
    if (Date.now() > end) throw new Error(`condition not met in time: ${JSON.stringify(v) ?? String(v)}`);
    await new Promise((r) => setTimeout(r, 5));
  }
}

/** A request to the stand-in at `port`, JSON in (when a body is given) and out. */
export async function request(port: number, method: string, path: string, body?: unknown, headers: Record<string, string> = {}): Promise<Reply> {
  const r = await fetch(`http://127.0.0.1:${port}${path}`, {
    method,
    headers: { ...(body === undefined ? {} : { "Content-Type": "application/json" }), ...headers },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const bytes = Buffer.from(await r.arrayBuffer());
  let json: any;
  try {
    json = JSON.parse(bytes.toString("utf8"));
  } catch {
    json = undefined;
  }
  return { status: r.status, headers: r.headers, bytes, json };
}

/** A window's event socket: every message it got, in order. */
export interface TestWindow {
  ws: WebSocket;
  frames: any[];
  send(m: unknown): void;
  close(): void;
  /** The latest message of a type so far. */
  last(type: string): any;
  /** Waits for the first message of a type (that satisfies `where`). */
  first(type: string, where?: (m: any) => boolean, ms?: number): Promise<any>;
  /** Waits for the next message of a type after those `next` returned before. */
  next(type: string, ms?: number): Promise<any>;
  /** Waits until the messages so far satisfy `pred`. */
  until(pred: (frames: any[]) => boolean, ms?: number): Promise<void>;
}

/** Opens a window's event socket on the stand-in at `port`; `waitMs` is the default deadline of its waits. */
export async function openWindow(port: number, waitMs = 5000): Promise<TestWindow> {
  const ws = new WebSocket(`ws://127.0.0.1:${port}/ws`);
  const frames: any[] = [];
  ws.on("message", (d) => frames.push(JSON.parse(d.toString())));
  await new Promise((r) => ws.on("open", r));
  let read = 0;
  const types = () => frames.map((m) => m.type).join(", ");
  return {
    ws,
    frames,
    send: (m) => ws.send(JSON.stringify(m)),
    close: () => ws.close(),
    last: (type) => [...frames].reverse().find((m) => m.type === type),
    async first(type, where = () => true, ms = waitMs) {
      const seen = () => frames.find((m) => m.type === type && where(m));
      return until(seen, Boolean, ms).catch(() => {
        throw new Error(`no ${type} message within ${ms} ms; got ${types()}`);
      });
    },
    async next(type, ms = waitMs) {
      const at = () => frames.findIndex((m, k) => k >= read && m.type === type);
      const i = await until(at, (k) => k >= 0, ms).catch(() => {
        throw new Error(`no ${type} message within ${ms} ms; got ${types()}`);
      });
      read = i + 1;
      return frames[i];
    },
    async until(pred, ms = waitMs) {
      await until(() => pred(frames), Boolean, ms).catch(() => {
        throw new Error(`not seen in time; got ${types()}`);
      });
    },
  };
}

/** Starts a stand-in on a free port, test control on, its data in a new scratch folder. */
export async function startStandin(prefix: string, options: Partial<StandinOptions> = {}): Promise<Standin> {
  const standin = new Standin({ port: 0, dataDir: mkdtempSync(join(tmpdir(), prefix)), testControl: true, log: () => {}, ...options });
  await standin.listen();
  return standin;
}

export interface StandinFixture {
  /** The running stand-in of the current test. */
  readonly standin: Standin;
  readonly port: number;
  readonly dataDir: string;
  call(method: string, path: string, body?: unknown, headers?: Record<string, string>): Promise<Reply>;
  /** Opens a window's socket; it is dropped when the test ends. */
  connect(waitMs?: number): Promise<TestWindow>;
}

/**
 * A fresh stand-in for every test of the file (started before each test,
 * closed with the sockets the test opened after it).
 */
export function useStandin(prefix: string, options: Partial<StandinOptions> = {}): StandinFixture {
  let current: Standin | undefined;
  const opened: TestWindow[] = [];
  const standin = () => {
    if (!current) throw new Error("the stand-in runs only during a test");
    return current;
  };
  beforeEach(async () => {
    current = await startStandin(prefix, options);
  });
  afterEach(async () => {
    for (const w of opened.splice(0)) w.ws.terminate();
    await current?.close();
    current = undefined;
  });
  return {
    get standin() {
      return standin();
    },
    get port() {
      return standin().port;
    },
    get dataDir() {
      return standin().options.dataDir;
    },
    call: (method, path, body, headers) => request(standin().port, method, path, body, headers),
    async connect(waitMs) {
      const w = await openWindow(standin().port, waitMs);
      opened.push(w);
      return w;
    },
  };
}
