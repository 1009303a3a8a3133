// One window's log capture: the console and uncaught errors become redacted
// lines in a bounded buffer, the whole buffer goes to the engine every ten
// seconds and when the page unloads, and Lockdown changes are kept in step
// across windows. Everything runs on the page's one event loop.
//
// The unload upload must outlive its page, so it goes as a keep-alive
// request, which browsers cap at 64 KiB: it carries the newest lines that
// fit (the whole buffer when it fits). Lines the engine has not acknowledged
// and that do not fit are kept in local storage for this window's next page,
// which ships them with its own lines.
//
// The page has one instance (index.ts); tests build their own with fakes.

import { API_BASE_URL } from "../api/address";
import { withTimeout } from "../api/timeout";
import { LOCKDOWN_CHANGED_EVENT, LOCKDOWN_CHANNEL_NAME } from "../bus";
import { errorTypeName } from "../errors";
import { LOG_BUFFER_MAX_LINES, LogBuffer, utf8Length } from "./buffer";
import { LOG_LINE_MAX_BYTES, redactLogText } from "./redact";
import { logSourceForWindow } from "./sources";

export const LOG_SHIPPING_PERIOD_MS = 10_000;
/** Browsers refuse keep-alive bodies above 64 KiB (summed over a page's keep-alive requests). */
export const KEEPALIVE_MAX_BODY = 64 * 1024;
/** An upload (or the Lockdown read) that has no reply by then has failed; the next upload tries again. */
export const LOG_REQUEST_TIMEOUT_MS = 60_000;
/** Local-storage key (followed by the page's path) of lines kept for the window's next page. */
export const LOG_CARRY_KEY_PREFIX = "tq-log-carry:";

export type LogLevel = "INFO" | "WARN" | "ERROR";

/** The framework's event interface, loaded when first needed. */
export interface FrameworkEvents {
  listen(event: string, handler: (event: { payload: unknown }) => void): Promise<unknown>;
  emit(event: string, payload?: unknown): Promise<void>;
}

type ConsoleMethods = Pick<Console, "log" | "warn" | "error">;

/** What capture needs of the page; defaults are the real ones. */
export interface LogCaptureEnv {
  console: ConsoleMethods;
  window: Window;
  fetch: typeof fetch;
  now: () => Date;
  setInterval: (fn: () => void, ms: number) => unknown;
  /** Absent when the platform offers no broadcast channels. */
  BroadcastChannel?: typeof BroadcastChannel;
  loadEvents: () => Promise<FrameworkEvents>;
  /** Where lines wait for the window's next page; absent when there is no storage. */
  storage?: Pick<Storage, "getItem" | "setItem" | "removeItem">;
}

function pageStorage(): LogCaptureEnv["storage"] {
  try {
    return globalThis.localStorage ?? undefined;
  } catch {
    return undefined;
  }
}

function defaultEnv(): LogCaptureEnv {
  return {
    console: globalThis.console,
    window: globalThis.window,
    fetch: (input, init) => globalThis.fetch(input, init),
    now: () => new Date(),
    setInterval: (fn, ms) => globalThis.setInterval(fn, ms),
    BroadcastChannel: typeof globalThis.BroadcastChannel === "function" ? globalThis.BroadcastChannel : undefined,
    loadEvents: () => import("@appshell/event"),
    storage: pageStorage(),
  };
}

const UPLOAD_FRAME = (source: string) => utf8Length(JSON.stringify({ source, frontend_logs: [] }));

/** The newest lines whose upload body stays within `limit` bytes. */
export function newestLinesWithin(source: string, lines: readonly string[], limit: number): string[] {
  let size = UPLOAD_FRAME(source);
  let n = 0;
  for (let i = lines.length - 1; i >= 0; i--) {
    const add = utf8Length(JSON.stringify(lines[i])) + (n > 0 ? 1 : 0);
    if (size + add > limit) break;
    size += add;
    n += 1;
  }
  return lines.slice(lines.length - n);
}

/** Kept lines as this module wrote them: printable ASCII, each within the line limit. */
function keptLines(text: string | null): string[] {
  if (text === null) return [];
  try {
    const value: unknown = JSON.parse(text);
    if (!Array.isArray(value)) return [];
    return value
      .filter((line): line is string => typeof line === "string" && /^[\x20-\x7e]+$/.test(line))
      .map((line) => line.slice(0, LOG_LINE_MAX_BYTES))
      .slice(-LOG_BUFFER_MAX_LINES);
  } catch {
    return [];
  }
}

