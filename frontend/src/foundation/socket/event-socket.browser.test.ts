// The event socket in Chromium against the stand-in engine: what jsdom cannot
// show is the real WebSocket (text and binary frames, the engine dropping the
// connection) and the stand-in's origin check on the upgrade.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { appUrl, useTestBrowser, standin } from "../../test/browser";

const PROBE = "/src/foundation/socket/test-support/socket-probe.html";

const tb = useTestBrowser({ resetStandin: true });

const emit = (body: unknown) => standin.call("POST", "/__standin/emit", body);

async function openProbe(): Promise<Page> {
  const page = await tb.browser.newPage();
  await page.goto(appUrl(PROBE));
  await page.waitForFunction(() => window.__socketProbe?.states.at(-1)?.connected === true, null, { timeout: 10_000 });
  return page;
}

/** Waits until the stand-in holds exactly one connection and returns its id. */
async function oneClient(): Promise<number> {
  const until = Date.now() + 5000;
  for (;;) {
    const { clients } = await standin.sockets();
    if (clients.length === 1) return clients[0]!.id;
    if (Date.now() > until) throw new Error(`expected one socket client, found ${clients.length}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

async function waitForMessage(page: Page, type: string): Promise<void> {
  await page.waitForFunction((t) => window.__socketProbe.messages.some((m) => m.type === t), type, { timeout: 5000 });
}

describe("event socket against the stand-in engine", () => {
  it("delivers valid frames, drops invalid ones without closing, and sends while open", async () => {
    const page = await openProbe();
    const clientId = await oneClient();

    await emit({ fixture: "agent.sessions/two-sessions" });
    await standin.pushText("this is not JSON");
    await standin.push([{ type: "agent.sessions", sessions: [] }]);
    await standin.call("POST", "/__standin/push", { binary: Buffer.from('{"type":"model.loaded"}').toString("base64") });
    await emit({ fixture: "agent.sessions/with-version" });
    await emit({ fixture: "agent.question.snapshot/session-id-as-answer-name" });
    await emit({ fixture: "agent.response_queue.snapshot/working-directory-in-entry" });
    await standin.push({ type: 7 });
    await emit({ fixture: "agent.question.snapshot/surfaced" });
    await emit({ sequence: "dictation-round", interval_ms: 0 });
    await emit({ sequence: "download-run", kind: "tts", engine: "kokoro", steps: 2, interval_ms: 0 });
    await emit({ fixture: "agent.unvalidated/completion" });
    await standin.push({ type: "probe.done" });
    await waitForMessage(page, "probe.done");

    const types = await page.evaluate(() => window.__socketProbe.messages.map((m) => m.type));
    expect(types).toEqual([
      "agent.sessions",
      "agent.question.snapshot",
      "dictation.state",
      "dictation.state",
      "dictation.state",
      "download.progress",
      "download.progress",
      "download.complete",
      "agent.completion",
      "probe.done",
    ]);
    const first = await page.evaluate(() => window.__socketProbe.messages[0]);
    expect(first).toMatchObject({ type: "agent.sessions", sessions: [{ session_handle: "sess_7f3a9c" }, { agent: "codex" }] });

    // the connection survived every dropped frame
    expect(await oneClient()).toBe(clientId);
    expect(await page.evaluate(() => window.__socketProbe.states.filter((s) => !s.connected && s.everConnected).length)).toBe(0);

    expect(await page.evaluate(() => window.__socketProbe.send({ type: "agent.sessions.select", session_handle: "sess_7f3a9c" }))).toBe(true);
    const until = Date.now() + 5000;
    let received: unknown[] = [];
    while (Date.now() < until) {
      const { clients } = await standin.sockets();
      received = clients.find((c) => c.id === clientId)?.received.map((f) => f.json) ?? [];
      if (received.length > 0) break;
      await new Promise((r) => setTimeout(r, 50));
    }
    expect(received).toEqual([{ type: "agent.sessions.select", session_handle: "sess_7f3a9c" }]);
    await page.close();
  });

  it("reconnects after the engine drops the connection and keeps its listeners", async () => {
    const page = await openProbe();
    const before = await oneClient();
    await standin.dropSockets();

    await page.waitForFunction(() => window.__socketProbe.states.at(-1)?.connected === false, null, { timeout: 5000 });
    const outage = await page.evaluate(() => window.__socketProbe.states.at(-1));
    expect(outage).toMatchObject({ connected: false, everConnected: true, reconnectAttempt: 1 });
    expect(outage!.lastDisconnectAt).toEqual(expect.any(Number));
    expect(await page.evaluate(() => window.__socketProbe.send({ type: "x" }))).toBe(false);

    // the first retry comes after 1 s
    await page.waitForFunction(() => window.__socketProbe.states.at(-1)?.connected === true, null, { timeout: 5000 });
    expect(await page.evaluate(() => window.__socketProbe.states.at(-1))).toEqual({
      connected: true,
      everConnected: true,
      reconnectAttempt: 0,
      lastDisconnectAt: null,
    });
    const after = await oneClient();
    expect(after).not.toBe(before);

    await emit({ fixture: "lockdown/on" });
    await waitForMessage(page, "lockdown.changed");
    await page.close();
  });
});
