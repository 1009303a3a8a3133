// The Enhancement tab in Chromium, in the settings window's own page at "/"
// against the stand-in engine: a provider reached through the privacy
// review and the consent notice, the consent recorded for exactly the notice
// shown and saved in one write; keys typed, saved once and never shown
// again; the engine's error codes in words; the connection check; Lockdown
// Mode; and no key in anything the page writes, keeps or sends.
import { createHash } from "node:crypto";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Page, Response } from "playwright-core";
import { installMockInternals, type MockConfig } from "../../../../../../appshell/js/src/mocks/install";
import { appUrl, standin, useTestBrowser } from "../../../../test/browser";
import { expectNoSecrets, expectPagesFreeOf, gatherHaystacks, newRecording, recordPage, type PageRecording } from "../../../../test/secret-recorder";

const tb = useTestBrowser({ resetStandin: true });

/** The stand-in's fingerprint of a key (it keeps and records nothing else). */
const fp = (secret: string) => "sha256:" + createHash("sha256").update(secret).digest("hex").slice(0, 12);

async function engineState(config: Record<string, unknown> = {}, lockdown = false) {
  await standin.call("DELETE", "/__standin/byok-consent");
  await standin.setState({
    eula_state: "ready",
    lockdown: { enabled: lockdown, managed: false },
    // the invitation to try the on-device model was answered long ago
    config: { setup_completed: true, enhancement_enabled: false, enhancement_provider: "local", enhancement_local_nudge_seen: true, lockdown_mode: lockdown, ...config },
  });
}

/** Records a consent for a connection straight with the engine (as an earlier visit would have). */
async function consentTo(tuple: Record<string, string>) {
  const c = await standin.call("POST", "/api/byok-consent/context", tuple);
  await standin.call("POST", "/api/byok-consent", {
    provider: c.provider,
    endpoint: c.endpoint,
    model: c.model,
    context_token: c.context_token,
    dialog_body_text: c.dialog_body_text,
  });
}

let page: Page;

/** The settings window on its Enhancement tab. */
async function openEnhancement(recording?: PageRecording): Promise<Page> {
  const context = await tb.browser.newContext({ viewport: { width: 957, height: 720 } });
  const p = await context.newPage();
  if (recording) recordPage(p, recording);
  const mock: MockConfig = { current: "main", others: ["hud"], share: true, replies: { "plugin:shell|open": { value: null } } };
  await p.addInitScript(installMockInternals, mock);
  await p.goto(appUrl("/"));
  await p.getByRole("navigation", { name: "Settings" }).getByRole("button", { name: "Enhancement" }).click({ timeout: 15_000 });
  await p.locator("[data-tab-content=enhancement]").waitFor();
  page = p;
  return p;
}

afterEach(async () => {
  await page?.context().close();
});

const requests = async (method: string, path: string) =>
  (await standin.requests()).requests.filter((r) => r.method === method && r.path === path).map((r) => ({ ...r, json: r.body ? JSON.parse(r.body) : undefined }));
const configPuts = async () => (await requests("PUT", "/api/config")).map((r) => r.json as Record<string, unknown>);
const engineConfig = (): Promise<Record<string, unknown>> => standin.call("GET", "/api/config");
const pill = (p: Page) => p.getByTestId("enhancement-status");
const pillText = (p: Page) => pill(p).locator("[data-slot=status-text]").textContent({ timeout: 1000 }).catch(() => null);

/** Picks a provider from the list, opening the connection card first when it is closed. */
async function pickProvider(p: Page, label: string) {
  const header = p.getByTestId("connection-card").locator("button[aria-expanded]").first();
  if ((await header.count()) > 0 && (await header.getAttribute("aria-expanded")) === "false") await header.click();
  await p.locator("[data-slot=provider-picker]").click();
  await p.getByRole("listbox", { name: "Provider" }).getByRole("option", { name: new RegExp(`^${label}\\.`) }).click();
}

/** Every answer to a consent-context request the page receives (the tab's lookups and the notice's). */
function contextsSeen(p: Page): Array<Record<string, unknown>> {
  const seen: Array<Record<string, unknown>> = [];
  p.on("response", (r: Response) => {
    if (r.url().endsWith("/api/byok-consent/context") && r.request().method() === "POST" && r.ok()) void r.json().then((j) => seen.push(j));
  });
  return seen;
}

