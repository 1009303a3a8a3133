// The HUD windows in Chromium against the stand-in engine, each page one
// window of the shell's test double: the recording control handing over to
// the HUD, the live preview card expanding, and dragging with snapping.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { installMockInternals } from "../../../../appshell/js/src/mocks/install";
import { appUrl, standin, useTestBrowser } from "../../test/browser";
import { installHudShell, readHudShellWindow, type HudShellConfig, type HudShellMonitor, type HudShellWindowState } from "../../test/hud-shell";

const tb = useTestBrowser({ resetStandin: true });
const LABELS = ["main", "hud", "recording-control", "snap-guide"];

let context: BrowserContext;
const consoleLines: string[] = [];
/** Pages whose event socket is open (a strict-mode first socket may open on the engine's side and close again). */
let connectedPages = new Set<Page>();

beforeEach(async () => {
  await standin.call("DELETE", "/__standin/dictation/config");
  await standin.setState({ eula_state: "ready" });
  await standin.call("PUT", "/__standin/dictation/config", { start_delay_ms: 400, level_interval_ms: 100 });
  context = await tb.browser.newContext();
  connectedPages = new Set();
});

afterEach(async ({ task }) => {
  await standin.call("POST", "/__standin/dictation/cancel").catch(() => {});
  await context.close();
  // A page that loaded again under the test (a test's page never reloads by
  // itself) is named with what the development server's client said.
  const reloads = consoleLines.filter((l) => l.includes(" loaded again ") || /\[vite\] (?!connect)/.test(l));
  if (task.result?.state === "fail" && reloads.length > 0) console.error(reloads.join("\n"));
  consoleLines.length = 0;
});

async function openWindow(label: string, path: string, storage: Record<string, string>, shell: HudShellConfig = {}): Promise<Page> {
  const page = await context.newPage();
  await page.addInitScript((items: Record<string, string>) => {
    for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
  }, storage);
  await page.addInitScript(installMockInternals, { current: label, others: LABELS.filter((l) => l !== label), share: true });
  await page.addInitScript(installHudShell, shell);
  let navigations = 0;
  page.on("framenavigated", (frame) => {
    if (frame === page.mainFrame() && ++navigations > 1) consoleLines.push(`${label}: loaded again ${frame.url()}`);
  });
  page.on("console", (m) => {
    consoleLines.push(`${label}: ${m.text()}`);
    if (m.text().startsWith("[WS] connected")) connectedPages.add(page);
  });
  await page.goto(appUrl(path));
  return page;
}

/** Waits until every page's own event socket is open, so that it hears the engine's next message. */
async function connected(...pages: Page[]): Promise<void> {
  await expect.poll(() => pages.every((p) => connectedPages.has(p)), { timeout: 10_000 }).toBe(true);
}

const win = (page: Page, label: string) => page.evaluate(readHudShellWindow, label) as Promise<HudShellWindowState>;

const CONTROL_WANTED = { "tq-recording-control-visible": "true", "tq-screen-reader-detected": "false", "tq-theme": "light" };

/** Two 1920 x 1080 monitors side by side, each with a 40 px panel at the bottom. */
const monitorAt = (name: string, x: number): HudShellMonitor => ({
  name,
  position: { x, y: 0 },
  size: { width: 1920, height: 1080 },
  workArea: { position: { x, y: 0 }, size: { width: 1920, height: 1040 } },
  scaleFactor: 1,
});
const TWO_MONITORS = [monitorAt("left", 0), monitorAt("right", 1920)];

