// The window router: maps the window's path to its root view, loads only
// that view's chunk and mounts it. Log capture is started by the entry
// script before mountWindowRoot runs, so a chunk that fails to load is
// recorded as an unhandled rejection.

import { createElement, StrictMode } from "react";
import { createRoot } from "react-dom/client";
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

/** Renders this window's root, without properties, in strict mode into #root. */
export async function mountWindowRoot(): Promise<void> {
  const Root = await loadWindowRoot();
  const container = document.getElementById("root");
  if (!container) throw new Error("the page has no #root element");
  createRoot(container).render(createElement(StrictMode, null, createElement(Root)));
}