/** The consent the engine recorded is exactly a notice the page was given: its connection, token and text. */
async function expectRecordedFrom(seen: Array<Record<string, unknown>>, tuple: Record<string, unknown>) {
  const recorded = (await requests("POST", "/api/byok-consent")).map((r) => r.json as Record<string, unknown>);
  expect(recorded).toHaveLength(1);
  const shown = seen.find((c) => c.context_token === recorded[0]!.context_token);
  expect(shown, "the token recorded was one the page was given").toBeDefined();
  expect(recorded[0]).toEqual({ ...tuple, context_token: shown!.context_token, dialog_body_text: shown!.dialog_body_text });
  expect(Object.keys(recorded[0]!).sort()).toEqual(["context_token", "dialog_body_text", "endpoint", "model", "provider"]);
}

beforeEach(async () => {
  await engineState();
});

describe("choosing a provider that sends text off the computer", () => {
  it("leads through the privacy review and the notice; allowing records exactly the notice shown and saves once", { timeout: 60_000 }, async () => {
    await engineState({ enhancement_gemini_api_key: "sk-gem-stored-000", enhancement_gemini_model: "" });
    const p = await openEnhancement();
    await expect.poll(() => pill(p).getAttribute("data-kind")).toBe("idle");

    await pickProvider(p, "Gemini");
    const review = p.getByRole("dialog", { name: "Review where your text goes" });
    await review.getByText("Going to Google Gemini").waitFor();
    await expect.poll(() => review.getByRole("button", { name: "Cancel" }).evaluate((el) => el === document.activeElement)).toBe(true);
    // Cancel changes nothing; the next pick shows the review again
    await review.getByRole("button", { name: "Cancel" }).click();
    await review.waitFor({ state: "detached" });
    await pickProvider(p, "Gemini");
    const seen = contextsSeen(p);
    await review.getByRole("button", { name: "Continue" }).click();

    const notice = p.getByRole("dialog", { name: "Allow cleanup with Google Gemini?" });
    await notice.getByTestId("consent-notice").waitFor();
    expect((await requests("POST", "/api/byok-consent/context")).map((r) => r.json)).toEqual([{ provider: "gemini", model: "" }]);
    await expect.poll(() => notice.getByRole("button", { name: "Cancel" }).evaluate((el) => el === document.activeElement)).toBe(true);
    // the provider's policy line stands once, as a link
    expect(await notice.getByText("Google privacy policy: https://policies.google.com/privacy").count()).toBe(1);
    expect(await configPuts()).toEqual([]);

    await standin.reset();
    await notice.getByRole("button", { name: "Allow connection" }).click();
    await notice.waitFor({ state: "detached" });
    await expectRecordedFrom(seen, { provider: "gemini", endpoint: null, model: "" });
    expect(await configPuts()).toEqual([{ enhancement_provider: "gemini", enhancement_enabled: true, enhancement_gemini_model: "" }]);
    // the tab looks the consent up again and checks the connection
    await expect.poll(() => pill(p).getAttribute("data-kind")).toBe("connected");
    expect(await pillText(p)).toBe("Connected");
    expect(await requests("POST", "/api/enhancement/check")).toHaveLength(1);
    expect((await standin.call("GET", "/api/byok-consent")).acknowledged_providers).toEqual(["gemini"]);
    expect(await p.getByRole("switch", { name: "AI Enhancement" }).getAttribute("aria-checked")).toBe("true");
    await p.waitForTimeout(1500);
    expect(await configPuts()).toHaveLength(1);
    expect(await requests("POST", "/api/enhancement/check")).toHaveLength(1);
  });

  it("for Custom, saves the typed address and model with the consent in one write, and asks again once the model changes", { timeout: 60_000 }, async () => {
    const p = await openEnhancement();
    await pickProvider(p, "Custom");
    await p.getByRole("dialog", { name: "Review where your text goes" }).getByText("Going to your custom endpoint").waitFor();
    await p.getByRole("button", { name: "Continue" }).click();
    await expect.poll(() => configPuts()).toEqual([{ enhancement_provider: "custom", enhancement_enabled: false }]);
    await p.getByText("Connect a cleanup model").waitFor();
    await p.getByRole("textbox", { name: "Base URL" }).fill("https://llm.example.net/v1");
    await p.getByRole("textbox", { name: "Model" }).fill("m-1");
    await p.getByLabel("API key", { exact: true }).fill("sk-custom-typed-111");
    await standin.reset();
    // the notice is asked for at once: the fields' texts go with it, no timer waited for
    const seen = contextsSeen(p);
    await p.getByRole("button", { name: "Review privacy notice" }).click();
    const notice = p.getByRole("dialog", { name: "Allow cleanup with your custom endpoint?" });
    await notice.getByText("Connection: https://llm.example.net/v1").waitFor();
    await notice.getByRole("button", { name: "Allow connection" }).click();
    await notice.waitFor({ state: "detached" });
    await expectRecordedFrom(seen, { provider: "custom", endpoint: "https://llm.example.net/v1", model: "m-1" });
    // after the consent one write: the connection with cleanup on, and whatever was still waiting to be saved
    const { requests: all } = await standin.requests();
    const recordedAt = all.findIndex((r) => r.method === "POST" && r.path === "/api/byok-consent");
    const after = all.slice(recordedAt).filter((r) => r.method === "PUT" && r.path === "/api/config");
    expect(after).toHaveLength(1);
    expect(JSON.parse(after[0]!.body)).toMatchObject({
      enhancement_custom_base_url: "https://llm.example.net/v1",
      enhancement_custom_model: "m-1",
      enhancement_provider: "custom",
      enhancement_enabled: true,
    });
    await expect.poll(() => pill(p).getAttribute("data-kind")).toBe("connected");
    expect(await engineConfig()).toMatchObject({ enhancement_custom_api_key: fp("sk-custom-typed-111"), enhancement_enabled: true });

    // another model is another connection: not allowed until it is reviewed
    await p.getByRole("textbox", { name: "Model" }).fill("m-2");
    await p.getByRole("textbox", { name: "Model" }).blur();
    await p.getByText("Connection settings changed. Review the privacy notice before sending text.").waitFor();
    await p.getByRole("button", { name: "Review privacy notice" }).click();
    await p.getByRole("dialog", { name: "Allow cleanup with your custom endpoint?" }).getByText("Model: m-2").waitFor();
  });

  it("by keyboard, comes back to the card's provider list once the notice is allowed, with the key field next", { timeout: 60_000 }, async () => {
    const p = await openEnhancement();
    const focused = () => p.evaluate(() => document.activeElement?.getAttribute("data-slot") ?? document.activeElement?.tagName);
    const header = p.getByTestId("connection-card").locator("button[aria-expanded]").first();
    await header.focus();
    await p.keyboard.press("Enter");
    await p.locator("[data-slot=provider-picker]").focus();
    await p.keyboard.press("Enter");
    await p.getByRole("listbox", { name: "Provider" }).getByRole("option", { name: /^Gemini\./ }).focus();
    await p.keyboard.press("Enter");
    const review = p.getByRole("dialog", { name: "Review where your text goes" });
    await expect.poll(() => review.getByRole("button", { name: "Cancel" }).evaluate((el) => el === document.activeElement)).toBe(true);
    await p.keyboard.press("Tab");
    await p.keyboard.press("Enter"); // Continue
    const notice = p.getByRole("dialog", { name: "Allow cleanup with Google Gemini?" });
    await expect.poll(() => notice.getByRole("button", { name: "Cancel" }).evaluate((el) => el === document.activeElement)).toBe(true);
    await p.keyboard.press("Tab");
    await p.keyboard.press("Enter"); // Allow connection
    await notice.waitFor({ state: "detached" });
    // the card now asks for a key: the focus is on its provider list, not lost to the page
    await p.getByText("Connect a cleanup model").waitFor();
    await expect.poll(focused).toBe("provider-picker");
    // the key field follows within a few Tabs (the list, the provider's links), as in the card before
    const keyField = p.getByLabel("API key", { exact: true });
    for (let tabs = 0; tabs < 4 && !(await keyField.evaluate((el) => el === document.activeElement)); tabs++) await p.keyboard.press("Tab");
    expect(await keyField.evaluate((el) => el === document.activeElement)).toBe(true);
  });
});

