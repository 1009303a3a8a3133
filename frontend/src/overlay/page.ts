// Page-level set-up shared by the HUD windows: a transparent page, the theme
// (document attribute, then "tq-theme", then "theme-changed"), and the
// reduced-motion preference as read when a component mounts.
import { useEffect, useState } from "react";
import { THEME_CHANGED_EVENT, THEME_STORAGE_KEY } from "../foundation/bus";
import { applyTheme } from "../foundation/theme";
import type { HudTheme } from "./palette";
import type { WindowHost } from "./window-host";

const isHudTheme = (v: unknown): v is HudTheme => v === "light" || v === "dark";

/** Forces the document's and the body's backgrounds transparent while mounted. */
export function useTransparentPage(): void {
  useEffect(() => {
    const html = document.documentElement.style;
    const body = document.body.style;
    const before = [html.background, body.background];
    html.background = "transparent";
    body.background = "transparent";
    return () => {
      html.background = before[0]!;
      body.background = before[1]!;
    };
  }, []);
}

function initialTheme(): HudTheme {
  let theme: HudTheme = document.documentElement.getAttribute("data-theme") === "dark" ? "dark" : "light";
  try {
    const stored = window.localStorage.getItem(THEME_STORAGE_KEY);
    if (isHudTheme(stored)) theme = stored;
  } catch {
    // storage unavailable: the document's theme stays
  }
  return theme;
}

/** The window's theme; every accepted value is also put on the document. */
export function useHudTheme(host: WindowHost): HudTheme {
  const [theme, setTheme] = useState<HudTheme>(initialTheme);
  useEffect(() => {
    applyTheme(theme);
  }, [theme]);
  useEffect(() => {
    let stop: (() => void) | undefined;
    let gone = false;
    host
      .listen(THEME_CHANGED_EVENT, (payload) => {
        if (isHudTheme(payload)) setTheme(payload);
      })
      .then((off) => (gone ? off() : (stop = off)))
      .catch(() => {});
    return () => {
      gone = true;
      stop?.();
    };
  }, [host]);
  return theme;
}

/** The system's reduced-motion preference when the calling component mounted. */
export function useReducedMotionAtMount(): boolean {
  const [reduced] = useState(
    () => typeof window !== "undefined" && typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches,
  );
  return reduced;
}

/** Listens to a framework event for the calling component's life. */
export function useFrameworkEvent(host: WindowHost, event: string, handler: (payload: unknown) => void): void {
  useEffect(() => {
    let stop: (() => void) | undefined;
    let gone = false;
    host
      .listen(event, (payload) => handler(payload))
      .then((off) => (gone ? off() : (stop = off)))
      .catch(() => {});
    return () => {
      gone = true;
      stop?.();
    };
    // the handler is expected to be stable
  }, [host, event, handler]);
}