describe("recording control and HUD", () => {
  it("a click on the control shows the arming control in the same place, then the recording controls; never both visible", async () => {
    const hud = await openWindow("hud", "/hud", CONTROL_WANTED);
    const control = await openWindow("recording-control", "/recording-control", CONTROL_WANTED);
    await connected(hud, control);

    // The HUD parks hidden at the arming place; the control shows at the anchor.
    await expect.poll(() => win(control, "recording-control")).toMatchObject({ visible: true, x: 918, y: 918, width: 84, height: 40 });
    expect(await win(hud, "hud")).toMatchObject({ visible: false, x: 894, y: 912, width: 132, height: 52 });

    await control.getByTestId("recording-control-window-root").hover();
    await control.getByRole("button", { name: "Start dictation" }).click();

    await hud.getByTestId("hud-arming-indicator").waitFor();
    await expect.poll(() => win(hud, "hud")).toMatchObject({ visible: true, x: 894, y: 912 });
    await expect.poll(() => win(control, "recording-control")).toMatchObject({ visible: false });
    // The arming card and the launcher share their centre and their bottom edge.
    // (the page's viewport is not the window's size: measure the card against the root, which fills the window)
    const card = (await hud.getByTestId("persistent-recording-vessel").boundingBox())!;
    const root = (await hud.getByTestId("hud-root").boundingBox())!;
    expect(card.x + card.width / 2).toBeCloseTo(root.x + root.width / 2, 0);
    expect(root.y + root.height - (card.y + card.height)).toBeCloseTo(8, 0);
    expect(894 + 132 / 2).toBe(918 + 84 / 2);
    expect(912 + 52 - 8).toBe(918 + 40 - 2);
    await expect.poll(async () => (await hud.getByTestId("persistent-recording-vessel").boundingBox())!.width).toBeCloseTo(112, 0);

    await hud.getByTestId("hud-recording-controls").waitFor();
    const recorded = (await standin.requests()).requests.filter((r) => r.path === "/api/dictation/start");
    expect(recorded.map((r) => r.headers["x-talvenquirrel-client"])).toEqual(["hud-v1"]);

    await hud.getByRole("button", { name: "Finish and type" }).click();
    await hud.getByTestId("dictation-processing-spinner").waitFor();
    // Processing ends; after the hide delay the HUD parks and the control comes back.
    await expect.poll(() => win(control, "recording-control"), { timeout: 5000 }).toMatchObject({ visible: true, x: 918, y: 918 });
    expect(await win(hud, "hud")).toMatchObject({ visible: false, x: 894, y: 912 });

    // Both pages saw every change: after each settled moment at most one window was visible.
    const changes = await hud.evaluate(() => (window as unknown as { __hudShell: { changes: Array<{ at: number; label: string; visible: boolean }> } }).__hudShell.changes);
    const visible = new Map<string, boolean>();
    let both = 0;
    for (const c of changes.filter((x) => x.label === "hud" || x.label === "recording-control")) {
      visible.set(c.label, c.visible);
      if (visible.get("hud") && visible.get("recording-control")) both++;
    }
    expect(both).toBe(0);
  });

  it("on two monitors, the arming control appears where the launcher was clicked, not on the HUD's monitor", async () => {
    // The control was left on the right monitor; the HUD's window stands on the left one.
    const storage = { ...CONTROL_WANTED, "hud-position": JSON.stringify({ x: 2820, y: 900 }) };
    const shell = { monitors: TWO_MONITORS, positions: { hud: { x: 100, y: 100 }, "recording-control": { x: 2000, y: 500 } } };
    const hud = await openWindow("hud", "/hud", storage, shell);
    const control = await openWindow("recording-control", "/recording-control", storage, shell);
    await connected(hud, control);

    await expect.poll(() => win(control, "recording-control")).toMatchObject({ visible: true, x: 2838, y: 898 });
    await expect.poll(() => win(hud, "hud")).toMatchObject({ visible: false, x: 2814, y: 892, width: 132, height: 52 });
    await control.getByTestId("recording-control-window-root").hover();
    await control.getByRole("button", { name: "Start dictation" }).click();
    await hud.getByTestId("hud-arming-indicator").waitFor();
    await expect.poll(() => win(hud, "hud")).toMatchObject({ visible: true, x: 2814, y: 892 });
    await expect.poll(() => win(control, "recording-control")).toMatchObject({ visible: false });
  });

  it("a refused start brings the control back", async () => {
    await standin.call("PUT", "/__standin/dictation/config", { start: "reject" });
    const hud = await openWindow("hud", "/hud", CONTROL_WANTED);
    const control = await openWindow("recording-control", "/recording-control", CONTROL_WANTED);
    await connected(hud, control);
    await expect.poll(() => win(control, "recording-control")).toMatchObject({ visible: true });
    await control.getByTestId("recording-control-window-root").hover();
    await control.getByRole("button", { name: "Start dictation" }).click();
    await expect.poll(() => win(control, "recording-control"), { timeout: 5000 }).toMatchObject({ visible: true });
    await expect.poll(() => win(hud, "hud")).toMatchObject({ visible: false });
    const logs = await control.evaluate(() => (window as unknown as { __hudShell: unknown }).__hudShell);
    expect(logs).toBeTruthy();
  });
});

