import { describe, expect, it } from "vitest";
import { loadWindowRoot, windowRootForPath, WINDOW_ROOT_BY_PATH, WINDOW_ROOT_LOADERS } from ".";

describe("window router", () => {
  it.each([
    ["/", "app"],
    ["/index.html", "app"],
    ["/hud", "hud"],
    ["/hud/", "app"],
    ["/HUD", "app"],
    ["/recording-control", "recording-control"],
    ["/snap-guide", "snap-guide"],
    ["/popup/review", "review-popup"],
    ["/popup/update", "update-popup"],
    ["/popup/eula", "eula-popup"],
    ["/popup/error", "error-popup"],
    ["/popup", "app"],
    ["/constructor", "app"],
  ])("%s routes to %s", (path, key) => {
    expect(windowRootForPath(path)).toBe(key);
  });

  // Loads every window's whole module tree, transformed on first import: tens
  // of seconds on a loaded machine, so more time than a test's default.
  it("has a loader for every key of the table, each loading its named root", { timeout: 120_000 }, async () => {
    const names: Record<string, string> = {};
    for (const key of new Set(Object.values(WINDOW_ROOT_BY_PATH))) {
      const Root = await WINDOW_ROOT_LOADERS[key]!();
      names[key] = Root.name;
    }
    expect(names).toEqual({
      app: "EulaConsentGate",
      hud: "HUD",
      "recording-control": "RecordingControlWindow",
      "snap-guide": "SnapGuide",
      "review-popup": "ReviewPopup",
      "update-popup": "UpdatePopup",
      "eula-popup": "EulaPopup",
      "error-popup": "ErrorPopup",
    });
  });

  it("fails for a key without a loader", async () => {
    await expect(loadWindowRoot("/hud", {})).rejects.toThrow("Window root has no dynamic loader: hud");
  });
});
