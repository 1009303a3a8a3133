import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LogBuffer } from "./buffer";
import { KEEPALIVE_MAX_BODY, LogCapture, type FrameworkEvents } from "./capture";
import { logSourceForWindow } from "./sources";

const NOW = new Date("2026-03-01T08:15:30.250Z");

class FakeChannel {
  static instances: FakeChannel[] = [];
  posted: unknown[] = [];
  onmessage: ((e: MessageEvent) => void) | null = null;
  constructor(readonly name: string) {
    FakeChannel.instances.push(this);
  }
  postMessage(value: unknown) {
    this.posted.push(value);
  }
}

interface Harness {
  capture: LogCapture;
  console: { log: ReturnType<typeof vi.fn>; warn: ReturnType<typeof vi.fn>; error: ReturnType<typeof vi.fn> };
  win: { onerror: any; onunhandledrejection: any; location: { pathname: string }; listeners: Record<string, () => void>; addEventListener: (n: string, f: () => void) => void };
  fetch: ReturnType<typeof vi.fn>;
  emitted: Array<[string, unknown]>;
  listeners: Map<string, (e: { payload: unknown }) => void>;
}

/** Local storage as the pages of one origin share it. */
class MemoryStorage {
  items = new Map<string, string>();
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.items.set(key, value);
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
}

function harness(path = "/", fetchImpl?: (...a: any[]) => Promise<Response>, storage = new MemoryStorage()): Harness {
  const originals = { log: vi.fn(), warn: vi.fn(), error: vi.fn() };
  const con = { ...originals };
  const listeners: Record<string, () => void> = {};
  const win = {
    onerror: null,
    onunhandledrejection: null,
    location: { pathname: path },
    listeners,
    addEventListener: (name: string, fn: () => void) => {
      listeners[name] = fn;
    },
  };
  const emitted: Array<[string, unknown]> = [];
  const eventListeners = new Map<string, (e: { payload: unknown }) => void>();
  const events: FrameworkEvents = {
    listen: async (name, handler) => {
      eventListeners.set(name, handler);
      return () => {};
    },
    emit: async (name, payload) => {
      emitted.push([name, payload]);
    },
  };
  const fetch = vi.fn(fetchImpl ?? (async () => new Response("{}", { status: 200 })));
  const capture = new LogCapture({
    console: con as unknown as Console,
    window: win as unknown as Window,
    fetch: fetch as unknown as typeof globalThis.fetch,
    now: () => NOW,
    setInterval: (fn, ms) => setInterval(fn, ms),
    BroadcastChannel: FakeChannel as unknown as typeof BroadcastChannel,
    loadEvents: async () => events,
    storage,
  });
  return { capture, console: originals, win, fetch, emitted, listeners: eventListeners };
}

function uploads(h: Harness): Array<{ url: string; body: any; init: RequestInit }> {
  return h.fetch.mock.calls
    .filter(([url]) => String(url).endsWith("/api/logs/frontend"))
    .map(([url, init]) => ({ url: String(url), body: JSON.parse(String(init.body)), init }));
}

beforeEach(() => {
  FakeChannel.instances = [];
});
afterEach(() => {
  vi.useRealTimers();
});