describe("live preview card", () => {
  it("shows the words as they come, expands over the work area, and opens compact for the next dictation", async () => {
    const hud = await openWindow("hud", "/hud", { "tq-theme": "dark" });
    await connected(hud);
    const text = Array.from({ length: 60 }, (_, i) => `word${i}`).join(" ");
    await standin.call("POST", "/__standin/dictation/run", { origin: "push_to_talk", preview_enabled: true, preview_interval_ms: 15, text });

    const card = hud.getByTestId("live-preview-card");
    await expect.poll(() => hud.getByTestId("preview-text").textContent(), { timeout: 5000 }).toBe(text);
    expect(await card.getAttribute("data-expanded")).toBe("false");
    await expect.poll(() => win(hud, "hud")).toMatchObject({ visible: true, width: 360, height: 192, x: 780, y: 780 });
    // the compact well scrolled to its newest line
    const well = hud.getByTestId("preview-well");
    expect(await well.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight)).toBeLessThanOrEqual(4);

    await hud.getByRole("button", { name: "Expand preview" }).click();
    await expect.poll(() => card.getAttribute("data-expanded")).toBe("true");
    await expect.poll(() => win(hud, "hud")).toMatchObject({ width: 560, x: 680 });
    const expanded = await win(hud, "hud");
    expect(expanded.height).toBeGreaterThanOrEqual(392);
    expect(expanded.y).toBe((1040 - expanded.height) / 2);
    await expect.poll(async () => (await card.boundingBox())!.width).toBeCloseTo(520, 0);
    await hud.getByRole("button", { name: "Collapse preview" }).waitFor();

    await standin.call("POST", "/__standin/dictation/run", { origin: "push_to_talk", preview_enabled: true, preview_interval_ms: 15, text: "next one" });
    await expect.poll(() => hud.getByTestId("preview-text").textContent(), { timeout: 5000 }).toBe("next one");
    expect(await card.getAttribute("data-expanded")).toBe("false");
    await expect.poll(() => win(hud, "hud")).toMatchObject({ width: 360, height: 192 });
  });
});

describe("an engine restart", () => {
  it("the HUD follows the restarted engine's dictations, whose recording ids begin at 1 again", async () => {
    const hud = await openWindow("hud", "/hud", { "tq-theme": "light" });
    await connected(hud);
    const opened = () => consoleLines.filter((l) => l.startsWith("hud: [WS] connected")).length;
    const before = opened();
    const text = () => hud.getByTestId("preview-text").textContent({ timeout: 200 }).catch(() => null);

    // A dictation or two of the first run, the last one finished.
    for (const words of ["first run one", "first run two"]) {
      await standin.call("POST", "/__standin/dictation/run", { origin: "push_to_talk", preview_enabled: true, preview_interval_ms: 15, text: words });
      await expect.poll(text).toBe(words);
      await standin.call("POST", "/__standin/dictation/complete", {});
      await expect.poll(() => win(hud, "hud"), { timeout: 5000 }).toMatchObject({ visible: false });
    }
    const { last_recording_id: lastOfFirstRun } = await standin.call("GET", "/__standin/dictation");
    expect(lastOfFirstRun).toBeGreaterThanOrEqual(2);

    // The engine stops and comes back as a new process; the HUD's socket reconnects.
    await standin.call("POST", "/__standin/offline", { ms: 600, restart: true });
    await expect.poll(opened, { timeout: 15_000 }).toBeGreaterThan(before);

    const { recording_id } = await standin.call("POST", "/__standin/dictation/run", {
      origin: "push_to_talk",
      preview_enabled: true,
      preview_interval_ms: 15,
      text: "after the restart",
    });
    expect(recording_id).toBe(1);
    await expect.poll(() => win(hud, "hud")).toMatchObject({ visible: true });
    await expect.poll(text).toBe("after the restart");
    await standin.call("POST", "/__standin/dictation/complete", {});
    await expect.poll(() => win(hud, "hud"), { timeout: 5000 }).toMatchObject({ visible: false });
  });
});

