// Browser-test support: records what pages write, keep or send besides the
// requests' bodies (console lines, the log lines they ship, local and
// session storage, every URL requested or navigated to, the framework events
// emitted through the shell's double), and checks that no secret is in any
// of it, in any usual form.
import { expect } from "vitest";
import type { Page } from "playwright-core";
import { standin } from "./browser";

const FLUSH_LOGS = `import("/src/foundation/log-capture/index.ts").then((m) => m.flushFrontendLogs())`;

export interface PageRecording {
  console: string[];
  urls: string[];
}

export function newRecording(): PageRecording {
  return { console: [], urls: [] };
}

/** Starts recording a page's console lines and URLs (before it loads). */
export function recordPage(page: Page, recording: PageRecording): void {
  page.on("console", (m) => recording.console.push(m.text()));
  page.on("request", (r) => recording.urls.push(r.url()));
  page.on("framenavigated", (f) => recording.urls.push(f.url()));
}

type MockCalls = Array<{ cmd: string; args: Record<string, unknown> }>;

async function frameworkEvents(page: Page): Promise<string[]> {
  const calls = await page.evaluate(
    () => (window as unknown as { __APPSHELL_INTERNALS__?: { mock?: { calls: MockCalls } } }).__APPSHELL_INTERNALS__?.mock?.calls ?? [],
  );
  return calls.filter((c) => c.cmd.startsWith("plugin:event|")).map((c) => JSON.stringify(c.args));
}

/** Every place a secret must not reach, as lines, after the pages shipped their logs. */
export interface Haystacks {
  console: string[];
  "shipped logs": string[];
  storage: string[];
  urls: string[];
  "framework events": string[];
}

export async function gatherHaystacks(pages: Page[], recording: PageRecording, extraEvents: string[] = []): Promise<Haystacks> {
  for (const p of pages) await p.evaluate(FLUSH_LOGS);
  const logs = await standin.logs();
  const shipped = [...Object.values(logs.last_upload).flat(), ...Object.values(logs.lines).flat()];
  const storage = await Promise.all(
    pages.map((p) => p.evaluate(() => JSON.stringify([Object.entries(localStorage), Object.entries(sessionStorage)]))),
  );
  const events = (await Promise.all(pages.map(frameworkEvents))).flat();
  const { requests } = await standin.requests();
  return {
    console: recording.console,
    "shipped logs": shipped,
    storage,
    urls: [...recording.urls, ...pages.map((p) => p.url()), ...requests.map((r) => `${r.method} ${r.path}${r.query}`)],
    "framework events": [...events, ...extraEvents],
  };
}

/** No secret in any haystack: as given, trimmed, lower-cased or URL-encoded. */
export function expectNoSecrets(haystacks: Haystacks, secrets: string[]): void {
  for (const [where, lines] of Object.entries(haystacks)) {
    const text = (lines as string[]).join("\n");
    for (const secret of secrets) {
      for (const form of new Set([secret, secret.trim(), secret.toLowerCase(), encodeURIComponent(secret)])) {
        expect(text.includes(form), `${where} holds a secret`).toBe(false);
      }
    }
  }
}

/** No secret left anywhere in the pages' documents (the value of a field included). */
export async function expectPagesFreeOf(pages: Page[], secrets: string[]): Promise<void> {
  for (const p of pages) {
    const html = await p.content();
    const values = await p.evaluate(() => [...document.querySelectorAll("input, textarea")].map((el) => (el as HTMLInputElement).value).join("\n"));
    for (const secret of secrets) {
      expect(html.includes(secret), "a page still holds a secret").toBe(false);
      expect(values.includes(secret), "a field still holds a secret").toBe(false);
    }
  }
}
