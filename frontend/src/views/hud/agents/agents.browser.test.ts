// The HUD's agent cards in the real HUD page (the shell's test double around
// it), against the stand-in engine's agent scenarios: an agent's turn through
// the expanded card to a dictated reply that the engine receives for its
// session, a question answered by keys, permission requests allowed and
// denied, and two sessions switched by keyboard. jsdom has no layout, focus
// or pointer capture; these need a browser.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { installMockInternals } from "../../../../../appshell/js/src/mocks/install";
import { appUrl, standin, useTestBrowser } from "../../../test/browser";
import { installHudShell, readHudShellWindow, type HudShellWindowState } from "../../../test/hud-shell";

const tb = useTestBrowser({ resetStandin: true });
const LABELS = ["main", "hud", "recording-control", "snap-guide"];

let context: BrowserContext;

interface Received {
  client: number;
  message: Record<string, any>;
  effect: string;
}

const agents = () => standin.call<{ received: Received[]; delivered: Array<Record<string, any>>; sessions: Array<Record<string, any>> }>("GET", "/__standin/agents");
/** What the HUD sent of one type (the select messages aside, which the HUD sends on every change of session). */
const sentOf = async (type: string) => (await agents()).received.filter((r) => r.message.type === type);

beforeEach(async () => {
  await standin.call("DELETE", "/__standin/agents");
  await standin.setState({ eula_state: "ready", config: { claude_reply_auto_submit: false, claude_reply_grace_seconds: 20 } });
  context = await tb.browser.newContext();
});

afterEach(async () => {
  await context.close();
  await standin.call("DELETE", "/__standin/agents");
});

async function openHud(theme = "light"): Promise<Page> {
  const page = await context.newPage();
  await page.addInitScript((t: string) => localStorage.setItem("tq-theme", t), theme);
  await page.addInitScript(installMockInternals, { current: "hud", others: LABELS.filter((l) => l !== "hud"), share: true });
  await page.addInitScript(installHudShell, {});
  let connected = false;
  page.on("console", (m) => {
    if (m.text().startsWith("[WS] connected")) connected = true;
  });
  await page.goto(appUrl("/hud"));
  await expect.poll(() => connected, { timeout: 10_000 }).toBe(true);
  return page;
}

const win = (page: Page) => page.evaluate(readHudShellWindow, "hud") as Promise<HudShellWindowState>;
const post = (path: string, body: unknown) => standin.call("POST", `/__standin/agents/${path}`, body);