describe("a flood of message types", () => {
  it("leaves nothing behind in the HUD: no line and no memory per type, and the next dictation shows", async () => {
    const hud = await openWindow("hud", "/hud", {});
    await connected(hud);
    const cdp = await context.newCDPSession(hud);
    const heap = async () => {
      await cdp.send("HeapProfiler.collectGarbage");
      return (await cdp.send("Runtime.getHeapUsage")).usedSize;
    };
    const before = await heap();

    // 20,000 types no window knows, each 1,000 characters long
    const pad = "x".repeat(1000);
    for (let from = 0; from < 20_000; from += 2_000) {
      const frames = Array.from({ length: 2_000 }, (_, i) => ({ type: `flood.${from + i}.${pad}` }));
      await standin.call("POST", "/__standin/push", { frames });
    }
    await standin.call("POST", "/__standin/dictation/run", { origin: "toggle" });
    await expect.poll(() => win(hud, "hud"), { timeout: 15_000 }).toMatchObject({ visible: true });

    expect(consoleLines.filter((l) => l.includes("first message_type=flood."))).toEqual([]);
    expect((await heap()) - before).toBeLessThan(5_000_000);
  });
});

describe("the preview well", () => {
  const words = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => `word${from + i}`).join(" ");
  const previewFrame = (revision: number, text: string) => ({
    frame: { type: "transcription.preview", recording_id: "$current", presentation_version: 1, revision, text, stable_char_count: 0, mutable_start_char_count: 0, freeze: false },
  });

  it("keeps up with a long dictation: a 50,000-character preview shows at once, and each word more costs only itself", async () => {
    const hud = await openWindow("hud", "/hud", { "tq-theme": "light" });
    await connected(hud);
    let text = words(0, 6000).slice(0, 50_000);
    await standin.call("POST", "/__standin/dictation/script", {
      wait: true,
      steps: [
        {
          frame: { type: "dictation.state", recording_id: "$next", phase: "recording", origin: "push_to_talk", hud_enabled: true, preview_enabled: true, screen_reader_detected: false },
        },
        previewFrame(1, text),
      ],
    });
    const shown = () => hud.getByTestId("preview-text").evaluate((el) => el.textContent!.length, undefined, { timeout: 200 }).catch(() => 0);
    await expect.poll(shown, { timeout: 10_000 }).toBe(text.length);

    // What the page's grapheme segmenter walks from here on, counted in
    // clusters: the work a revision costs, which the machine's speed does not
    // change.
    await hud.evaluate(() => {
      const counter = window as unknown as { __clustersWalked: number };
      counter.__clustersWalked = 0;
      const segment = Intl.Segmenter.prototype.segment;
      Intl.Segmenter.prototype.segment = function (this: Intl.Segmenter, input: string) {
        const segments = segment.call(this, input);
        return new Proxy(segments, {
          get(target, key) {
            if (key === Symbol.iterator) {
              return function* () {
                for (const s of target) {
                  counter.__clustersWalked += 1;
                  yield s;
                }
              };
            }
            const value = Reflect.get(target, key, target) as unknown;
            return typeof value === "function" ? value.bind(target) : value;
          },
        });
      };
    });

    // forty revisions, one word more each, as fast as the engine sends them
    for (let revision = 2; revision <= 41; revision++) {
      text += ` more${revision}`;
      await standin.call("POST", "/__standin/dictation/script", { steps: [previewFrame(revision, text)] });
    }
    await expect.poll(shown, { timeout: 30_000 }).toBe(text.length);
    // each word more costs only itself: far from the 50,000 clusters a
    // revision split whole would walk, forty times over
    const walked = await hud.evaluate(() => (window as unknown as { __clustersWalked: number }).__clustersWalked);
    expect(walked).toBeLessThan(40 * 1_000);
    // the text drawn as text: elements only for the clusters still being revealed
    expect(await hud.locator("[data-testid=preview-text] *").count()).toBeLessThan(500);
    const well = hud.getByTestId("preview-well");
    await expect.poll(() => well.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight)).toBeLessThanOrEqual(4);
  });

  it("stays on its newest line while the text grows without changing, and leaves a reader who scrolled up where they are", async () => {
    const hud = await openWindow("hud", "/hud", { "tq-theme": "light" });
    await connected(hud);
    const first = words(0, 40);
    // One message with the whole text, as a short dictation sends it.
    await standin.call("POST", "/__standin/dictation/script", {
      wait: true,
      steps: [
        {
          frame: { type: "dictation.state", recording_id: "$next", phase: "recording", origin: "push_to_talk", hud_enabled: true, preview_enabled: true, screen_reader_detected: false },
        },
        previewFrame(1, first),
      ],
    });
    const well = hud.getByTestId("preview-well");
    const left = () => well.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight);
    await expect.poll(() => hud.getByTestId("preview-text").textContent()).toBe(first);
    await expect.poll(left).toBeLessThanOrEqual(4);

    // The text's face changes under it (as when the preview's font arrives late): more lines, the same text.
    const lines = await well.evaluate((el) => el.scrollHeight);
    await hud.addStyleTag({ content: "[data-testid=preview-text] { letter-spacing: 0.3em !important; }" });
    await expect.poll(() => well.evaluate((el) => el.scrollHeight)).toBeGreaterThan(lines + 20);
    await expect.poll(left).toBeLessThanOrEqual(4);

    // Scrolled up by the reader: new words and a growing text leave the view alone.
    const box = (await well.boundingBox())!;
    await hud.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await hud.mouse.wheel(0, -60);
    await expect.poll(left).toBeGreaterThan(40);
    const top = await well.evaluate((el) => el.scrollTop);
    await standin.call("POST", "/__standin/dictation/script", { wait: true, steps: [previewFrame(2, words(0, 60))] });
    await expect.poll(() => hud.getByTestId("preview-text").textContent()).toBe(words(0, 60));
    await hud.addStyleTag({ content: "[data-testid=preview-text] { letter-spacing: 0.4em !important; }" });
    await hud.waitForTimeout(200);
    expect(await well.evaluate((el) => el.scrollTop)).toBe(top);

    // Back at the end, the well follows the newest words again.
    await hud.mouse.wheel(0, 5000);
    await expect.poll(left).toBeLessThanOrEqual(4);
    await standin.call("POST", "/__standin/dictation/script", { wait: true, steps: [previewFrame(3, words(0, 80))] });
    await expect.poll(() => hud.getByTestId("preview-text").textContent()).toBe(words(0, 80));
    await expect.poll(left).toBeLessThanOrEqual(4);
  });
});