describe("API keys", () => {
  it("saves a typed key once, 1,000 ms after the last keystroke or at once on leaving, to the provider it was typed for, and never shows it", { timeout: 90_000 }, async () => {
    await engineState({ enhancement_provider: "openai" });
    const recording = newRecording();
    const p = await openEnhancement(recording);
    const field = p.getByLabel("API key", { exact: true });
    await field.waitFor();
    await standin.reset();

    const first = "sk-live-First-0123456789";
    await field.pressSequentially(first, { delay: 20 });
    const typedAt = Date.now();
    // nothing goes before a second has passed without a keystroke
    await p.waitForTimeout(600);
    if (Date.now() - typedAt < 1000) expect(await configPuts()).toEqual([]);
    await expect.poll(() => configPuts(), { timeout: 5000 }).toEqual([{ enhancement_openai_api_key: fp(first) }]);
    // once the field is left, the stored key shows as its fingerprint only
    await field.press("Tab");
    const stored = p.getByRole("button", { name: "Replace API key" });
    await expect.poll(() => stored.textContent()).toBe(fp(first));
    await p.waitForTimeout(1500);
    expect(await configPuts()).toHaveLength(1);

    // replacing: the field starts empty; leaving it saves at once, and the timer adds nothing
    await standin.reset();
    await stored.click();
    const input = p.getByLabel("API key", { exact: true });
    await expect.poll(() => input.evaluate((el) => el === document.activeElement && (el as HTMLInputElement).value === "")).toBe(true);
    const second = "sk-live-Second-9876543210";
    await input.pressSequentially(second, { delay: 10 });
    await input.press("Tab");
    await expect.poll(() => configPuts(), { timeout: 3000 }).toEqual([{ enhancement_openai_api_key: fp(second) }]);
    await p.waitForTimeout(1800);
    expect(await configPuts()).toHaveLength(1);

    // typed for OpenAI, then another provider picked: the key still goes to OpenAI
    await standin.reset();
    await p.getByRole("button", { name: "Replace API key" }).click();
    const third = "sk-live-Third-5555555555";
    await p.getByLabel("API key", { exact: true }).pressSequentially(third, { delay: 10 });
    await pickProvider(p, "Anthropic");
    await p.getByRole("dialog", { name: "Review where your text goes" }).getByRole("button", { name: "Cancel" }).click();
    await expect.poll(() => configPuts(), { timeout: 3000 }).toEqual([{ enhancement_openai_api_key: fp(third) }]);
    expect((await engineConfig()).enhancement_anthropic_api_key).toBe("");

    await expectPagesFreeOf([p], [first, second, third]);
    expectNoSecrets(await gatherHaystacks([p], recording), [first, second, third]);
  });

  it("removes a stored key: the engine forgets it and the consent, cleanup goes off", async () => {
    await engineState({ enhancement_provider: "anthropic", enhancement_anthropic_api_key: "sk-ant-000", enhancement_enabled: true });
    await consentTo({ provider: "anthropic", model: "" });
    const p = await openEnhancement();
    await expect.poll(() => pill(p).getAttribute("data-kind")).toBe("connected");
    await p.getByRole("button", { name: /^Anthropic/ }).first().click();
    await p.getByRole("button", { name: "Remove key" }).click();
    await p.getByText("Connect a cleanup model").waitFor();
    await expect.poll(() => engineConfig()).toMatchObject({ enhancement_anthropic_api_key: "", enhancement_enabled: false });
    expect((await standin.call("GET", "/api/byok-consent")).acknowledged_providers).toEqual([]);
    expect(await p.getByRole("switch", { name: "AI Enhancement" }).getAttribute("aria-checked")).toBe("false");
  });
});