function isErrorObject(value: unknown): boolean {
  return value instanceof Error || (typeof DOMException !== "undefined" && value instanceof DOMException);
}

/** One console argument as log text, or null when it is dropped. */
export function sanitizeLogArg(value: unknown): string | null {
  let text: string;
  if (typeof value === "string") text = redactLogText(value);
  else if (typeof value === "number" || typeof value === "boolean") text = String(value);
  else if (isErrorObject(value)) text = `error_type=${errorTypeName(value)}`;
  else return null;
  return text === "" ? null : text;
}

/** "[<ISO time>] [<LEVEL>] <text>", cut to LOG_LINE_MAX_BYTES. */
export function formatLogLine(time: Date, level: LogLevel, text: string): string {
  return `[${time.toISOString()}] [${level}] ${text}`.slice(0, LOG_LINE_MAX_BYTES);
}

/** A Lockdown notice is an object with a boolean `enabled`. */
export function isLockdownNotice(value: unknown): value is { enabled: boolean } {
  return typeof value === "object" && value !== null && typeof (value as { enabled?: unknown }).enabled === "boolean";
}

export class LogCapture {
  private readonly env: LogCaptureEnv;
  private readonly buffer = new LogBuffer();
  private paused = false;
  private consoleInstalled = false;
  private shippingStarted = false;
  private lockdownSyncStarted = false;
  private channel: BroadcastChannel | undefined;
  /** The number of the newest line an upload delivered (the engine answered 2xx). */
  private delivered = 0;

  constructor(env: Partial<LogCaptureEnv> = {}) {
    this.env = { ...defaultEnv(), ...env };
  }

  /** Console capture, shipping, Lockdown synchronisation; each once. */
  start(): void {
    this.installConsoleCapture();
    this.startShipping();
    this.startLockdownSync();
    this.paused = false;
  }

  resume(): void {
    this.paused = false;
  }

  get isPaused(): boolean {
    return this.paused;
  }

  /** A copy of the buffer, oldest line first. */
  lines(): string[] {
    return this.buffer.snapshot();
  }

  record(level: LogLevel, args: readonly unknown[]): void {
    if (this.paused) return;
    const texts: string[] = [];
    for (const arg of args) {
      const text = sanitizeLogArg(arg);
      if (text !== null) texts.push(text);
    }
    if (texts.length === 0) return;
    this.buffer.append(formatLogLine(this.env.now(), level, texts.join(" ")));
  }

  installConsoleCapture(): void {
    if (this.consoleInstalled) return;
    this.consoleInstalled = true;
    const target = this.env.console;
    const wrap = (method: "log" | "warn" | "error", level: LogLevel) => {
      const original = target[method].bind(target);
      target[method] = (...args: unknown[]) => {
        this.record(level, args);
        original(...args);
      };
    };
    wrap("log", "INFO");
    wrap("warn", "WARN");
    wrap("error", "ERROR");

    const win = this.env.window;
    // Returning nothing leaves the platform's own report of the error alone.
    win.onerror = (_message, _source, _line, _column, error) => {
      this.record("ERROR", [`[App] unhandled error error_type=${errorTypeName(error)}`]);
    };
    win.onunhandledrejection = (event: PromiseRejectionEvent) => {
      this.record("ERROR", [`[App] unhandled rejection error_type=${errorTypeName(event.reason)}`]);
    };
  }

  startShipping(): void {
    if (this.shippingStarted) return;
    this.shippingStarted = true;
    // Lines the window's previous page could not send go out with this page's.
    for (const line of this.takeKeptLines()) this.buffer.append(line);
    this.env.setInterval(() => void this.ship(), LOG_SHIPPING_PERIOD_MS);
    this.env.window.addEventListener("pagehide", () => void this.ship({ unloading: true }));
    // A page that comes back from the browser's page cache ships its lines itself.
    this.env.window.addEventListener("pageshow", (event: Event) => {
      if ((event as PageTransitionEvent).persisted) this.takeKeptLines();
    });
  }

