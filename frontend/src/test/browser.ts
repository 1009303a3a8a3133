// Helpers of the browser tests: Debian's Chromium through playwright-core and
// a client of the stand-in engine's test-control API.
import { chromium, type Browser } from "playwright-core";
import { afterAll, beforeAll, beforeEach, inject } from "vitest";

export const CHROMIUM = process.env.TQ_CHROMIUM ?? "/usr/bin/chromium";

export interface TestBrowser {
  browser: Browser;
  close(): Promise<void>;
}

/**
 * Headless Chromium with no background networking. playwright-core gives
 * every launch a fresh temporary profile of its own.
 */
export async function launchBrowser(): Promise<TestBrowser> {
  const args = [
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--disable-default-apps",
    "--disable-extensions",
  ];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args });
  return {
    browser,
    async close() {
      await browser.close();
    },
  };
}

/**
 * One browser for the test file: launched before its first test, closed after
 * its last. With `resetStandin`, the stand-in engine forgets scripted replies
 * and recorded requests before each test.
 */
export function useTestBrowser(options: { resetStandin?: boolean } = {}): TestBrowser {
  let launched: TestBrowser | undefined;
  beforeAll(async () => {
    launched = await launchBrowser();
  });
  afterAll(async () => {
    await launched?.close();
  });
  if (options.resetStandin) {
    beforeEach(async () => {
      await standin.reset();
    });
  }
  return {
    get browser() {
      if (!launched) throw new Error("the test browser is used before it was launched");
      return launched.browser;
    },
    async close() {
      await launched?.close();
    },
  };
}

export function appUrl(path = "/"): string {
  return inject("appUrl") + path;
}

/** The stand-in engine's test-control API. */
export const standin = {
  base: () => inject("engineUrl"),
  async call<T = any>(method: string, path: string, body?: unknown): Promise<T> {
    const r = await fetch(this.base() + path, {
      method,
      headers: body === undefined ? {} : { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await r.text();
    if (!r.ok) throw new Error(`${method} ${path}: ${r.status} ${text}`);
    return text ? JSON.parse(text) : (undefined as T);
  },
  push(frame: unknown, target?: number) {
    return this.call<{ sent: number }>("POST", "/__standin/push", { frame, target });
  },
  pushText(text: string) {
    return this.call<{ sent: number }>("POST", "/__standin/push", { text });
  },
  script(rule: { method: string; path: string; status?: number; body?: unknown; raw_body?: string; delay_ms?: number; times?: number | null }) {
    return this.call("POST", "/__standin/script", rule);
  },
  requests(): Promise<{ requests: Array<{ method: string; path: string; query: string; headers: Record<string, string>; body: string }> }> {
    return this.call("GET", "/__standin/requests");
  },
  sockets(): Promise<{ clients: Array<{ id: number; origin?: string; received: Array<{ json?: unknown; text?: string }> }> }> {
    return this.call("GET", "/__standin/sockets");
  },
  dropSockets() {
    return this.call("POST", "/__standin/sockets/drop");
  },
  logs(): Promise<{ last_upload: Record<string, string[]>; lines: Record<string, string[]> }> {
    return this.call("GET", "/__standin/logs");
  },
  setState(state: { config?: Record<string, unknown>; eula_state?: string; eula?: object; lockdown?: object }) {
    return this.call("PUT", "/__standin/state", state);
  },
  /** Forgets scripted replies and recorded requests. */
  async reset() {
    await this.call("DELETE", "/__standin/script");
    await this.call("DELETE", "/__standin/requests");
  },
  /** Waits until at least `n` socket clients are connected. */
  async waitForSockets(n = 1, ms = 10_000) {
    const until = Date.now() + ms;
    while (Date.now() < until) {
      const { clients } = await this.sockets();
      if (clients.length >= n) return clients;
      await new Promise((r) => setTimeout(r, 50));
    }
    throw new Error(`expected ${n} socket client(s)`);
  },
};