describe("an agent session in the HUD", () => {
  it("takes the agent's turn through the expanded card to a dictated reply that the engine receives for that session", async () => {
    const hud = await openHud();
    const { session_handle: shop } = await post("sessions", { agent: "claude", source_name: "shop-api" });
    await post("sessions", { agent: "codex", source_name: "docs" });
    await post("responses", { session_handle: shop, text: "I updated the API.\nShall I deploy it?\n🔊 Updated the API." });

    // The compact pill, named for the session, sized by the window.
    const pill = hud.getByTestId("compact-claude-pill");
    await expect.poll(() => pill.getAttribute("aria-label")).toContain("Claude, shop api. I updated the API.\nShall I deploy it?");
    await expect.poll(() => win(hud)).toMatchObject({ visible: true, width: 360, height: 200 });

    // A double-click opens the session's console view: the card, its tabs and the editor.
    await hud.getByTestId("hud-root").dblclick({ position: { x: 5, y: 5 } });
    const card = hud.getByTestId("claude-expanded-card");
    await expect.poll(() => card.getAttribute("data-console-view")).toBe("true");
    expect(await hud.getByTestId("claude-response-text").textContent()).toBe("I updated the API.\nShall I deploy it?");
    await expect.poll(() => hud.getByRole("tab", { selected: true }).getAttribute("aria-label")).toBe("Claude, shop-api. New response you have not read. Current session.");
    await expect.poll(() => win(hud)).toMatchObject({ visible: true, width: 420, focusable: true });
    const editor = hud.getByRole("textbox", { name: "Edit your reply" });
    await expect.poll(() => editor.evaluate((el) => el === document.activeElement)).toBe(true);

    // The person dictates the reply: the rail shows it live, then as a draft.
    const rail = hud.getByTestId("claude-reply-rail");
    await post("dictate", { to: "session", session_handle: shop, text: "yes deploy it", word_ms: 150, processing_ms: 200 });
    await expect.poll(() => rail.getAttribute("data-rail-phase")).toBe("live");
    await expect.poll(() => hud.getByTestId("claude-reply-rail-text").textContent()).toBe("yes deploy it");
    await expect.poll(() => rail.getAttribute("data-rail-phase")).toBe("draft");

    // A click opens the draft for editing; typed words join it; Enter sends it.
    await rail.click();
    await expect.poll(() => rail.getAttribute("data-rail-phase")).toBe("editing");
    await expect.poll(() => editor.inputValue()).toBe("yes deploy it");
    await editor.press("End");
    await editor.pressSequentially(" now");
    await expect.poll(async () => (await agents()).sessions.find((s) => s.session_handle === shop)?.draft_text).toBe("yes deploy it now");
    await editor.press("Enter");

    await expect.poll(async () => (await agents()).delivered).toEqual([expect.objectContaining({ session_handle: shop, text: "yes deploy it now" })]);
    // the reply went out: the console view closes
    await expect.poll(() => card.count()).toBe(0);
    const submits = await sentOf("agent.response.draft.submit");
    expect(submits.map((r) => r.message)).toEqual([
      { type: "agent.response.draft.submit", version: 1, session_handle: shop, generation: expect.any(Number), text: "yes deploy it now" },
    ]);
    expect(submits[0]!.effect).toBe("delivered");
  });

  it("switches between two sessions by keyboard in the console view", async () => {
    const hud = await openHud("dark");
    const { session_handle: web } = await post("sessions", { agent: "claude", source_name: "web", latest_response: "Styled the header." });
    const { session_handle: api } = await post("sessions", { agent: "codex", source_name: "api", latest_response: "Added the endpoint.", can_reply: false });
    await post("responses", { session_handle: web, text: "Styled the header." });
    await hud.getByTestId("compact-claude-pill").waitFor();
    await hud.getByTestId("hud-root").dblclick({ position: { x: 5, y: 5 } });
    const tabs = hud.getByRole("tablist", { name: "Coding agent sessions" });
    await expect.poll(() => tabs.getAttribute("data-holds-keyboard")).toBe("true");
    const selected = () => hud.getByRole("tab", { selected: true }).getAttribute("aria-label");
    const text = () => hud.getByTestId("claude-response-text").textContent();

    await hud.keyboard.press("Control+2");
    await expect.poll(selected).toBe("Codex, api. Read only for now. Reply in your terminal. Current session.");
    await expect.poll(text).toBe("Added the endpoint.");
    expect(await hud.getByTestId("claude-reply-rail-text").textContent()).toBe("Reply in your terminal for now");
    await hud.keyboard.press("Control+3");
    await hud.keyboard.press("Control+Tab");
    await expect.poll(text).toBe("Styled the header.");
    await hud.keyboard.press("Control+Shift+Tab");
    await expect.poll(selected).toContain("Codex, api.");
    const selects = async () => (await sentOf("agent.sessions.select")).map((r) => r.message.session_handle);
    // each choice is told, and each change of the selected session once more (the last on its way as the view shows it)
    await expect.poll(async () => (await selects()).slice(-6)).toEqual([api, api, web, web, api, api]);
    // Escape leaves the console view
    await hud.keyboard.press("Escape");
    await expect.poll(() => hud.getByTestId("claude-expanded-card").count()).toBe(0);
  });
});