  private get carryKey(): string {
    return LOG_CARRY_KEY_PREFIX + this.env.window.location.pathname;
  }

  private takeKeptLines(): string[] {
    const storage = this.env.storage;
    if (!storage) return [];
    try {
      const lines = keptLines(storage.getItem(this.carryKey));
      storage.removeItem(this.carryKey);
      return lines;
    } catch {
      return [];
    }
  }

  private keepLines(lines: readonly string[]): void {
    const storage = this.env.storage;
    if (!storage || lines.length === 0) return;
    try {
      const kept = [...keptLines(storage.getItem(this.carryKey)), ...lines].slice(-LOG_BUFFER_MAX_LINES);
      storage.setItem(this.carryKey, JSON.stringify(kept));
    } catch {
      // storage full or refused: these lines are lost with the page
    }
  }

  /**
   * Uploads the buffer; the reply and any failure are ignored, and the
   * buffer stays as it is (the next upload carries the same lines again).
   * The unload upload is a keep-alive request with the newest lines that fit
   * its limit; undelivered lines that do not fit wait for the next page.
   */
  async ship(options: { unloading?: boolean } = {}): Promise<void> {
    if (this.paused || this.buffer.length === 0) return;
    const source = logSourceForWindow(this.env.window.location.pathname);
    const lines = this.buffer.snapshot();
    const newest = this.buffer.appended;
    let sent = lines;
    if (options.unloading === true) {
      sent = newestLinesWithin(source, lines, KEEPALIVE_MAX_BODY);
      const oldest = newest - lines.length + 1;
      const firstUndelivered = Math.max(this.delivered + 1, oldest) - oldest;
      this.keepLines(lines.slice(firstUndelivered, lines.length - sent.length));
    }
    try {
      const reply = await withTimeout(LOG_REQUEST_TIMEOUT_MS, (signal) =>
        this.env.fetch(`${API_BASE_URL}/api/logs/frontend`, {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: JSON.stringify({ source, frontend_logs: sent }),
          credentials: "omit",
          keepalive: options.unloading === true,
          signal,
        }),
      );
      if (reply?.ok === true) this.delivered = Math.max(this.delivered, newest);
    } catch {
      // engine unreachable or not answering: the next upload carries the same lines
    }
  }

  startLockdownSync(): void {
    if (this.lockdownSyncStarted) return;
    this.lockdownSyncStarted = true;
    const Channel = this.env.BroadcastChannel;
    if (Channel) {
      try {
        this.channel = new Channel(LOCKDOWN_CHANNEL_NAME);
        this.channel.onmessage = (event: MessageEvent) => this.handleLockdownNotice(event.data);
      } catch {
        this.channel = undefined;
      }
    }
    this.env
      .loadEvents()
      .then((events) => events.listen(LOCKDOWN_CHANGED_EVENT, (event) => this.handleLockdownNotice(event.payload)))
      .catch(() => {});
  }

  handleLockdownNotice(value: unknown): void {
    // Lockdown Mode changes neither what is captured nor what is uploaded:
    // a valid notice, whichever way, only makes sure capture runs.
    if (isLockdownNotice(value)) this.paused = false;
  }

  broadcastLockdown(enabled: boolean): void {
    this.paused = false;
    try {
      this.channel?.postMessage({ enabled });
    } catch {
      // a closed channel: the framework event still reaches every window
    }
    this.env
      .loadEvents()
      .then((events) => events.emit(LOCKDOWN_CHANGED_EVENT, { enabled }))
      .catch(() => {});
  }

  /** The engine's Lockdown state: its `enabled`, or undefined when unknown. Never logs. */
  async fetchLockdownEnabled(): Promise<boolean | undefined> {
    try {
      return await withTimeout(LOG_REQUEST_TIMEOUT_MS, async (signal) => {
        const reply = await this.env.fetch(`${API_BASE_URL}/api/lockdown/status`, { credentials: "omit", signal });
        if (reply.status < 200 || reply.status > 299) return undefined;
        const body: unknown = await reply.json();
        return isLockdownNotice(body) ? body.enabled : undefined;
      });
    } catch {
      return undefined;
    }
  }

  async refreshLockdown(): Promise<void> {
    const enabled = await this.fetchLockdownEnabled();
    if (enabled !== undefined) this.broadcastLockdown(enabled);
  }
}