describe("dragging", () => {
  it("the recording control follows the pointer past 5 px, snaps to the centre line and stores the anchor after the last move", async () => {
    const control = await openWindow("recording-control", "/recording-control", CONTROL_WANTED, { moveDelayMs: 30 });
    await expect.poll(() => win(control, "recording-control"), { timeout: 5000 }).toMatchObject({ visible: true, x: 918, y: 918 });

    const root = control.getByTestId("recording-control-window-root");
    const box = (await root.boundingBox())!;
    const start = { x: box.x + 10, y: box.y + box.height - 6 };
    await control.mouse.move(start.x, start.y);
    await control.mouse.down();
    await control.mouse.move(start.x + 3, start.y);
    await control.waitForTimeout(50);
    expect((await win(control, "snap-guide")).visible).toBe(false);

    // 20 px to the right: the centre lands 20 px off the line and snaps back onto it.
    for (let dx = 5; dx <= 20; dx += 5) await control.mouse.move(start.x + dx, start.y - 100);
    await expect.poll(() => win(control, "snap-guide")).toMatchObject({ visible: true, width: 1, height: 1080, x: 960, y: 0, ignoreCursorEvents: true });
    // far off the line: no snap
    await control.mouse.move(start.x + 200, start.y - 100);
    await control.mouse.up();

    await expect.poll(() => control.evaluate(() => localStorage.getItem("hud-position"))).toBe(JSON.stringify({ x: 918 + 200 - 18, y: 918 - 100 + 2 }));
    const shell = await control.evaluate(() => (window as unknown as { __hudShell: { moves: Array<{ x: number; y: number }>; redraws: number } }).__hudShell);
    // while the centre was within 30 px of the line, every move put it on the line
    expect(shell.moves[0]!.x).toBe(918);
    expect(shell.moves.at(-1)).toEqual({ x: 1118, y: 818 });
    expect(shell.redraws).toBeGreaterThanOrEqual(3);
    expect((await win(control, "snap-guide")).visible).toBe(false);
  });

  it("a press that moves under 5 px, or one that leaves the window before it does, neither moves the control nor stores an anchor", async () => {
    const control = await openWindow("recording-control", "/recording-control", CONTROL_WANTED, { moveDelayMs: 10 });
    await expect.poll(() => win(control, "recording-control"), { timeout: 5000 }).toMatchObject({ visible: true, x: 918, y: 918 });
    const box = (await control.getByTestId("recording-control-window-root").boundingBox())!;
    const start = { x: box.x + 10, y: box.y + box.height - 6 };
    const shell = () => control.evaluate(() => (window as unknown as { __hudShell: { moves: unknown[] } }).__hudShell.moves.length);

    // 4 px in all: a click, not a drag
    await control.mouse.move(start.x, start.y);
    await control.mouse.down();
    await control.mouse.move(start.x + 2, start.y);
    await control.mouse.move(start.x + 4, start.y);
    await control.mouse.up();
    await control.waitForTimeout(200);
    expect(await shell()).toBe(0);

    // pressed, then out of the window before 5 px: the press is over; coming back and pulling far does not drag
    await control.mouse.move(start.x, start.y);
    await control.mouse.down();
    await control.mouse.move(start.x + 3, start.y);
    await control.mouse.move(-20, -20);
    await control.mouse.move(start.x, start.y);
    await control.mouse.move(start.x + 150, start.y - 80);
    await control.mouse.up();

    await control.waitForTimeout(300);
    expect(await shell()).toBe(0);
    expect(await control.evaluate(() => localStorage.getItem("hud-position"))).toBeNull();
    expect(await win(control, "recording-control")).toMatchObject({ x: 918, y: 918 });
    expect((await win(control, "snap-guide")).visible).toBe(false);
  });

  it("a drag onto another monitor keeps snapping to the centre line of the monitor it began on", async () => {
    const control = await openWindow("recording-control", "/recording-control", CONTROL_WANTED, { monitors: TWO_MONITORS });
    await control.setViewportSize({ width: 2600, height: 1100 });
    await expect.poll(() => win(control, "recording-control"), { timeout: 5000 }).toMatchObject({ visible: true, x: 918, y: 918 });

    const root = control.getByTestId("recording-control-window-root");
    const box = (await root.boundingBox())!;
    const start = { x: box.x + 10, y: box.y + box.height - 6 };
    await control.mouse.move(start.x, start.y);
    await control.mouse.down();
    // Across to the right monitor: the control's centre ends 20 px beside that monitor's centre line (2880).
    for (let dx = 100; dx <= 1900; dx += 100) await control.mouse.move(start.x + dx, start.y - 100);
    await control.mouse.move(start.x + 1940, start.y - 100);
    await expect.poll(() => win(control, "recording-control")).toMatchObject({ x: 918 + 1940, y: 818 });
    await control.mouse.up();
    await expect.poll(() => control.evaluate(() => localStorage.getItem("hud-position"))).toBe(JSON.stringify({ x: 918 + 1940 - 18, y: 820 }));
    // on the way, only the left monitor's centre line (960) pulled the control
    const moves = await control.evaluate(() => (window as unknown as { __hudShell: { moves: Array<{ x: number }> } }).__hudShell.moves);
    expect(moves.filter((m) => m.x === 2880 - 42)).toEqual([]);
    expect((await win(control, "snap-guide"))).toMatchObject({ visible: false, x: 960, height: 1080 });
  });

  it("a drag begun while the window's place is still being read keeps the control where it was grabbed", async () => {
    // The shell answers where the window is only after 150 ms.
    const control = await openWindow("recording-control", "/recording-control", CONTROL_WANTED, { moveDelayMs: 10, readDelayMs: 150 });
    await expect.poll(() => win(control, "recording-control"), { timeout: 5000 }).toMatchObject({ visible: true, x: 918, y: 918 });

    const box = (await control.getByTestId("recording-control-window-root").boundingBox())!;
    const start = { x: box.x + 10, y: box.y + box.height - 6 };
    await control.mouse.move(start.x, start.y);
    await control.mouse.down();
    for (let dy = 20; dy <= 100; dy += 20) await control.mouse.move(start.x + 200, start.y - dy);
    await expect.poll(() => win(control, "snap-guide")).toMatchObject({ visible: true });
    await expect.poll(() => win(control, "recording-control")).toMatchObject({ x: 1118, y: 818 });
    await control.mouse.up();
    await expect.poll(() => control.evaluate(() => localStorage.getItem("hud-position"))).toBe(JSON.stringify({ x: 1100, y: 820 }));
  });

  it("a click while the HUD hides stores the anchor of the card still on screen, not of the pill the presentation names", async () => {
    // A closing preview card: still 360 x 192 through the hide delay, at the default anchor (900, 920).
    const hud = await openWindow("hud", "/hud", {});
    await connected(hud);
    await standin.call("POST", "/__standin/dictation/run", { origin: "push_to_talk", preview_enabled: true, preview_interval_ms: 15, text: "a few words" });
    const card = hud.getByTestId("live-preview-card");
    await expect.poll(() => win(hud, "hud")).toMatchObject({ visible: true, x: 780, y: 780, width: 360, height: 192 });
    await standin.call("POST", "/__standin/dictation/complete", {});
    await expect.poll(() => card.getAttribute("data-closing"), { timeout: 5000 }).toBe("true");
    const box = (await card.boundingBox())!;
    await hud.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await expect.poll(() => hud.evaluate(() => localStorage.getItem("hud-position"))).toBe(JSON.stringify({ x: 900, y: 920 }));
  });

  it("clicks on the HUD after a cancelled dictation leave the anchor where the arming control stood", async () => {
    const hud = await openWindow("hud", "/hud", CONTROL_WANTED);
    const control = await openWindow("recording-control", "/recording-control", CONTROL_WANTED);
    await connected(hud, control);
    await expect.poll(() => win(control, "recording-control")).toMatchObject({ visible: true, x: 918, y: 918 });
    await control.getByTestId("recording-control-window-root").hover();
    await control.getByRole("button", { name: "Start dictation" }).click();
    await hud.getByTestId("hud-recording-controls").waitFor();
    await hud.getByRole("button", { name: "Cancel dictation" }).click();
    // through the hide delay (132 x 52, the active control's size) and after the park (the arming size)
    await expect.poll(() => hud.getByTestId("hud-root").getAttribute("data-presentation")).toBe("hidden");
    const root = (await hud.getByTestId("hud-root").boundingBox())!;
    await hud.mouse.click(root.x + root.width / 2, root.y + root.height - 20);
    await expect.poll(() => hud.evaluate(() => localStorage.getItem("hud-position"))).toBe(JSON.stringify({ x: 900, y: 920 }));
    await expect.poll(() => win(hud, "hud")).toMatchObject({ visible: false, x: 894, y: 912, width: 132, height: 52 });
    await hud.mouse.click(root.x + root.width / 2, root.y + root.height - 20);
    await hud.waitForTimeout(200);
    expect(await hud.evaluate(() => localStorage.getItem("hud-position"))).toBe(JSON.stringify({ x: 900, y: 920 }));
    await expect.poll(() => win(control, "recording-control")).toMatchObject({ visible: true, x: 918, y: 918 });
  });

  it("the HUD's pill drags with the framework and snaps its centre to the centre line", async () => {
    const hud = await openWindow("hud", "/hud", {});
    await connected(hud);
    await standin.call("POST", "/__standin/dictation/run", { origin: "toggle" });
    await expect.poll(() => win(hud, "hud")).toMatchObject({ visible: true, x: 880, y: 898 });
    const box = (await hud.getByTestId("hud-root").boundingBox())!;
    const start = { x: box.x + 20, y: box.y + 20 };
    await hud.mouse.move(start.x, start.y);
    await hud.mouse.down();
    for (let dx = 4; dx <= 24; dx += 4) await hud.mouse.move(start.x + dx, start.y - 50);
    await expect.poll(() => win(hud, "hud")).toMatchObject({ x: 880, y: 848 });
    await hud.mouse.move(start.x + 120, start.y - 50);
    await hud.mouse.up();
    await expect.poll(() => hud.evaluate(() => localStorage.getItem("hud-position"))).toBe(JSON.stringify({ x: 1020, y: 870 }));
    expect((await win(hud, "snap-guide")).visible).toBe(false);
  });
});
