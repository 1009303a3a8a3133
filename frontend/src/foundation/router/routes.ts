// Which view a window shows: the window table gives each window a path, and
// the path alone decides. Each key loads only its own view's chunk.

import type { ComponentType } from "react";

export type WindowRootKey =
  | "app"
  | "hud"
  | "recording-control"
  | "snap-guide"
  | "review-popup"
  | "update-popup"
  | "eula-popup"
  | "error-popup";

/** Exact path to root key; any other path (including "/index.html") is "app". */
export const WINDOW_ROOT_BY_PATH: Readonly<Record<string, WindowRootKey>> = Object.freeze({
  "/": "app",
  "/hud": "hud",
  "/recording-control": "recording-control",
  "/snap-guide": "snap-guide",
  "/popup/review": "review-popup",
  "/popup/update": "update-popup",
  "/popup/eula": "eula-popup",
  "/popup/error": "error-popup",
});

export function windowRootForPath(path: string): WindowRootKey {
  return Object.prototype.hasOwnProperty.call(WINDOW_ROOT_BY_PATH, path) ? WINDOW_ROOT_BY_PATH[path]! : "app";
}

// Root components take no properties when the router mounts them.
export type WindowRoot = ComponentType<Record<string, never>>;
export type WindowRootLoader = () => Promise<WindowRoot>;

export const WINDOW_ROOT_LOADERS: Readonly<Partial<Record<WindowRootKey, WindowRootLoader>>> = Object.freeze({
  app: () => import("../../views/settings/App").then((m) => m.default),
  hud: () => import("../../views/hud/HUD").then((m) => m.HUD),
  "recording-control": () =>
    import("../../views/recording-control/RecordingControlWindow").then((m) => m.RecordingControlWindow),
  "snap-guide": () => import("../../views/snap-guide/SnapGuide").then((m) => m.SnapGuide),
  "review-popup": () => import("../../views/popup-review/ReviewPopup").then((m) => m.ReviewPopup),
  "update-popup": () => import("../../views/popup-update/UpdatePopup").then((m) => m.UpdatePopup),
  "eula-popup": () => import("../../views/popup-eula/EulaPopup").then((m) => m.EulaPopup),
  "error-popup": () => import("../../views/popup-error/ErrorPopup").then((m) => m.ErrorPopup),
});