describe("the engine's error codes", () => {
  const catalogue: Array<[string, string]> = [
    ["consent_changed", "Connection settings changed. Review the updated privacy notice."],
    ["consent_required", "Review the privacy notice before using this connection."],
    ["enhancement_disabled", "Turn on Enhancement to test prompts or check the connection."],
    ["endpoint_https_required", "Remote endpoints require HTTPS. Update the endpoint to continue."],
    ["invalid_endpoint", "Enter a valid HTTP or HTTPS endpoint without a username, password, query or fragment."],
    ["local_endpoint_not_loopback", "Local models require a server on this device. Use Custom for a remote endpoint."],
    ["secure_storage_failed", "Could not save the key securely. Your saved settings were not changed. Try again."],
    ["consent_store_unavailable", "Could not read or save permission. Try again. No request was sent."],
    ["consent_documents_unavailable", "The privacy documents are unavailable. Restore or reinstall the app to review this connection."],
    ["something_new", "Could not load the privacy notice. Try again."],
  ];

  it("shows each one's text where the connection is looked up", async () => {
    await engineState({ enhancement_provider: "custom", enhancement_custom_base_url: "https://llm.example.net/v1", enhancement_custom_model: "m" });
    const p = await openEnhancement();
    const baseUrl = p.getByRole("textbox", { name: "Base URL" });
    await baseUrl.waitFor();
    const banner = p.getByTestId("consent-banner");
    for (const [i, [code, text]] of catalogue.entries()) {
      await standin.call("DELETE", "/__standin/script");
      await standin.script({ method: "POST", path: "/api/byok-consent/context", status: 400, body: { error_code: code, error: code, message: "refused" }, times: null });
      // each keystroke makes another connection, looked up again
      await baseUrl.fill(`https://llm${i}.example.net/v1`);
      await expect.poll(() => banner.getByRole("alert").textContent(), { timeout: 5000 }).toBe(text);
    }
    await standin.call("DELETE", "/__standin/script");
  });

  it("reports a key the engine could not store in the status line, and keeps it waiting", async () => {
    await engineState({ enhancement_provider: "gemini" });
    const p = await openEnhancement();
    await standin.script({ method: "PUT", path: "/api/config", status: 500, body: { error_code: "secure_storage_failed", message: "keyring locked" }, times: 1 });
    const key = "sk-gem-Stuck-0000";
    await p.getByLabel("API key", { exact: true }).fill(key);
    await p.getByLabel("API key", { exact: true }).press("Tab");
    await p.getByText("Could not save the key securely. Your saved settings were not changed. Try again.").waitFor();
    expect((await engineConfig()).enhancement_gemini_api_key).toBe("");
    // the next save carries it
    await p.getByRole("button", { name: "Advanced" }).click();
    await p.getByRole("switch", { name: "Clean in chunks" }).click();
    await expect.poll(async () => (await engineConfig()).enhancement_gemini_api_key).toBe(fp(key));
  });
});