describe("recording console calls", () => {
  class TranscriptBakeoffApiError extends Error {
    override name = "TranscriptBakeoffApiError";
  }

  it.each([
    ["an object alone records nothing", [{ a: 1 }], null],
    ["null, undefined, a function and an empty string record nothing", [null, undefined, () => 1, ""], null],
    ["a string, a number and a boolean are joined by blanks", ["saved", 3, true], "saved 3 true"],
    ["objects between texts are dropped", ["a", { b: 1 }, [2], "c"], "a c"],
    ["a known error by its name only", ["failed", new TypeError("secret text")], "failed error_type=TypeError"],
    ["an error of another class", [new TranscriptBakeoffApiError("x")], "error_type=UnknownError"],
    ["strings are redacted", ["[API] request method=GET path=/api/config"], "[API] request method=GET path=<redacted>"],
  ])("%s", (_what, args, text) => {
    const h = harness();
    h.capture.record("INFO", args as unknown[]);
    expect(h.capture.lines()).toEqual(text === null ? [] : [`[2026-03-01T08:15:30.250Z] [INFO] ${text}`]);
  });

  it("captures log, warn and error at their levels and still calls the console with the raw text", () => {
    const h = harness();
    h.capture.start();
    const con = (h.capture as any).env.console as Console;
    con.log("to bob@example.com");
    con.warn("slow", 12);
    con.error("broke", new RangeError("r"));
    expect(h.capture.lines()).toEqual([
      "[2026-03-01T08:15:30.250Z] [INFO] to <redacted-email>",
      "[2026-03-01T08:15:30.250Z] [WARN] slow 12",
      "[2026-03-01T08:15:30.250Z] [ERROR] broke error_type=RangeError",
    ]);
    expect(h.console.log).toHaveBeenCalledWith("to bob@example.com");
    expect(h.console.error).toHaveBeenCalledTimes(1);
  });

  it("installs once however often it is started", () => {
    const h = harness();
    h.capture.start();
    h.capture.start();
    ((h.capture as any).env.console as Console).log("once");
    expect(h.capture.lines()).toHaveLength(1);
    expect(h.console.log).toHaveBeenCalledTimes(1);
    expect(FakeChannel.instances).toHaveLength(1);
  });

  it("records uncaught errors and unhandled rejections by error type", () => {
    const h = harness();
    h.capture.start();
    expect(h.win.onerror("msg", "src", 1, 2, new SyntaxError("x"))).toBeUndefined();
    h.win.onerror("Script error.");
    h.win.onunhandledrejection({ reason: new TypeError("Failed to fetch dynamically imported module") });
    h.win.onunhandledrejection({ reason: "plain text" });
    expect(h.capture.lines().map((l) => l.slice(27))).toEqual([
      "[ERROR] [App] unhandled error error_type=SyntaxError",
      "[ERROR] [App] unhandled error error_type=UnknownError",
      "[ERROR] [App] unhandled rejection error_type=TypeError",
      "[ERROR] [App] unhandled rejection error_type=UnknownError",
    ]);
  });

  it("cuts a whole line to 2,048 bytes", () => {
    const h = harness();
    h.capture.record("INFO", ["a".repeat(2040), "b".repeat(2040)]);
    const [line] = h.capture.lines();
    expect(line).toHaveLength(2048);
    expect(line!.startsWith("[2026-03-01T08:15:30.250Z] [INFO] aaa")).toBe(true);
  });
});

describe("buffer bounds", () => {
  const line = (n: number, size: number) => String(n).padEnd(size, ".");

  it("keeps 64 lines of 2,048 bytes and drops the oldest for the 65th", () => {
    const b = new LogBuffer();
    for (let i = 0; i < 64; i++) b.append(line(i, 2048));
    expect(b.length).toBe(64);
    expect(b.bytes).toBe(131072);
    b.append("x");
    expect(b.length).toBe(64);
    expect(b.snapshot()[0]).toBe(line(1, 2048));
    expect(b.bytes).toBe(131072 - 2048 + 1);
  });

  it("drops the oldest line for the 501st line of any size", () => {
    const b = new LogBuffer();
    for (let i = 0; i < 501; i++) b.append(String(i));
    expect(b.length).toBe(500);
    expect(b.snapshot()[0]).toBe("1");
    expect(b.snapshot()[499]).toBe("500");
  });

  it("drops as many old lines as a large line needs", () => {
    const b = new LogBuffer(500, 100);
    for (let i = 0; i < 10; i++) b.append(line(i, 10));
    b.append(line(99, 35));
    expect(b.snapshot()).toEqual([line(4, 10), line(5, 10), line(6, 10), line(7, 10), line(8, 10), line(9, 10), line(99, 35)]);
    expect(b.bytes).toBe(95);
  });
});

