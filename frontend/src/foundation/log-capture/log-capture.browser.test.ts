// What a window's log capture ships reaches the stand-in engine redacted,
// through a real cross-origin fetch from a real page (jsdom has no unload
// and no CORS).
import { describe, expect, it } from "vitest";
import { appUrl, useTestBrowser, standin } from "../../test/browser";

const tb = useTestBrowser({ resetStandin: true });

const SECRETS = ["bob@example.com", "/home/bob", "sk-live-123", "hunter2", "rec_42", "ABCD-1234-EFGH-5678-IJKL"];

describe("log shipping", () => {
  it("uploads redacted console lines and [API] lines under the window's source when the page goes away", async () => {
    const page = await tb.browser.newPage();
    await page.goto(appUrl("/hud"));
    await page.locator('[data-view="hud"]').waitFor({ state: "attached" });
    // Strings, so that the test runner leaves the page's dynamic imports alone.
    await page.evaluate(`(async () => {
      console.log("[Test] mail bob@example.com file /home/bob/notes.txt", 3, true);
      console.warn('[Test] payload {"api_key": "sk-live-123"} password: hunter2 status=ok');
      console.error("[Test] failed", new TypeError("secret message"));
      console.log("[Test] code ABCD-1234-EFGH-5678-IJKL");
      const api = await import("/src/foundation/api/index.ts");
      await api.getTranscript("rec_42").catch(() => {});
    })()`);
    await page.goto("about:blank"); // pagehide: the unload upload

    await expect.poll(async () => (await standin.logs()).last_upload.hud ?? [], { timeout: 10_000 }).not.toEqual([]);
    const lines = (await standin.logs()).last_upload.hud!;
    // the test's own lines (the HUD view logs lines of its own too)
    const texts = lines
      .map((l) => l.replace(/^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z\] /, ""))
      .filter((t) => /^\[\w+\] \[(Test|API)\]/.test(t));
    expect(texts).toEqual([
      "[INFO] [Test] mail <redacted-email> file <redacted-path> 3 true",
      '[WARN] [Test] payload {"api_key": "<redacted>"} password=<redacted> status=ok',
      "[ERROR] [Test] failed error_type=TypeError",
      "[INFO] [Test] code <redacted-recovery-code>",
      "[INFO] [API] request method=GET path=<redacted>",
      "[ERROR] [API] error method=GET path=<redacted> status=404 error_type=HttpError",
    ]);
    for (const secret of SECRETS) expect(lines.join("\n")).not.toContain(secret);

    const upload = (await standin.requests()).requests.find((r) => r.path === "/api/logs/frontend")!;
    expect(upload.headers.origin).toBe("http://localhost:1420");
    expect(JSON.parse(upload.body).source).toBe("hud");
    await page.close();
  });

  it("uploads every ten seconds while the page lives", async () => {
    const page = await tb.browser.newPage();
    await page.goto(appUrl("/popup/error"));
    await page.evaluate(() => console.log("[Test] periodic"));
    const uploads = async () => (await standin.requests()).requests.filter((r) => r.path === "/api/logs/frontend");
    await expect.poll(async () => (await uploads()).length, { timeout: 15_000, interval: 250 }).toBeGreaterThan(0);
    const [first] = await uploads();
    expect(JSON.parse(first!.body)).toMatchObject({ source: "main", frontend_logs: expect.arrayContaining([expect.stringContaining("[INFO] [Test] periodic")]) });
    await page.close();
  });
});