describe("the connection check", () => {
  it("reports success, the engine's reason, and a failed request", { timeout: 60_000 }, async () => {
    await engineState({
      enhancement_enabled: true,
      enhancement_provider: "gemini",
      enhancement_gemini_api_key: "sk-gem-111",
      enhancement_gemini_model: "gemini-2.5-flash",
    });
    await consentTo({ provider: "gemini", model: "gemini-2.5-flash" });
    const p = await openEnhancement();
    await expect.poll(() => pillText(p)).toBe("Connected");
    const card = p.getByTestId("connection-card");
    expect(await card.getAttribute("data-state")).toBe("connected");

    await standin.script({ method: "POST", path: "/api/enhancement/check", body: { connected: false, error_code: "quota_exceeded", message: "Quota used up." }, times: 1 });
    // a change of key is a new connection to check (its consent stays: same provider and model)
    await card.getByRole("button", { name: /^Gemini, / }).click();
    await p.getByRole("button", { name: "Replace API key" }).click();
    await p.getByLabel("API key", { exact: true }).fill("sk-gem-222");
    await p.getByLabel("API key", { exact: true }).press("Tab");
    await expect.poll(() => pillText(p), { timeout: 8000 }).toBe("Quota used up.");
    expect(await card.getAttribute("data-state")).toBe("failed");

    await standin.script({ method: "POST", path: "/api/enhancement/check", status: 500, body: { message: "boom" }, times: 1 });
    await p.getByRole("button", { name: "Replace API key" }).click();
    await p.getByLabel("API key", { exact: true }).fill("sk-gem-333");
    await p.getByLabel("API key", { exact: true }).press("Tab");
    await expect.poll(() => pillText(p), { timeout: 8000 }).toBe("Connection failed");
  });

  it("shows Ollama's model loading while the check runs", async () => {
    await engineState({ enhancement_enabled: true, enhancement_provider: "ollama", enhancement_ollama_endpoint: "http://localhost:11434", enhancement_ollama_model: "llama3.2" });
    await consentTo({ provider: "ollama", endpoint: "http://localhost:11434", model: "llama3.2" });
    await standin.script({ method: "POST", path: "/api/enhancement/check", delay_ms: 1500, times: 1 });
    const p = await openEnhancement();
    await expect.poll(() => pillText(p)).toBe("Loading model...");
    await expect.poll(() => pillText(p), { timeout: 6000 }).toBe("Connected");
  });
});

