import { describe, expect, it } from "vitest";
import { deviceOptions, volumePercent } from "./audio-model";

describe("Audio tab choices", () => {
  it.each([
    ["the engine's devices after the default", [{ name: "USB" }, { name: "Casque – Micro" }], "USB", ["", "USB", "Casque – Micro"]],
    ["an unplugged stored device under its name", [{ name: "USB" }], "Old headset", ["", "USB", "Old headset"]],
    ["only the default with no devices and nothing stored", [], "", [""]],
    ["only the default when the stored value is not a name", [], null, [""]],
    ["nameless entries left out", [{ name: "" }, {}, { name: 3 }], undefined, [""]],
  ])("lists %s", (_name, devices, stored, values) => {
    expect(deviceOptions(devices, stored).map((o) => o.value)).toEqual(values);
  });

  it("labels the default and shows the volume as a whole percentage", () => {
    expect(deviceOptions([], "")[0]!.label).toBe("Use system default");
    expect([0.35, 1, 0, 0.05, 0.55, undefined, 7].map(volumePercent)).toEqual(["35%", "100%", "0%", "5%", "55%", "0%", "100%"]);
  });
});
