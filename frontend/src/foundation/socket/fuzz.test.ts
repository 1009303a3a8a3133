// Property: no inbound frame (random JSON, broken text, binary, huge, deeply
// nested) throws out of the client, closes its connection or reaches a
// listener without a string type.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EventSocketClient, type SocketMessage } from "./event-socket-client";
import { FakeWebSocket } from "./test-support/fake-web-socket";
import { captureConsole } from "./test-support/console-lines";
import { allFixtures } from "../validation/test-support/fixtures";
import { FrameGenerator, extremeFrameTexts, seededRandom } from "../validation/test-support/random-frames";

const FIXTURES = allFixtures().map(([, message]) => message);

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
  client.subscribe((m) => delivered.push(m));
});
afterEach(() => {
  client.dispose();
  vi.restoreAllMocks();
});

function expectStillHealthy(): void {
  expect(socket.closeCalls).toBe(0);
  expect(client.getSnapshot().connected).toBe(true);
  for (const m of delivered) expect(typeof m.type).toBe("string");
}

describe("the client survives any frame", () => {
  it.each([11, 12, 13, 14])("2,000 generated frames, text and binary (seed %i)", (seed) => {
    const random = seededRandom(seed);
    const gen = new FrameGenerator(random);
    for (let i = 0; i < 2000; i++) {
      const r = random();
      const data =
        r < 0.05 ? new Uint8Array(gen.int(64)).buffer : r < 0.08 ? new Blob([gen.frameText(FIXTURES)]) : gen.frameText(FIXTURES);
      expect(() => socket.receive(data), `seed ${seed} frame ${i}`).not.toThrow();
    }
    expectStillHealthy();
  });

  it.each(extremeFrameTexts())("%s", (_what, text) => {
    expect(() => socket.receive(text)).not.toThrow();
    expectStillHealthy();
  });

  it("frames that are not strings at all", () => {
    for (const data of [undefined, null, 42, {}, { type: "model.loaded" }, new Uint8Array(4)]) {
      expect(() => socket.receive(data)).not.toThrow();
    }
    expect(delivered).toEqual([]);
    expectStillHealthy();
  });
});
