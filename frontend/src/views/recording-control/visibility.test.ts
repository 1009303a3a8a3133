import { describe, expect, it } from "vitest";
import { shouldShowRecordingControl } from "./RecordingControlWindow";

describe("the recording control's visibility", () => {
  it.each<[string, boolean, boolean | null, boolean, boolean, boolean]>([
    ["wanted, no screen reader, HUD known hidden", true, false, false, true, true],
    ["the HUD's visibility not yet known", true, false, false, false, false],
    ["the screen-reader status unset", true, null, false, true, false],
    ["a screen reader", true, true, false, true, false],
    ["the HUD visible", true, false, true, true, false],
    ["not wanted", false, false, false, true, false],
  ])("%s", (_name, wanted, screenReader, hudVisible, known, shown) => {
    expect(
      shouldShowRecordingControl({ recordingControlVisible: wanted, screenReaderStatus: screenReader, hudVisible, hudVisibilityKnown: known }),
    ).toBe(shown);
  });
});
