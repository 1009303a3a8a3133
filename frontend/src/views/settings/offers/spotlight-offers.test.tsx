// The announcement card's life in one mount of the window: at most one offer
// of its own choice, hidden while the window is busy and back when it is
// calm, offers asked for whether dismissed or not, and what its buttons do.
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { EngineConfig } from "../../../foundation/api";
import { GEMINI_FLASH_OFFER_ID, OPEN_SOURCE_OFFER_ID } from "./catalogue";
import { SpotlightOffers, type OfferRequest } from "./SpotlightOffers";

const OLD_GEMINI: EngineConfig = { enhancement_provider: "gemini", enhancement_gemini_model: "gemini-2.0-flash", dismissed_offer_ids: [] };

function setup(initial: { config?: EngineConfig; gatesClear?: boolean; lockdown?: boolean; openUrl?: (url: string) => Promise<void> } = {}) {
  const nav = { goToTab: vi.fn(), switchToGeminiFlash: vi.fn() };
  const resolved: string[] = [];
  const openUrl = vi.fn(initial.openUrl ?? (async () => undefined));
  let props = { config: initial.config ?? OLD_GEMINI, gatesClear: initial.gatesClear ?? true, lockdown: initial.lockdown ?? false, request: null as OfferRequest | null };
  const draw = () => (
    <SpotlightOffers
      config={props.config}
      lockdownEnabled={props.lockdown}
      hardwareCapable
      nav={nav}
      onResolveOffer={(id) => {
        resolved.push(id);
        // the root stores it, and its copy of the settings follows
        const ids = [...((props.config.dismissed_offer_ids as string[]) ?? []), id];
        props = { ...props, config: { ...props.config, dismissed_offer_ids: ids } };
        view.rerender(draw());
      }}
      gatesClear={props.gatesClear}
      request={props.request}
      openUrl={openUrl}
    />
  );
  const view = render(draw());
  const update = (change: Partial<typeof props>) => {
    props = { ...props, ...change };
    act(() => view.rerender(draw()));
  };
  return { nav, resolved, openUrl, update };
}

const card = () => screen.queryByRole("dialog");
const headline = () => card()?.querySelector("#spotlight-heading")?.textContent ?? null;

afterEach(() => {
  vi.restoreAllMocks();
});

describe("the automatic offer", () => {
  it("waits for the gates, hides while they close, and is the only one this mount after it is dismissed", async () => {
    const user = userEvent.setup();
    const { resolved, update } = setup({ gatesClear: false });
    expect(card()).toBeNull();

    update({ gatesClear: true });
    await waitFor(() => expect(headline()).toBe("Talvenquirrel is going open source!"));
    expect(card()).toHaveAttribute("aria-describedby", "spotlight-body");

    // a dictation starts: hidden, still current; back when it ends
    update({ gatesClear: false });
    await waitFor(() => expect(card()).toBeNull());
    update({ gatesClear: true });
    await waitFor(() => expect(headline()).toBe("Talvenquirrel is going open source!"));

    await user.click(screen.getByRole("button", { name: "Dismiss" }));
    await waitFor(() => expect(card()).toBeNull());
    expect(resolved).toEqual([OPEN_SOURCE_OFFER_ID]);
    // the Gemini offer targets this person too, but not in this mount
    update({ gatesClear: false });
    update({ gatesClear: true });
    expect(card()).toBeNull();
  });

  it("shows nothing at all with Lockdown Mode on", () => {
    setup({ lockdown: true });
    expect(card()).toBeNull();
  });

  it("runs the deep link of the Gemini offer, then resolves and closes", async () => {
    const user = userEvent.setup();
    const { nav, resolved } = setup({ config: { ...OLD_GEMINI, dismissed_offer_ids: [OPEN_SOURCE_OFFER_ID] } });
    await waitFor(() => expect(headline()).toBe("Gemini 3.5 Flash is here"));
    await user.click(screen.getByRole("button", { name: "Switch to 3.5 Flash" }));
    await waitFor(() => expect(card()).toBeNull());
    expect(nav.switchToGeminiFlash).toHaveBeenCalledTimes(1);
    expect(resolved).toEqual([GEMINI_FLASH_OFFER_ID]);
  });
});

describe("the offer asked for by the About tab", () => {
  it("is shown although dismissed, with the request's link, through the shell or else a new browser window", async () => {
    const user = userEvent.setup();
    const opened = vi.spyOn(window, "open").mockReturnValue(null);
    const seen = { ...OLD_GEMINI, dismissed_offer_ids: [OPEN_SOURCE_OFFER_ID, GEMINI_FLASH_OFFER_ID] };
    const { update, openUrl, resolved } = setup({ config: seen, openUrl: async () => Promise.reject(new Error("no opener")) });
    expect(card()).toBeNull();
    // a request older than this mount belongs to an earlier one
    update({ request: { offerId: OPEN_SOURCE_OFFER_ID, nonce: Date.now() - 60_000 } });
    expect(card()).toBeNull();

    const url = "https://example.test/download?utm_content=update_check";
    update({ request: { offerId: OPEN_SOURCE_OFFER_ID, nonce: Date.now() + 1, ctaUrl: url } });
    await waitFor(() => expect(headline()).toBe("Talvenquirrel is going open source!"));
    await user.click(screen.getByRole("button", { name: "Get the new version" }));
    await waitFor(() => expect(card()).toBeNull());
    expect(openUrl).toHaveBeenCalledWith(url);
    await waitFor(() => expect(opened).toHaveBeenCalledWith(url, "_blank", "noopener"));
    expect(resolved).toEqual([OPEN_SOURCE_OFFER_ID]);

    // asked again in the same mount: shown again; the development offer never
    update({ request: { offerId: "cohere-transcribe", nonce: Date.now() + 2 } });
    expect(card()).toBeNull();
    update({ request: { offerId: OPEN_SOURCE_OFFER_ID, nonce: Date.now() + 3, ctaUrl: url } });
    await waitFor(() => expect(headline()).toBe("Talvenquirrel is going open source!"));
  });
});
