// Property: no inbound frame (random JSON, broken text, binary, huge, deeply
// nested) closes the client's connection, and listeners receive exactly the
// messages validation accepts, as it returns them, and nothing else.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EventSocketClient, type SocketMessage } from "./event-socket-client";
import { FakeWebSocket } from "./test-support/fake-web-socket";
import { captureConsole } from "./test-support/console-lines";
import { validateSocketMessage } from "../validation";
import { allFixtures } from "../validation/test-support/fixtures";
import { FrameGenerator, extremeFrameTexts, seededRandom } from "../validation/test-support/random-frames";

const FIXTURES = allFixtures().map(([, message]) => message);
/** The listener asks for every type the fixtures hold; the generator's other types are dropped unread. */
const TYPES = [...new Set(FIXTURES.map((m) => (m as { type: string }).type))];

let client: EventSocketClient;
let socket: FakeWebSocket;
let delivered: SocketMessage[];

beforeEach(() => {
  captureConsole();
  FakeWebSocket.reset();
  client = new EventSocketClient({ createSocket: (url) => new FakeWebSocket(url) });
  client.start();
  socket = FakeWebSocket.last();
  socket.open();
  delivered = [];
  client.subscribe((m) => delivered.push(m), TYPES);
});
afterEach(() => {
  client.dispose();
  vi.restoreAllMocks();
});

function expectStillHealthy(): void {
  expect(socket.closeCalls).toBe(0);
  expect(client.getSnapshot().connected).toBe(true);
}

/** What a listener must receive for one frame: the validated message of a text frame, else nothing. */
function expectedDelivery(data: unknown): unknown[] {
  if (typeof data !== "string") return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(data);
  } catch {
    return [];
  }
  const message = validateSocketMessage(parsed);
  return message === null || !TYPES.includes(message.type) ? [] : [message];
}

describe("the client survives any frame and delivers exactly what validation accepts", () => {
  it.each([11, 12, 13, 14])("2,000 generated frames, text and binary (seed %i)", (seed) => {
    const random = seededRandom(seed);
    const gen = new FrameGenerator(random);
    let accepted = 0;
    for (let i = 0; i < 2000; i++) {
      const r = random();
      const data =
        r < 0.05 ? new Uint8Array(gen.int(64)).buffer : r < 0.08 ? new Blob([gen.frameText(FIXTURES)]) : gen.frameText(FIXTURES);
      const before = delivered.length;
      socket.receive(data);
      const expected = expectedDelivery(data);
      expect(delivered.slice(before), `seed ${seed} frame ${i}`).toEqual(expected);
      accepted += expected.length;
    }
    // Both kinds occur in numbers: frames that pass and frames that are dropped.
    expect(accepted).toBeGreaterThan(200);
    expect(accepted).toBeLessThan(1800);
    expectStillHealthy();
  });

  // The types delivered for each extreme frame (too deep to compare whole).
  const EXTREME_DELIVERY: Record<string, string[]> = {
    "deeply nested unvalidated message": ["download.progress"],
    "huge array of handles": ["agent.response_queue.snapshot"],
    // A benchmark message is logged whole before delivery; one too deep to
    // write as JSON goes no further.
    "deeply nested benchmark payload": [],
  };

  it.each(extremeFrameTexts())("%s", (what, text) => {
    socket.receive(text);
    expect(delivered.map((m) => m.type)).toEqual(EXTREME_DELIVERY[what] ?? []);
    expectStillHealthy();
  });

  it("frames that are not strings at all", () => {
    for (const data of [undefined, null, 42, {}, { type: "model.loaded" }, new Uint8Array(4)]) socket.receive(data);
    expect(delivered).toEqual([]);
    expectStillHealthy();
  });
});
