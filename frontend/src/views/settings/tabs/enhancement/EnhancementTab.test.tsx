// The tab's own wiring in jsdom, with the engine calls replaced: what the
// switch and a provider pick open, the privacy review once per visit, the
// root's Gemini offer acted on once, and the legacy storage removed.
import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { EngineConfig } from "../../../../foundation/api";
import { lockdownStatus } from "../../test-support/lockdown-status";
import { EnhancementTab, type EnhancementTabProps } from "./EnhancementTab";

const api = vi.hoisted(() => ({
  getByokConsentContext: vi.fn(),
  checkEnhancementConnection: vi.fn(),
  getEnhancementModels: vi.fn(),
  removeEnhancementKey: vi.fn(),
  getSystemInfo: vi.fn(async () => ({ total_ram_mb: 16384 })),
  getLlamaStatus: vi.fn(async () => ({ state: "absent", model: null, port: null, message: null })),
  resolveApps: vi.fn(async () => []),
  getSiteIcons: vi.fn(async () => []),
}));
vi.mock("../../../../foundation/api", async (original) => ({ ...(await original<object>()), ...api }));

function renderTab(config: EngineConfig, extra: Partial<EnhancementTabProps> = {}) {
  const props: EnhancementTabProps = {
    // the invitation to try the on-device model was answered long ago
    config: { enhancement_local_nudge_seen: true, ...config },
    onConfigChange: vi.fn(),
    configSaveRevision: 0,
    onRequestPrivacyModal: vi.fn(),
    acknowledgedProviders: [],
    onConsentChanged: vi.fn(),
    subscribe: () => () => undefined,
    send: () => false,
    connected: true,
    autoRecheck: false,
    onAutoRecheckHandled: vi.fn(),
    geminiFlashSwitchSignal: 0,
    onGeminiFlashSwitchHandled: vi.fn(),
    lockStatus: lockdownStatus(),
    onNavigateHome: vi.fn(),
    ...extra,
  };
  return { props, ...render(<EnhancementTab {...props} />) };
}

async function pick(user: ReturnType<typeof userEvent.setup>, label: string) {
  await user.click(document.querySelector<HTMLElement>("[data-slot=provider-picker]")!);
  await user.click(within(screen.getByRole("listbox", { name: "Provider" })).getByRole("option", { name: new RegExp(`^${label}\\.`) }));
}

beforeEach(() => {
  vi.clearAllMocks();
  api.getByokConsentContext.mockResolvedValue({ has_consent: false, matches_config: false });
  api.checkEnhancementConnection.mockResolvedValue({ connected: true });
  api.getEnhancementModels.mockImplementation(async (provider: string) =>
    provider === "local"
      ? { bundled: [{ id: "quirrel-1", label: "Quirrel-1" }], installed_ids: [] }
      : { bundled: [{ id: `${provider}-m`, label: "M", recommended: true }] },
  );
});