describe("questions and permission requests", () => {
  it("a question is answered by keys and shows the answer as sent", async () => {
    const hud = await openHud();
    const { session_handle } = await post("sessions", { agent: "claude", source_name: "docs-site" });
    await post("questions", {
      session_handle,
      questions: [{ question: "Which database should the tests use?", options: [{ label: "SQLite", description: "in memory" }, "Postgres", "MySQL"] }],
    });
    const pill = hud.getByTestId("compact-claude-pill");
    await expect.poll(() => pill.getAttribute("aria-label")).toBe("Claude, docs site asked. Waiting for Claude. Which database should the tests use?");
    await hud.getByTestId("claude-question-badge").waitFor();

    await hud.getByTestId("hud-root").dblclick({ position: { x: 5, y: 5 } });
    const panel = hud.getByTestId("agent-question-panel");
    await expect.poll(() => panel.getAttribute("aria-label")).toBe("Claude, docs site asked a question");
    expect(await hud.getByTestId("agent-question-action").textContent()).toBe("Waiting for Claude");
    await expect.poll(() => win(hud)).toMatchObject({ visible: true, width: 420, focusable: true });
    const field = hud.locator("[data-question-freeform]");
    await expect.poll(() => field.evaluate((el) => el === document.activeElement)).toBe(true);
    // The field's text (its placeholder first) starts where the options' text does, not an empty glyph's width further in.
    const contentLeft = (el: Element) => el.getBoundingClientRect().left + el.clientLeft + parseFloat(getComputedStyle(el).paddingLeft);
    const optionLeft = await hud.locator("[data-question-option=SQLite]").evaluate(contentLeft);
    expect(Math.abs((await field.evaluate(contentLeft)) - optionLeft)).toBeLessThan(0.5);

    // An answer dictated for the question: the footer follows it and the field takes the draft.
    const action = () => hud.getByTestId("agent-question-action").textContent();
    await post("dictate", { to: "question", text: "the fast one", word_ms: 300, processing_ms: 600 });
    await expect.poll(action).toBe("Listening");
    await expect.poll(() => hud.getByTestId("claude-reply-rail").getAttribute("data-rail-phase")).toBe("live");
    await expect.poll(action).toBe("Processing");
    await expect.poll(() => field.inputValue()).toBe("the fast one");
    await hud.keyboard.press("Control+a");
    await hud.keyboard.press("Backspace");

    // In the answer field a digit past the options is typed; outside it the arrows move and Space chooses.
    await hud.keyboard.press("4");
    expect(await field.inputValue()).toBe("4");
    await hud.keyboard.press("Backspace");
    await hud.keyboard.press("Shift+Tab");
    const focused = () => hud.evaluate(() => document.activeElement?.getAttribute("data-question-option"));
    await expect.poll(focused).toBe("MySQL");
    await hud.keyboard.press("ArrowUp");
    await expect.poll(focused).toBe("Postgres");
    expect(await sentOf("agent.question.answer")).toEqual([]);
    await hud.keyboard.press(" ");

    await expect.poll(() => pill.getAttribute("aria-label"), { timeout: 5000 }).toContain("Answer sent");
    await expect.poll(() => hud.getByTestId("claude-reply-rail").getAttribute("data-rail-phase")).toBe("sent");
    expect(await hud.getByTestId("claude-reply-rail-text").textContent()).toBe("Postgres");
    // after the hold the question is acknowledged and gone (the acknowledgement reaches the engine a moment after)
    await expect.poll(() => pill.count(), { timeout: 5000 }).toBe(0);
    const questionMessages = async () =>
      (await agents()).received.map((r) => r.message).filter((m) => m.type.startsWith("agent.question") || m.type === "agent.interaction.defer");
    await expect.poll(async () => (await questionMessages()).length).toBe(2);
    const sent = await questionMessages();
    expect(sent).toEqual([
      { type: "agent.question.answer", version: 1, session_handle, generation: expect.any(Number), answers: { "Which database should the tests use?": "Postgres" } },
      { type: "agent.question.ack", version: 1, session_handle, generation: sent[0]!.generation },
    ]);
  });

  it("a permission request allowed and one denied each send exactly one message; the newest shows first", async () => {
    const hud = await openHud();
    const { session_handle } = await post("sessions", { agent: "codex", source_name: "infra" });
    const { request_id: older } = await post("permissions", { session_handle, sequence: 3 });
    const { request_id: newer } = await post("permissions", { session_handle, sequence: 5, source_name: "infra-deploy" });
    const pill = hud.getByTestId("claude-permission-pill");
    await expect.poll(() => pill.getAttribute("aria-label")).toBe("Codex, infra deploy needs approval");
    await expect.poll(() => win(hud)).toMatchObject({ visible: true, width: 340 });
    expect(await hud.getByRole("button", { name: "Decide in Codex" }).count()).toBe(1);

    await hud.getByRole("button", { name: "Allow" }).click();
    await expect.poll(() => pill.getAttribute("aria-label")).toBe("Codex, infra needs approval");
    await hud.getByRole("button", { name: "Deny" }).click();
    await expect.poll(() => pill.count()).toBe(0);

    // (the last decision reaches the engine a moment after the pill goes)
    const decisions = async () => (await agents()).received.filter((r) => /permission|interaction/.test(r.message.type));
    await expect.poll(async () => (await decisions()).length).toBe(2);
    expect((await decisions()).map((r) => [r.message, r.effect])).toEqual([
      [{ type: "agent.permission.allow", version: 1, request_id: newer }, "allowed"],
      [{ type: "agent.permission.deny", version: 1, request_id: older }, "denied"],
    ]);
  });
});
