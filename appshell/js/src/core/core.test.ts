import { afterEach, describe, expect, it } from "vitest";
import { Channel, invoke, isAppshell, unwrapEnvelope } from ".";
import { clearMocks, mockCalls, mockIPC, mockWindows } from "../mocks";
import { getInternals } from "./internals";

afterEach(() => clearMocks());

describe("reply envelope", () => {
  it.each([
    ['{"ok":true,"value":{"a":1}}', { ok: true, value: { a: 1 } }],
    ['{"ok":true}', { ok: true, value: null }],
    ['{"ok":false,"error":"update_unavailable"}', { ok: false, error: "update_unavailable" }],
    ['{"ok":false,"error":null}', { ok: false, error: null }],
  ])("reads %s", (text, expected) => {
    expect(unwrapEnvelope(text)).toEqual(expected);
  });

  it.each(["not json", "[1]", "null", '{"value":1}', '{"ok":false}', '{"ok":"true","value":1}'])(
    "treats %s as a protocol fault",
    (text) => {
      expect(() => unwrapEnvelope(text)).toThrow(/malformed reply/);
    },
  );
});

describe("invoke", () => {
  it("resolves with the value and rejects with exactly the error text", async () => {
    const hostile = `he said "no" \\ </script><script>alert(1)</script>`;
    mockIPC((cmd, args) => {
      if (cmd === "echo") return args;
      if (cmd === "fail") throw hostile;
      return undefined;
    });
    await expect(invoke("echo", { text: hostile, n: 1.5 })).resolves.toEqual({ text: hostile, n: 1.5 });
    await expect(invoke("fail")).rejects.toBe(hostile);
    await expect(invoke("unknown")).resolves.toBeNull();
  });

  it("sends a channel as its id and refuses to run outside the shell", async () => {
    mockIPC(() => null);
    const channel = new Channel<number>();
    await invoke("download", { id: 7, onEvent: channel });
    expect(mockCalls().at(-1)).toEqual({ cmd: "download", args: { id: 7, onEvent: `__CHANNEL__:${channel.id}` } });

    clearMocks();
    expect(isAppshell()).toBe(false);
    await expect(invoke("echo")).rejects.toThrow(/outside the shell/);
  });
});

describe("Channel", () => {
  it("hands messages over in send order whatever the arrival order, and drops repeats and junk", () => {
    mockWindows("main");
    const got: string[] = [];
    const channel = new Channel<string>((m) => got.push(m));
    const internals = getInternals()!;
    const send = (payload: unknown) => internals.deliver(JSON.stringify({ callback: channel.id, payload }));

    send({ index: 2, message: "c" });
    send({ index: 0, message: "a" });
    expect(got).toEqual(["a"]);
    send({ index: 0, message: "a-again" });
    send({ message: "no index" });
    send({ index: -1, message: "negative" });
    send({ index: 1, message: "b" });
    expect(got).toEqual(["a", "b", "c"]);

    channel.onmessage = (m) => got.push(`new:${m}`);
    send({ index: 3, message: "d" });
    expect(got.at(-1)).toBe("new:d");
  });
});
