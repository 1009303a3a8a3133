import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EVENT_SOCKET_URL, EventSocketClient, reconnectDelayMs, type SocketMessage } from "./event-socket-client";
import { FakeWebSocket } from "./test-support/fake-web-socket";
import { captureConsole } from "./test-support/console-lines";
import { fixture } from "../validation/test-support/fixtures";

/** The types the listeners of these tests ask for. */
const TYPES = ["model.loaded", "agent.sessions", "agent.question.snapshot", "download.progress", "benchmark.result", "one", "two", "three"];

let out: ReturnType<typeof captureConsole>;
let client: EventSocketClient;

function newClient(): EventSocketClient {
  return new EventSocketClient({ createSocket: (url) => new FakeWebSocket(url) });
}

beforeEach(() => {
  vi.useFakeTimers({ now: new Date("2026-03-01T08:00:00Z") });
  FakeWebSocket.reset();
  out = captureConsole();
  client = newClient();
});
afterEach(() => {
  client.dispose();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

/** Starts the client and opens its first connection. */
function connect(): FakeWebSocket {
  client.start();
  const socket = FakeWebSocket.last();
  socket.open();
  return socket;
}

describe("connection schedule", () => {
  it("waits 1, 2, 4, 8, 16, then 30 s between attempts while the engine is down, and starts over after an open", () => {
    const t0 = Date.now();
    client.start();
    expect(FakeWebSocket.instances).toHaveLength(1);
    expect(FakeWebSocket.last().url).toBe("ws://localhost:38420/ws");
    FakeWebSocket.last().fail();
    expect(out.lines).toEqual([
      { level: "error", text: "[WS] connection error" },
      { level: "warn", text: "[WS] disconnected reconnect_in_ms=1000 attempt=1" },
    ]);
    // the very first attempt failed: an outage without ever having connected
    expect(client.getSnapshot()).toEqual({ connected: false, everConnected: false, reconnectAttempt: 1, lastDisconnectAt: t0 });

    const delays = [1000, 2000, 4000, 8000, 16000, 30000, 30000];
    delays.forEach((delay, i) => {
      const attempts = FakeWebSocket.instances.length;
      vi.advanceTimersByTime(delay - 1);
      expect(FakeWebSocket.instances, `no attempt before ${delay} ms`).toHaveLength(attempts);
      vi.advanceTimersByTime(1);
      expect(FakeWebSocket.instances).toHaveLength(attempts + 1);
      out.clear();
      FakeWebSocket.last().fail();
      const next = delays[i + 1] ?? 30000;
      expect(out.texts()).toContain(`[WS] disconnected reconnect_in_ms=${next} attempt=${i + 2}`);
      expect(client.getSnapshot().reconnectAttempt).toBe(i + 2);
      expect(client.getSnapshot().lastDisconnectAt).toBe(t0); // the outage began at the first close
    });

    vi.advanceTimersByTime(30000);
    out.clear();
    FakeWebSocket.last().open();
    expect(out.lines).toEqual([{ level: "log", text: "[WS] connected url=" + EVENT_SOCKET_URL }]);
    expect(client.getSnapshot()).toEqual({ connected: true, everConnected: true, reconnectAttempt: 0, lastDisconnectAt: null });

    vi.advanceTimersByTime(5000);
    const lostAt = Date.now();
    out.clear();
    FakeWebSocket.last().drop();
    expect(out.lines).toEqual([{ level: "warn", text: "[WS] disconnected reconnect_in_ms=1000 attempt=1" }]);
    expect(client.getSnapshot()).toEqual({ connected: false, everConnected: true, reconnectAttempt: 1, lastDisconnectAt: lostAt });
  });

  it.each([
    [0, 1000],
    [1, 2000],
    [4, 16000],
    [5, 30000],
    [6, 30000],
    [1024, 30000],
    [2 ** 31, 30000],
    [Number.MAX_SAFE_INTEGER, 30000],
  ])("after %i closes the next wait is %i ms", (closes, delay) => {
    expect(reconnectDelayMs(closes)).toBe(delay);
  });

  it("schedules one reconnection for an error and the close that follows it", () => {
    const socket = connect();
    socket.onerror?.(new Event("error")); // the client closes the socket itself
    expect(socket.closeCalls).toBe(1);
    return Promise.resolve().then(() => {
      expect(socket.readyState).toBe(FakeWebSocket.CLOSED);
      expect(out.texts().filter((t) => t.startsWith("[WS] disconnected"))).toHaveLength(1);
      vi.advanceTimersByTime(60_000);
      expect(FakeWebSocket.instances).toHaveLength(2);
    });
  });

  it("counts a socket that cannot even be created as a failed attempt", () => {
    let calls = 0;
    client = new EventSocketClient({
      createSocket: (url) => {
        calls++;
        if (calls === 1) throw new SyntaxError("bad url");
        return new FakeWebSocket(url);
      },
    });
    expect(() => client.start()).not.toThrow();
    expect(client.getSnapshot().reconnectAttempt).toBe(1);
    vi.advanceTimersByTime(1000);
    expect(FakeWebSocket.instances).toHaveLength(1);
  });
});

describe("inbound frames", () => {
  it.each([
    ["text that is not JSON", "{type: model.loaded}"],
    ["a JSON array", "[1,2]"],
    ["a number", "3"],
    ["a string", '"model.loaded"'],
    ["a boolean", "true"],
    ["null", "null"],
    ["an object with a numeric type", '{"type":1}'],
    ["an object without type", '{"phase":"idle"}'],
    ["an agent message that breaks its schema", '{"type":"agent.sessions","version":1,"sessions":[]}'],
    ["an agent message with a private key", JSON.stringify(fixture("agent.question.snapshot/session-id-as-answer-name"))],
    ["a binary frame", new ArrayBuffer(8)],
    ["a binary frame as a blob", new Blob(['{"type":"model.loaded"}'])],
  ])("drops %s silently and keeps the connection", (_what, data) => {
    const socket = connect();
    const listener = vi.fn();
    client.subscribe(listener, TYPES);
    out.clear();
    socket.receive(data);
    expect(listener).not.toHaveBeenCalled();
    expect(out.lines).toEqual([]);
    expect(socket.closeCalls).toBe(0);
    expect(client.getSnapshot().connected).toBe(true);
    socket.receive('{"type":"model.loaded"}');
    expect(listener).toHaveBeenCalledWith({ type: "model.loaded" });
  });

  it("hands every listener, in subscription order, the same message: as parsed, or one copy of an agent message", () => {
    const socket = connect();
    const calls: Array<[string, SocketMessage]> = [];
    client.subscribe((m) => calls.push(["a", m]), TYPES);
    client.subscribe((m) => calls.push(["b", m]), TYPES);
    socket.receive(JSON.stringify({ type: "model.loaded" }));
    socket.receive(JSON.stringify(fixture("agent.sessions/two-sessions")));
    expect(calls.map(([who, m]) => `${who}:${m.type}`)).toEqual([
      "a:model.loaded",
      "b:model.loaded",
      "a:agent.sessions",
      "b:agent.sessions",
    ]);
    expect(calls[2]![1]).toBe(calls[3]![1]);
    expect(calls[2]![1]).toEqual(fixture("agent.sessions/two-sessions"));
  });

  it("logs the first message of each type once per connection, and benchmark messages in full before delivery", () => {
    const socket = connect();
    const order: string[] = [];
    client.subscribe((m) => order.push("listener " + m.type), TYPES);
    vi.mocked(console.log).mockImplementation((text: string) => order.push(text));
    const progress = '{"type":"download.progress","downloaded":1,"total":2}';
    socket.receive(progress);
    socket.receive(progress);
    socket.receive('{"type":"benchmark.result","outcome":"ok","verdicts":{"m":"fast"}}');
    expect(order).toEqual([
      "[WS] first message_type=download.progress",
      "listener download.progress",
      "listener download.progress",
      "[WS] first message_type=benchmark.result",
      '[Benchmark] event receive payload={"type":"benchmark.result","outcome":"ok","verdicts":{"m":"fast"}}',
      "listener benchmark.result",
    ]);

    order.length = 0;
    socket.drop();
    vi.advanceTimersByTime(1000);
    FakeWebSocket.last().open();
    FakeWebSocket.last().receive(progress);
    expect(order).toContain("[WS] first message_type=download.progress");
  });

  it("lets a failing listener cost only the rest of that one message", () => {
    const socket = connect();
    const seen: string[] = [];
    let failNext = true;
    client.subscribe((m) => seen.push("a " + m.type), TYPES);
    client.subscribe(() => {
      if (failNext) {
        failNext = false;
        throw new Error("listener bug");
      }
    }, TYPES);
    client.subscribe((m) => seen.push("c " + m.type), TYPES);
    out.clear();
    socket.receive('{"type":"one"}');
    socket.receive('{"type":"two"}');
    expect(seen).toEqual(["a one", "a two", "c two"]);
    expect(out.texts().filter((t) => !t.startsWith("[WS] first"))).toEqual([]);
    expect(socket.closeCalls).toBe(0);
  });

  it("skips a listener removed during a delivery, holds a listener once, and keeps listeners across reconnections", () => {
    const socket = connect();
    const seen: string[] = [];
    let offB: () => void = () => {};
    const a = (m: SocketMessage) => {
      seen.push("a " + m.type);
      offB();
    };
    client.subscribe(a, TYPES);
    client.subscribe(a, TYPES);
    offB = client.subscribe((m) => seen.push("b " + m.type), TYPES);
    socket.receive('{"type":"one"}');
    expect(seen).toEqual(["a one"]);

    const offA = client.subscribe(a, TYPES);
    offA();
    offA();
    socket.receive('{"type":"two"}');
    expect(seen).toEqual(["a one"]);

    socket.drop();
    const late = vi.fn();
    client.subscribe(late, TYPES); // while the connection is down
    vi.advanceTimersByTime(1000);
    FakeWebSocket.last().open();
    FakeWebSocket.last().receive('{"type":"three"}');
    expect(late).toHaveBeenCalledWith({ type: "three" });
  });
});

describe("types asked for", () => {
  it("keeps nothing of a type no listener asked for: no delivery, no line, however many distinct types arrive", () => {
    const socket = connect();
    const listener = vi.fn();
    client.subscribe(listener, ["dictation.state"]);
    out.clear();
    for (let i = 0; i < 20_000; i++) socket.receive(JSON.stringify({ type: `flood.${i}.${"x".repeat(64)}` }));
    socket.receive('{"type":"benchmark.result","outcome":"ok"}');
    expect(listener).not.toHaveBeenCalled();
    expect(out.lines).toEqual([]);

    // a type asked for later is delivered, and its first message logged, from then on
    const late = vi.fn();
    client.subscribe(late, ["flood.7." + "x".repeat(64)]);
    socket.receive(JSON.stringify({ type: "flood.7." + "x".repeat(64) }));
    socket.receive('{"type":"dictation.state","phase":"idle"}');
    expect(late).toHaveBeenCalledTimes(1);
    expect(listener).toHaveBeenCalledExactlyOnceWith({ type: "dictation.state", phase: "idle" });
    expect(out.texts()).toEqual(["[WS] first message_type=flood.7." + "x".repeat(64), "[WS] first message_type=dictation.state"]);
  });

  it("hands each listener only its own types; a callback subscribed twice takes both lists, and its type goes when it does", () => {
    const socket = connect();
    const seen: string[] = [];
    const a = (m: SocketMessage) => seen.push("a " + m.type);
    const offA = client.subscribe(a, ["one"]);
    client.subscribe(a, ["two"]);
    client.subscribe((m) => seen.push("b " + m.type), ["two"]);
    for (const type of ["one", "two", "three"]) socket.receive(JSON.stringify({ type }));
    expect(seen).toEqual(["a one", "a two", "b two"]);

    offA();
    out.clear();
    seen.length = 0;
    for (const type of ["one", "two"]) socket.receive(JSON.stringify({ type }));
    expect(seen).toEqual(["b two"]);
    expect(out.lines).toEqual([]);
  });
});

describe("unsubscribe", () => {
  it("works once: called again after the same callback subscribed anew, it leaves the new subscription alone", () => {
    const socket = connect();
    const listener = vi.fn();
    const first = client.subscribe(listener, TYPES);
    first();
    const second = client.subscribe(listener, TYPES);
    first();
    socket.receive('{"type":"one"}');
    expect(listener).toHaveBeenCalledExactlyOnceWith({ type: "one" });

    second();
    socket.receive('{"type":"two"}');
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it("of a callback subscribed twice at once removes it, and the other one then does nothing", () => {
    const socket = connect();
    const listener = vi.fn();
    const first = client.subscribe(listener, TYPES);
    const second = client.subscribe(listener, TYPES);
    second();
    const third = client.subscribe(listener, TYPES);
    first();
    second();
    socket.receive('{"type":"one"}');
    expect(listener).toHaveBeenCalledExactlyOnceWith({ type: "one" });
    third();
    socket.receive('{"type":"two"}');
    expect(listener).toHaveBeenCalledTimes(1);
  });
});

describe("send", () => {
  it("sends only while the connection is open at that moment and never queues", () => {
    client.start();
    const socket = FakeWebSocket.last();
    expect(client.send({ type: "inject.suppress", suppressed: true })).toBe(false);
    socket.open();
    expect(client.send({ type: "inject.suppress", suppressed: true })).toBe(true);
    expect(socket.sent).toEqual(['{"type":"inject.suppress","suppressed":true}']);

    // closing, though the close has not been published yet
    socket.readyState = FakeWebSocket.CLOSING;
    expect(client.getSnapshot().connected).toBe(true);
    expect(client.send({ type: "x" })).toBe(false);

    socket.drop();
    expect(client.send({ type: "x" })).toBe(false);
    vi.advanceTimersByTime(1000);
    FakeWebSocket.last().open();
    expect(FakeWebSocket.last().sent).toEqual([]);
  });

  it("refuses a message that cannot be written as JSON", () => {
    const socket = connect();
    expect(client.send({ type: "x", big: 1n } as unknown as SocketMessage)).toBe(false);
    expect(socket.sent).toEqual([]);
  });
});

describe("dispose", () => {
  it("while waiting cancels the reconnection", () => {
    client.start();
    FakeWebSocket.last().fail();
    client.dispose();
    vi.advanceTimersByTime(120_000);
    expect(FakeWebSocket.instances).toHaveLength(1);
  });

  it("while open closes without a reconnection, a disconnect line or another delivery", async () => {
    const socket = connect();
    const listener = vi.fn();
    client.subscribe(listener, TYPES);
    out.clear();
    client.dispose();
    expect(socket.closeCalls).toBe(1);
    expect(client.getSnapshot().connected).toBe(false);
    socket.receive('{"type":"model.loaded"}');
    await vi.advanceTimersByTimeAsync(120_000);
    expect(listener).not.toHaveBeenCalled();
    expect(out.lines).toEqual([]);
    expect(FakeWebSocket.instances).toHaveLength(1);
  });

  it("then start again begins the reconnection schedule from its first row", () => {
    client.start();
    FakeWebSocket.last().fail();
    vi.advanceTimersByTime(1000);
    FakeWebSocket.last().fail();
    vi.advanceTimersByTime(2000);
    FakeWebSocket.last().fail();
    expect(client.getSnapshot().reconnectAttempt).toBe(3);
    client.dispose();

    vi.advanceTimersByTime(60_000);
    out.clear();
    client.start();
    expect(client.getSnapshot()).toMatchObject({ reconnectAttempt: 0, lastDisconnectAt: null });
    const failedAt = Date.now();
    FakeWebSocket.last().fail();
    expect(out.texts()).toContain("[WS] disconnected reconnect_in_ms=1000 attempt=1");
    expect(client.getSnapshot()).toMatchObject({ reconnectAttempt: 1, lastDisconnectAt: failedAt });
    const attempts = FakeWebSocket.instances.length;
    vi.advanceTimersByTime(999);
    expect(FakeWebSocket.instances).toHaveLength(attempts);
    vi.advanceTimersByTime(1);
    expect(FakeWebSocket.instances).toHaveLength(attempts + 1);
  });

  it("can start again, as a view mounted a second time does, with one live connection", async () => {
    client.start();
    client.dispose();
    client.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(FakeWebSocket.instances).toHaveLength(2);
    expect(FakeWebSocket.live()).toEqual([FakeWebSocket.last()]);
    FakeWebSocket.last().open();
    expect(client.getSnapshot().connected).toBe(true);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(FakeWebSocket.instances).toHaveLength(2);
  });
});