describe("shipping", () => {
  it("uploads the whole buffer every 10 seconds from the start, never clearing it", async () => {
    vi.useFakeTimers();
    const h = harness("/hud");
    h.capture.start();
    h.capture.record("INFO", ["one"]);
    await vi.advanceTimersByTimeAsync(9_999);
    expect(uploads(h)).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(uploads(h)).toHaveLength(1);
    h.capture.record("INFO", ["two"]);
    await vi.advanceTimersByTimeAsync(10_000);
    const sent = uploads(h);
    expect(sent).toHaveLength(2);
    expect(sent[0]!.url).toBe("http://localhost:38420/api/logs/frontend");
    expect(sent[0]!.init).toMatchObject({ method: "POST", headers: { "Content-Type": "application/json" } });
    expect(sent[0]!.body).toEqual({ source: "hud", frontend_logs: ["[2026-03-01T08:15:30.250Z] [INFO] one"] });
    expect(sent[1]!.body.frontend_logs).toHaveLength(2);
  });

  it("sends nothing while the buffer is empty", async () => {
    vi.useFakeTimers();
    const h = harness();
    h.capture.start();
    await vi.advanceTimersByTimeAsync(30_000);
    h.win.listeners.pagehide!();
    await h.capture.ship();
    expect(h.fetch).not.toHaveBeenCalled();
  });

  it("keeps the lines and logs nothing when an upload fails", async () => {
    vi.useFakeTimers();
    const h = harness("/", async () => {
      throw new TypeError("Failed to fetch");
    });
    h.capture.start();
    h.capture.record("WARN", ["kept"]);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(h.fetch).toHaveBeenCalledTimes(2);
    expect(h.capture.lines()).toHaveLength(1);
    expect(h.console.error).not.toHaveBeenCalled();
  });

  it("uploads when the page unloads, without waiting", async () => {
    const h = harness("/popup/eula");
    h.capture.start();
    h.capture.record("INFO", ["bye"]);
    h.win.listeners.pagehide!();
    const [sent] = uploads(h);
    expect(sent!.body.source).toBe("popup-eula");
    expect(sent!.init.keepalive).toBe(true);
  });

  it("sends the newest lines that fit a keep-alive request at unload; undelivered older ones go out from the next page", async () => {
    vi.useFakeTimers();
    const storage = new MemoryStorage();
    const h = harness("/", undefined, storage);
    h.capture.start();
    const filler = "x".repeat(250);
    for (let i = 0; i < 400; i++) h.capture.record("INFO", [`[Test] line ${i} ${filler}`]); // about 120 KB, all kept
    h.win.listeners.pagehide!();
    const [unload] = uploads(h);
    expect(unload!.init.keepalive).toBe(true);
    expect(new TextEncoder().encode(String(unload!.init.body)).length).toBeLessThanOrEqual(KEEPALIVE_MAX_BODY);
    const sent: string[] = unload!.body.frontend_logs;
    expect(sent.at(-1)).toContain("[Test] line 399 ");
    expect(sent.length).toBeGreaterThan(150);

    // the next page of this window: the older lines first, then its own
    const next = harness("/", undefined, storage);
    next.capture.start();
    expect(storage.items.size).toBe(0);
    next.capture.record("INFO", ["[Test] after the reload"]);
    await vi.advanceTimersByTimeAsync(10_000);
    const shipped: string[] = uploads(next)[0]!.body.frontend_logs;
    expect([...shipped.slice(0, -1), ...sent].map((l) => l.split(" ")[4])).toEqual(Array.from({ length: 400 }, (_, i) => String(i)));
    expect(shipped.at(-1)).toContain("[Test] after the reload");
  });

  it.each<[string, () => Promise<Response>, number]>([
    ["delivered (2xx): nothing is kept", async () => new Response("{}", { status: 200 }), 0],
    ["refused (500): kept", async () => new Response("{}", { status: 500 }), 1],
    ["engine unreachable: kept", async () => Promise.reject(new TypeError("Failed to fetch")), 1],
  ])("lines an earlier upload carried, %s", async (_name, reply, kept) => {
    vi.useFakeTimers();
    const storage = new MemoryStorage();
    const h = harness("/hud", reply, storage);
    h.capture.start();
    for (let i = 0; i < 400; i++) h.capture.record("INFO", [`[Test] line ${i} ${"y".repeat(280)}`]);
    await vi.advanceTimersByTimeAsync(10_000);
    h.capture.record("INFO", ["[Test] last"]);
    h.win.listeners.pagehide!();
    expect(storage.items.size).toBe(kept);
  });

  it("a small buffer goes whole with the unload upload and keeps nothing; kept lines that are not ours are ignored", () => {
    const storage = new MemoryStorage();
    storage.setItem("tq-log-carry:/popup/eula", JSON.stringify(["[t] [INFO] kept", 42, "bad\u0007line", { x: 1 }]));
    const h = harness("/popup/eula", undefined, storage);
    h.capture.start();
    h.capture.record("INFO", ["bye"]);
    h.win.listeners.pagehide!();
    expect(uploads(h)[0]!.body.frontend_logs).toEqual(["[t] [INFO] kept", "[2026-03-01T08:15:30.250Z] [INFO] bye"]);
    expect(storage.items.size).toBe(0);
  });

  it.each([
    ["/", "main"],
    ["/index.html", "main"],
    ["/recording-control", "main"],
    ["/popup/error", "main"],
    ["/hud", "hud"],
    ["/snap-guide", "snap-guide"],
    ["/popup/update", "popup-update"],
    ["/popup/eula", "popup-eula"],
    ["/popup/review", "popup-review"],
    ["/HUD", "main"],
  ])("the page %s uploads under %s", (path, source) => {
    expect(logSourceForWindow(path)).toBe(source);
  });
});

