// The window router: maps the window's path to its root view, loads only
// that view's chunk and mounts it. Log capture is started by the entry
// script before mountWindowRoot runs, so a chunk that fails to load is
// recorded as an unhandled rejection.

import { createElement, StrictMode, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { ErrorBoundary } from "../error-boundary";
import { errorTypeName } from "../errors";
import {
  WINDOW_ROOT_LOADERS,
  windowRootForPath,
  type WindowRoot,
  type WindowRootKey,
  type WindowRootLoader,
} from "./routes";

export { WINDOW_ROOT_BY_PATH, WINDOW_ROOT_LOADERS, windowRootForPath, type WindowRootKey } from "./routes";

/** Loads the root component of a path (query and fragment play no part). */
export async function loadWindowRoot(
  path: string = window.location.pathname,
  loaders: Readonly<Partial<Record<WindowRootKey, WindowRootLoader>>> = WINDOW_ROOT_LOADERS,
): Promise<WindowRoot> {
  const key = windowRootForPath(path);
  const loader = loaders[key];
  if (!loader) throw new Error(`Window root has no dynamic loader: ${key}`);
  return loader();
}

/**
 * What a window shows when its view failed: the settings window offers to
 * load it again; the HUD, the recording control, the snap guide and the
 * popups (transparent frames) show nothing rather than a stray message.
 */
export function windowFailureView(key: WindowRootKey): ReactNode {
  if (key !== "app") return null;
  return createElement(
    "div",
    { role: "alert", className: "flex h-full w-full flex-col items-center justify-center gap-4 bg-canvas text-[13.5px] text-steel" },
    createElement("p", null, "This window could not be shown."),
    createElement(
      "button",
      {
        type: "button",
        className: "rounded-(--radius-input) border border-(--border-hairline) bg-(--surface-control) px-4 py-2 text-[13px] font-semibold text-slate",
        onClick: () => window.location.reload(),
      },
      "Reload",
    ),
  );
}

/**
 * Renders this window's root, without properties, in strict mode into #root,
 * inside the window's error boundary. Failures the boundaries catch are
 * logged by them (by type only); React's own report would print the message.
 */
export async function mountWindowRoot(): Promise<void> {
  const path = window.location.pathname;
  const Root = await loadWindowRoot(path);
  const container = document.getElementById("root");
  if (!container) throw new Error("the page has no #root element");
  const key = windowRootForPath(path);
  createRoot(container, {
    onCaughtError: () => undefined,
    onUncaughtError: (error) => console.error(`[App] view failed area=root error_type=${errorTypeName(error)}`),
  }).render(
    createElement(
      StrictMode,
      null,
      createElement(ErrorBoundary, { area: "window", fallback: () => windowFailureView(key) }, createElement(Root)),
    ),
  );
}
