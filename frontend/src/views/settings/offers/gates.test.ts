import { describe, expect, it } from "vitest";
import { offerGatesClear, type OfferGateInput } from "./gates";

const CALM: OfferGateInput = {
  setupCompleted: true,
  settled: true,
  connected: true,
  popupsHidden: true,
  lockdownKnown: true,
  lockdownEnabled: false,
  dictating: false,
  rootDialogOpen: false,
  modalDialogOpen: false,
};

describe("offerGatesClear", () => {
  it("is clear only when the window is calm", () => {
    expect(offerGatesClear(CALM)).toBe(true);
  });

  it.each<[string, Partial<OfferGateInput>]>([
    ["set-up not completed", { setupCompleted: false }],
    ["the config only just arrived", { settled: false }],
    ["the socket down", { connected: false }],
    ["a popup shown or about to show", { popupsHidden: false }],
    ["Lockdown Mode not known yet", { lockdownKnown: false }],
    ["Lockdown Mode on", { lockdownEnabled: true }],
    ["a dictation under way", { dictating: true }],
    ["one of the root's dialogs open", { rootDialogOpen: true }],
    ["a tab's dialog open", { modalDialogOpen: true }],
  ])("is closed with %s", (_name, change) => {
    expect(offerGatesClear({ ...CALM, ...change })).toBe(false);
  });
});
