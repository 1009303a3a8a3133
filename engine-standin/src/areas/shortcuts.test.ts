// Shortcut capture and insertion suppression over real connections: what a
// window sends, what the stand-in answers, and state that ends with the
// connection that set it.
import { describe, expect, it } from "vitest";
import { until, useStandin } from "../test-support.js";

describe("shortcut capture", () => {
  const { call, connect } = useStandin("standin-sc-");

  const captures = () => call("GET", "/__standin/shortcuts").then((r) => r.json.captures as Array<{ client: number; target: string }>);

  it("answers a start with the held keys and the final combination for that target, on that connection only", async () => {
    const a = await connect();
    const b = await connect();
    a.send({ type: "shortcut.capture.start", target: "push_to_talk" });
    await until(captures, (c) => c.length === 1);
    const r = await call("POST", "/__standin/shortcuts/capture", { keys: "ctrl+alt+k", held: ["ctrl", "ctrl+alt"] });
    expect(r.status).toBe(200);
    expect(r.json.captured).toEqual([{ client: expect.any(Number), target: "push_to_talk" }]);
    await a.next("shortcut.captured");
    expect(a.frames).toEqual([
      { type: "shortcut.capturing", keys: "ctrl", target: "push_to_talk" },
      { type: "shortcut.capturing", keys: "ctrl+alt", target: "push_to_talk" },
      { type: "shortcut.captured", keys: "ctrl+alt+k", target: "push_to_talk" },
    ]);
    expect(b.frames).toEqual([]);
    // the capture is over: nothing left to capture
    expect(await captures()).toEqual([]);
    expect((await call("POST", "/__standin/shortcuts/capture", { keys: "x" })).status).toBe(409);
  });

  it("a scripted capture answers the next start; stop, a new start and a closed connection end a capture", async () => {
    const a = await connect();
    await call("POST", "/__standin/shortcuts/script", { keys: "win+l", interval_ms: 5 });
    a.send({ type: "shortcut.capture.start", target: "profile:email" });
    expect(await a.next("shortcut.captured")).toEqual({ type: "shortcut.captured", keys: "win+l", target: "profile:email" });

    a.send({ type: "shortcut.capture.start", target: "toggle" });
    a.send({ type: "shortcut.capture.stop" });
    await until(captures, (c) => c.length === 0);

    // a held sequence in flight stops with the capture: its first step is
    // due a second after the start, far beyond the stop that follows at once
    // (a loaded machine must not let the step win), and nothing comes once
    // that second is over
    await call("POST", "/__standin/shortcuts/script", { keys: "ctrl+j", held: ["ctrl"], interval_ms: 1000 });
    a.send({ type: "shortcut.capture.start", target: "toggle" });
    await until(captures, (c) => c.length === 1);
    a.send({ type: "shortcut.capture.stop" });
    await until(captures, (c) => c.length === 0);
    await new Promise((r) => setTimeout(r, 1200));
    expect(a.frames.filter((f) => f.target === "toggle")).toEqual([]);

    const b = await connect();
    b.send({ type: "shortcut.capture.start", target: "paste_last" });
    await until(captures, (c) => c.length === 1);
    b.ws.close();
    await until(captures, (c) => c.length === 0);
  });

  it("ignores a start with a target it does not know", async () => {
    const a = await connect();
    a.send({ type: "shortcut.capture.start", target: "everything" });
    a.send({ type: "shortcut.capture.start" });
    a.send({ type: "shortcut.capture.start", target: "toggle" });
    const list = await until(captures, (c) => c.length === 1);
    expect(list[0]!.target).toBe("toggle");
  });
});

describe("shortcut capture without test control", () => {
  const { connect } = useStandin("standin-sc-", { testControl: false });

  it("plays a plausible capture by itself", async () => {
    const a = await connect();
    a.send({ type: "shortcut.capture.start", target: "toggle" });
    expect(await a.next("shortcut.capturing")).toMatchObject({ target: "toggle" });
    expect(await a.next("shortcut.captured")).toEqual({ type: "shortcut.captured", keys: "ctrl+shift+d", target: "toggle" });
  });
});

describe("insertion suppression", () => {
  const { call, connect } = useStandin("standin-sc-");

  const suppressing = () => call("GET", "/__standin/injection").then((r) => r.json.suppressing as number[]);

  it("is remembered per connection, delivers results to that connection only, and ends when it closes", async () => {
    const onboarding = await connect();
    const hud = await connect();
    onboarding.send({ type: "inject.suppress", suppressed: true });
    hud.send({ type: "inject.suppress", suppressed: "yes" }); // not a boolean: ignored
    await until(suppressing, (s) => s.length === 1);

    const r = await call("POST", "/__standin/dictation/result", { text: "hello there" });
    expect(r.json).toEqual({ delivered_to: [expect.any(Number)], inserted: false });
    expect(await onboarding.next("transcription.result")).toEqual({ type: "transcription.result", text: "hello there" });
    expect(hud.frames).toEqual([]);

    onboarding.ws.close();
    await until(suppressing, (s) => s.length === 0);
    expect((await call("POST", "/__standin/dictation/result", { text: "later" })).json).toEqual({ delivered_to: [], inserted: true });

    hud.send({ type: "inject.suppress", suppressed: true });
    await until(suppressing, (s) => s.length === 1);
    hud.send({ type: "inject.suppress", suppressed: false });
    await until(suppressing, (s) => s.length === 0);

    // a dropped connection (engine side) forgets too
    const again = await connect();
    again.send({ type: "inject.suppress", suppressed: true });
    await until(suppressing, (s) => s.length === 1);
    await call("POST", "/__standin/sockets/drop");
    await until(suppressing, (s) => s.length === 0);
  });
});
