// The log source name a window uploads under, chosen by its page path.

const SOURCE_BY_PATH: Readonly<Record<string, string>> = {
  "/hud": "hud",
  "/snap-guide": "snap-guide",
  "/popup/update": "popup-update",
  "/popup/eula": "popup-eula",
  "/popup/review": "popup-review",
};

/** "main" for the settings window, the recording control, the error popup and any other path. */
export function logSourceForWindow(path: string): string {
  return Object.prototype.hasOwnProperty.call(SOURCE_BY_PATH, path) ? SOURCE_BY_PATH[path]! : "main";
}
