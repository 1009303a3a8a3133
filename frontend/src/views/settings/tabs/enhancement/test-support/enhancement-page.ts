// Browser-test support for the Enhancement tab: the engine in a known state
// (settings, on-device models, the speed check's outcome, download pace),
// the settings window's own page opened on the tab, and the requests the
// engine received.
import type { Browser, Page } from "playwright-core";
import { installMockInternals, type MockConfig, type MockReply } from "../../../../../../../appshell/js/src/mocks/install";
import { appUrl, standin } from "../../../../../test/browser";
import { recordPage, type PageRecording } from "../../../../../test/secret-recorder";

export interface EngineSetup {
  config?: Record<string, unknown>;
  installed?: string[];
  freeMb?: number | null;
  freeMbIn?: Record<string, number>;
  totalRamMb?: number | null;
  outcome?: "viable" | "marginal" | "unviable" | "infrastructure_error";
  recheckPending?: boolean;
  /** The speed check's pace: one message every so many ms. */
  benchStepMs?: number;
}

/** The engine as a test wants it: agreement accepted, set-up done, cleanup off on the device unless said otherwise. */
export async function engineState(setup: EngineSetup = {}): Promise<void> {
  await standin.call("DELETE", "/__standin/byok-consent");
  await standin.call("POST", "/__standin/downloads", { steps: 4, step_ms: 120, cancel_ms: 100, fail_next: null });
  await standin.call("POST", "/__standin/local-models", {
    installed: setup.installed ?? ["quirrel-1-lite"],
    candidate: false,
    unavailable: [],
    free_mb: setup.freeMb === undefined ? 50_000 : setup.freeMb,
    free_mb_in: setup.freeMbIn ?? {},
    total_ram_mb: setup.totalRamMb === undefined ? 32_768 : setup.totalRamMb,
    llama_step_ms: 60,
  });
  await standin.call("POST", "/__standin/benchmark", {
    outcome: setup.outcome ?? "viable",
    step_ms: setup.benchStepMs ?? 150,
    recheck_pending: setup.recheckPending ?? false,
    reset_running: true,
  });
  await standin.setState({
    eula_state: "ready",
    lockdown: { enabled: false, managed: false },
    config: {
      setup_completed: true,
      enhancement_enabled: false,
      enhancement_provider: "local",
      enhancement_local_model: "quirrel-1-lite",
      enhancement_local_nudge_seen: true,
      ...setup.config,
    },
  });
}

/** The settings window at "/", on its Enhancement tab. */
export async function openEnhancement(
  browser: Browser,
  options: { recording?: PageRecording; replies?: Record<string, MockReply>; theme?: string } = {},
): Promise<Page> {
  const context = await browser.newContext({ viewport: { width: 957, height: 720 } });
  const p = await context.newPage();
  if (options.recording) recordPage(p, options.recording);
  const mock: MockConfig = { current: "main", others: ["hud"], share: true, replies: { "plugin:shell|open": { value: null }, ...options.replies } };
  await p.addInitScript(installMockInternals, mock);
  await p.goto(appUrl("/"));
  const nav = p.getByRole("navigation", { name: "Settings" });
  await nav.waitFor({ timeout: 20_000 });
  if ((await p.locator("[data-tab-content=enhancement]").count()) === 0) {
    await nav.getByRole("button", { name: "Enhancement" }).click({ timeout: 15_000 });
  }
  await p.locator("[data-tab-content=enhancement]").waitFor();
  return p;
}

/** Opens the connection card when it is closed (a card still to be configured has no header and is always open). */
export async function openCard(p: Page): Promise<void> {
  const card = p.getByTestId("connection-card");
  await card.waitFor();
  if ((await card.getAttribute("data-state")) !== "unconfigured") {
    const header = card.locator(":scope > button[aria-expanded]");
    if ((await header.getAttribute("aria-expanded")) === "false") await header.click();
  }
  await p.locator("[data-slot=provider-picker]").waitFor();
}

export interface Recorded {
  method: string;
  path: string;
  query: string;
  json: Record<string, unknown> | undefined;
}

export async function recorded(method?: string, path?: string): Promise<Recorded[]> {
  return (await standin.requests()).requests
    .filter((r) => (method === undefined || r.method === method) && (path === undefined || r.path === path))
    .map((r) => ({ method: r.method, path: r.path, query: r.query, json: r.body ? JSON.parse(r.body) : undefined }));
}

export const configPuts = async () => (await recorded("PUT", "/api/config")).map((r) => r.json ?? {});
/** Every setting the window saved since the last reset, merged in order. */
export const savedSettings = async () => Object.assign({}, ...(await configPuts())) as Record<string, unknown>;
export const engineConfig = (): Promise<Record<string, unknown>> => standin.call("GET", "/api/config");

/** The framework commands the page called through the shell's double. */
export async function shellCalls(p: Page): Promise<Array<{ cmd: string; args: Record<string, unknown> }>> {
  return p.evaluate(
    () =>
      (window as unknown as { __APPSHELL_INTERNALS__?: { mock?: { calls: Array<{ cmd: string; args: Record<string, unknown> }> } } }).__APPSHELL_INTERNALS__?.mock?.calls ?? [],
  );
}