describe("EnhancementTab", () => {
  it("shows the privacy review once per visit: after Continue, Ollama is set with cleanup off, then set again without a review", async () => {
    const user = userEvent.setup();
    const { props } = renderTab({ enhancement_provider: "gemini", enhancement_gemini_api_key: "sha256:aa" });
    await pick(user, "Ollama");
    const review = await screen.findByRole("dialog", { name: "Review where your text goes" });
    expect(review).toHaveTextContent("Going to Ollama");
    await user.click(within(review).getByRole("button", { name: "Continue" }));
    expect(props.onConfigChange).toHaveBeenLastCalledWith({ enhancement_provider: "ollama", enhancement_enabled: false });

    // Anthropic's review cancelled: nothing changes
    await pick(user, "Anthropic");
    await user.click(within(await screen.findByRole("dialog", { name: "Review where your text goes" })).getByRole("button", { name: "Cancel" }));
    expect(props.onRequestPrivacyModal).not.toHaveBeenCalled();

    await vi.waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    await pick(user, "Ollama");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(props.onConfigChange).toHaveBeenCalledTimes(2);
    expect(props.onConfigChange).toHaveBeenLastCalledWith({ enhancement_provider: "ollama", enhancement_enabled: false });
  });

  it.each([
    ["the on-device model, not downloaded", { enhancement_provider: "local" }, "speed-check"],
    ["a provider without a key", { enhancement_provider: "gemini", enhancement_gemini_api_key: "" }, "card"],
    ["a provider with a key of blanks", { enhancement_provider: "gemini", enhancement_gemini_api_key: "   " }, "card"],
    ["a provider with a key, without consent", { enhancement_provider: "gemini", enhancement_gemini_api_key: "sha256:aa" }, "consent"],
  ])("turning cleanup on with %s leaves it off and opens what is missing", async (_what, config, opens) => {
    const user = userEvent.setup();
    const { props } = renderTab({ enhancement_enabled: false, ...config });
    await user.click(screen.getByRole("switch", { name: "AI Enhancement" }));
    expect(props.onConfigChange).not.toHaveBeenCalledWith(expect.objectContaining({ enhancement_enabled: true }));
    if (opens === "speed-check") {
      const check = await screen.findByRole("dialog", { name: "Try the local cleanup model" });
      expect(check).toHaveTextContent("We'll download Gemma and check how fast it runs on your computer.");
    }
    if (opens === "card") expect(screen.getByLabelText("API key", { selector: "input" })).toBeVisible();
    if (opens === "consent") expect(props.onRequestPrivacyModal).toHaveBeenCalledWith("gemini");
  });

  it("turns cleanup on once the connection is allowed, and off at once", async () => {
    const user = userEvent.setup();
    api.getByokConsentContext.mockResolvedValue({ has_consent: true, matches_config: true });
    const config = { enhancement_provider: "openai", enhancement_openai_api_key: "sha256:aa", enhancement_openai_model: "" };
    const { props, rerender } = renderTab({ ...config, enhancement_enabled: false });
    await vi.waitFor(() => expect(api.getByokConsentContext).toHaveBeenCalledWith({ provider: "openai", model: "" }));
    await act(async () => undefined);
    await user.click(screen.getByRole("switch", { name: "AI Enhancement" }));
    expect(props.onConfigChange).toHaveBeenLastCalledWith({ enhancement_enabled: true });
    rerender(<EnhancementTab {...props} config={{ ...config, enhancement_enabled: true }} />);
    await user.click(screen.getByRole("switch", { name: "AI Enhancement" }));
    expect(props.onConfigChange).toHaveBeenLastCalledWith({ enhancement_enabled: false });
  });

  it("acts on the root's Gemini offer once: the Flash model, the review, and the signal handed back", async () => {
    const { props, rerender } = renderTab({ enhancement_provider: "local" }, { geminiFlashSwitchSignal: 1 });
    expect(props.onConfigChange).toHaveBeenCalledWith({ enhancement_gemini_model: "gemini-3.5-flash" });
    expect(await screen.findByRole("dialog", { name: "Review where your text goes" })).toHaveTextContent("Going to Google Gemini");
    expect(props.onGeminiFlashSwitchHandled).toHaveBeenCalledTimes(1);
    rerender(<EnhancementTab {...props} configSaveRevision={1} />);
    expect(props.onConfigChange).toHaveBeenCalledTimes(1);
    expect(props.onGeminiFlashSwitchHandled).toHaveBeenCalledTimes(1);
  });

  it("removes the legacy storage keys when it opens, and keeps others", () => {
    localStorage.setItem("tq.powermode.resolvedApps.v1", "[]");
    localStorage.setItem("tq.powermode.siteIcons.v1", "{}");
    localStorage.setItem("talvenquirrel:theme", "dark");
    renderTab({});
    expect(localStorage.getItem("tq.powermode.resolvedApps.v1")).toBeNull();
    expect(localStorage.getItem("tq.powermode.siteIcons.v1")).toBeNull();
    expect(localStorage.getItem("talvenquirrel:theme")).toBe("dark");
  });
});
