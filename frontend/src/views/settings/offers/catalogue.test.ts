// Which announcement the settings window picks: the catalogue's rules on the
// settings, dismissed ids, priorities and ties, rules that throw, the
// development-only offer, and offers asked for by id.
import { describe, expect, it } from "vitest";
import type { EngineConfig } from "../../../foundation/api";
import {
  GEMINI_FLASH_OFFER_ID,
  OPEN_SOURCE_OFFER_ID,
  SPOTLIGHT_OFFER_CATALOGUE,
  dismissedOfferIds,
  requestedOffer,
  selectSpotlightOffer,
  withRequestedLink,
  type OfferContext,
  type SpotlightOffer,
} from "./catalogue";

const context = (config: EngineConfig, lockdown = false): OfferContext => ({ config, hardware: { capable: true }, lockdown });
const pick = (config: EngineConfig, dismissed: string[] = [], lockdown = false) =>
  selectSpotlightOffer(SPOTLIGHT_OFFER_CATALOGUE, context(config, lockdown), dismissed)?.id ?? null;

const OLD_GEMINI = { enhancement_provider: "gemini", enhancement_gemini_model: "gemini-2.0-flash" };

describe("selectSpotlightOffer over the catalogue", () => {
  it.each([
    { name: "a fresh window: the open-source offer", config: {}, dismissed: [], want: OPEN_SOURCE_OFFER_ID },
    { name: "an older Gemini model: the open-source offer first (priority 1)", config: OLD_GEMINI, dismissed: [], want: OPEN_SOURCE_OFFER_ID },
    { name: "then, once it was dismissed, the Gemini offer", config: OLD_GEMINI, dismissed: [OPEN_SOURCE_OFFER_ID], want: GEMINI_FLASH_OFFER_ID },
    { name: "a current Gemini model needs no suggestion", config: { enhancement_provider: "gemini", enhancement_gemini_model: "gemini-3.7-flash" }, dismissed: [OPEN_SOURCE_OFFER_ID], want: null },
    { name: "no model set counts as an older one", config: { enhancement_provider: "gemini" }, dismissed: [OPEN_SOURCE_OFFER_ID], want: GEMINI_FLASH_OFFER_ID },
    { name: "another provider gets no Gemini suggestion", config: { ...OLD_GEMINI, enhancement_provider: "openai" }, dismissed: [OPEN_SOURCE_OFFER_ID], want: null },
    { name: "everything dismissed: none", config: OLD_GEMINI, dismissed: [OPEN_SOURCE_OFFER_ID, GEMINI_FLASH_OFFER_ID], want: null },
    { name: "Lockdown Mode on: none at all", config: OLD_GEMINI, dismissed: [], lockdown: true, want: null },
  ])("$name", ({ config, dismissed, lockdown, want }) => {
    expect(pick(config, dismissed, lockdown)).toBe(want);
  });

  it("never picks the development-only offer, takes the smaller priority and the earlier one on a tie, and skips a rule that throws", () => {
    const offer = (id: string, priority: number, targeting: SpotlightOffer["targeting"], devOnly?: boolean): SpotlightOffer => ({
      ...SPOTLIGHT_OFFER_CATALOGUE[0]!,
      id,
      priority,
      targeting,
      devOnly,
    });
    const always = () => true;
    const catalogue = [
      offer("dev", 0, always, true),
      offer("throws", 1, () => {
        throw new Error("no config");
      }),
      offer("late", 5, always),
      offer("first-of-tie", 3, always),
      offer("second-of-tie", 3, always),
    ];
    expect(selectSpotlightOffer(catalogue, context({}), [])?.id).toBe("first-of-tie");
    expect(selectSpotlightOffer(catalogue, context({}), ["first-of-tie"])?.id).toBe("second-of-tie");
    expect(selectSpotlightOffer(catalogue, context({}), ["first-of-tie", "second-of-tie", "late"])).toBeNull();
  });
});

describe("offers asked for, and the dismissed list", () => {
  it("grants a catalogue offer by id with the request's link, never the development one", () => {
    const asked = requestedOffer(SPOTLIGHT_OFFER_CATALOGUE, OPEN_SOURCE_OFFER_ID)!;
    expect(withRequestedLink(asked, "https://example.test/get?from=update_check").cta).toMatchObject({
      kind: "external",
      url: "https://example.test/get?from=update_check",
    });
    // without a link of its own the offer keeps its promotion link
    expect(withRequestedLink(asked, undefined)).toBe(asked);
    // only an external action takes a link
    const gemini = requestedOffer(SPOTLIGHT_OFFER_CATALOGUE, GEMINI_FLASH_OFFER_ID)!;
    expect(withRequestedLink(gemini, "https://example.test/")).toBe(gemini);
    expect(requestedOffer(SPOTLIGHT_OFFER_CATALOGUE, "cohere-transcribe")).toBeNull();
    expect(requestedOffer(SPOTLIGHT_OFFER_CATALOGUE, "unknown")).toBeNull();
  });

  it.each([
    [undefined, []],
    [null, []],
    ["open-source-transition-2026", []],
    [["a", 3, null, "b"], ["a", "b"]],
  ])("dismissed_offer_ids %j reads as %j", (value, want) => {
    expect(dismissedOfferIds({ dismissed_offer_ids: value })).toEqual(want);
  });
});