describe("Lockdown synchronisation", () => {
  it("broadcasts on the channel and as a framework event, and keeps capturing and uploading", async () => {
    const h = harness();
    h.capture.start();
    await Promise.resolve();
    h.capture.broadcastLockdown(true);
    await vi.waitFor(() => expect(h.emitted).toEqual([["lockdown.changed", { enabled: true }]]), { timeout: 5_000 });
    expect(FakeChannel.instances[0]!.name).toBe("talvenquirrel-lockdown-v1");
    expect(FakeChannel.instances[0]!.posted).toEqual([{ enabled: true }]);

    h.capture.record("INFO", ["after lockdown for bob@example.com"]);
    await h.capture.ship();
    expect(uploads(h)[0]!.body.frontend_logs).toEqual(["[2026-03-01T08:15:30.250Z] [INFO] after lockdown for <redacted-email>"]);
  });

  it("takes notices from the channel and the framework event and ignores invalid ones", async () => {
    const h = harness();
    h.capture.start();
    await vi.waitFor(() => expect(h.listeners.has("lockdown.changed")).toBe(true), { timeout: 5_000 });
    const channel = FakeChannel.instances[0]!;
    for (const value of [null, "on", { enabled: "yes" }, [true], { enabled: false }]) {
      channel.onmessage!({ data: value } as MessageEvent);
      h.listeners.get("lockdown.changed")!({ payload: value });
    }
    expect(h.capture.isPaused).toBe(false);
    h.capture.record("INFO", ["still here"]);
    expect(h.capture.lines()).toHaveLength(1);
  });

  it("refreshes from the engine and broadcasts only a known state", async () => {
    const replies = [
      new Response(JSON.stringify({ enabled: true, managed: false }), { status: 200 }),
      new Response(JSON.stringify({ enabled: "true" }), { status: 200 }),
      new Response(JSON.stringify({ enabled: false }), { status: 500 }),
      new Response("not json", { status: 200 }),
    ];
    const h = harness("/", async () => replies.shift()!);
    h.capture.start();
    for (let i = 0; i < 4; i++) await h.capture.refreshLockdown();
    await vi.waitFor(() => expect(h.emitted).toEqual([["lockdown.changed", { enabled: true }]]), { timeout: 5_000 });
    expect(h.fetch.mock.calls.map(([url]) => url)).toEqual(Array(4).fill("http://localhost:38420/api/lockdown/status"));
  });

  it("ignores a framework that cannot be loaded", async () => {
    const h = harness();
    (h.capture as any).env.loadEvents = () => Promise.reject(new Error("outside the shell"));
    h.capture.start();
    h.capture.broadcastLockdown(false);
    await Promise.resolve();
    expect(FakeChannel.instances[0]!.posted).toEqual([{ enabled: false }]);
  });
});