describe("Lockdown Mode", () => {
  it("keeps cleanup on the device: every other provider turned off, nothing looked up or checked", async () => {
    await engineState({ enhancement_enabled: true, enhancement_provider: "gemini", enhancement_gemini_api_key: "sk-gem-1" }, true);
    const p = await openEnhancement();
    await p.getByText("Lockdown limits AI cleanup to the on-device model.").waitFor();
    const card = p.getByTestId("connection-card");
    await expect.poll(() => card.getByRole("button", { name: /^Local, \(Lockdown Mode\)\./ }).count()).toBe(1);
    await card.getByRole("button", { name: /^Local, / }).click();
    await p.locator("[data-slot=provider-picker]").click();
    const list = p.getByRole("listbox", { name: "Provider" });
    expect(await list.getByRole("option", { name: /^Local\./ }).getAttribute("aria-selected")).toBe("true");
    for (const label of ["Ollama", "Gemini", "OpenAI", "Anthropic", "Custom"]) {
      const row = list.getByRole("option", { name: new RegExp(`^${label}\\.`) });
      expect(await row.getAttribute("aria-disabled")).toBe("true");
      expect(await row.getAttribute("aria-describedby").then((id) => p.locator(`#${id}`).textContent())).toBe("Turned off by Lockdown Mode.");
    }
    await list.getByRole("option", { name: /^Gemini\./ }).click({ force: true });
    expect(await p.getByRole("dialog").count()).toBe(0);
    await p.keyboard.press("Escape");
    expect(await p.getByTestId("consent-banner").count()).toBe(0);
    await p.getByRole("button", { name: "Advanced" }).click();
    await p.getByRole("switch", { name: "Clean in chunks" }).waitFor();
    expect(await p.getByRole("switch", { name: "Output safeguards" }).count()).toBe(0);
    expect(await requests("POST", "/api/byok-consent/context")).toEqual([]);
    expect(await requests("POST", "/api/enhancement/check")).toEqual([]);

    await p.getByRole("button", { name: "Manage Lockdown Mode" }).click();
    await p.locator("[data-tab-content=home]").waitFor();
  });
});

describe("keys and consents", () => {
  it("leave no key in the console, the shipped logs, storage, a URL or a framework event", { timeout: 120_000 }, async () => {
    const recording = newRecording();
    const p = await openEnhancement(recording);
    const keys = ["sk-live-Gemini-KEY-a1b2c3d4", "sk-live-Custom-KEY-e5f6a7b8"];

    // Gemini: review, consent (cleanup on, no key yet), then the key
    await pickProvider(p, "Gemini");
    await p.getByRole("dialog", { name: "Review where your text goes" }).getByRole("button", { name: "Continue" }).click();
    const gemini = p.getByRole("dialog", { name: "Allow cleanup with Google Gemini?" });
    await gemini.getByTestId("consent-notice").waitFor();
    await gemini.getByRole("button", { name: "Allow connection" }).click();
    await gemini.waitFor({ state: "detached" });
    await p.getByText("Connect a cleanup model").waitFor();
    await p.getByLabel("API key", { exact: true }).fill(keys[0]!);
    await p.getByLabel("API key", { exact: true }).press("Tab");
    await expect.poll(() => pillText(p), { timeout: 8000 }).toBe("Connected");

    // Custom: review, fields and key (saved by their timers), consent, check; then the key removed
    await pickProvider(p, "Custom");
    await p.getByRole("dialog", { name: "Review where your text goes" }).getByRole("button", { name: "Continue" }).click();
    await p.getByRole("textbox", { name: "Base URL" }).fill("https://llm.example.net/v1");
    await p.getByRole("textbox", { name: "Model" }).fill("m-1");
    await p.getByLabel("API key", { exact: true }).fill(keys[1]!);
    await expect.poll(async () => (await engineConfig()).enhancement_custom_api_key, { timeout: 5000 }).toBe(fp(keys[1]!));
    await p.getByRole("button", { name: "Review privacy notice" }).click();
    const custom = p.getByRole("dialog", { name: "Allow cleanup with your custom endpoint?" });
    await custom.getByTestId("consent-notice").waitFor();
    await custom.getByRole("button", { name: "Allow connection" }).click();
    await expect.poll(() => pillText(p), { timeout: 8000 }).toBe("Connected");
    await p.getByRole("button", { name: "Remove key" }).click();
    await p.getByText("Connect a cleanup model").waitFor();

    const haystacks = await gatherHaystacks([p], recording);
    // the page did write and ship lines, its saves among them
    expect(haystacks["shipped logs"].filter((l) => l.includes("[Config] save result=success")).length).toBeGreaterThan(2);
    expect(recording.console.length).toBeGreaterThan(0);
    expectNoSecrets(haystacks, keys);
    await expectPagesFreeOf([p], keys);
    // nor do the engine's records hold them: only their fingerprints
    const { requests: all } = await standin.requests();
    expect(JSON.stringify(all)).not.toContain(keys[0]);
    expect(JSON.stringify(all)).toContain(fp(keys[0]!));
  });
});
