// The page, served from the development origin, reaches the stand-in engine
// over HTTP and over the event socket in a real Chromium.
import { describe, expect, it } from "vitest";
import { appUrl, useTestBrowser, standin } from "./browser";

const tb = useTestBrowser({ resetStandin: true });

describe("page and stand-in engine", () => {
  it("reads health over HTTP and receives a pushed socket frame", async () => {
    const page = await tb.browser.newPage();
    await page.goto(appUrl("/"));
    const health = await page.evaluate(async () => {
      const r = await fetch("http://localhost:38420/api/health");
      return { status: r.status, body: await r.json() };
    });
    expect(health.status).toBe(200);
    expect(health.body).toHaveProperty("model_loaded");

    const frame = page.evaluate(
      () =>
        new Promise<unknown>((resolve, reject) => {
          const ws = new WebSocket("ws://localhost:38420/ws");
          ws.onmessage = (e) => resolve(JSON.parse(String(e.data)));
          ws.onerror = () => reject(new Error("socket failed"));
        }),
    );
    await standin.waitForSockets(1);
    await standin.push({ type: "lockdown.changed", enabled: true });
    expect(await frame).toEqual({ type: "lockdown.changed", enabled: true });

    const origins = (await standin.requests()).requests.map((r) => r.headers.origin);
    expect(origins).toContain("http://localhost:1420");
    await page.close();
  });
});
