// Colours of the HUD windows per theme, as custom properties on their root
// element; everything in them draws with these and the global tokens.
import type { CSSProperties } from "react";

export type HudTheme = "light" | "dark";

export const HUD_LIGHT_DESKTOP_SURFACE = "rgba(237, 244, 250, 0.98)";
export const HUD_DARK_DESKTOP_SURFACE = "rgba(19, 29, 40, 0.98)";
export const HUD_LIGHT_DESKTOP_BORDER = "rgba(78, 105, 128, 0.32)";
export const HUD_DARK_DESKTOP_BORDER = "rgba(255, 255, 255, 0.1)";
export const HUD_LIGHT_DESKTOP_ELEVATION =
  "inset 0 1px 0 rgba(255,255,255,0.92), inset 0 -1px 0 rgba(70,94,115,0.12), 0 1px 2px rgba(39,62,82,0.24), 0 2px 8px rgba(39,62,82,0.16)";
export const HUD_DARK_DESKTOP_ELEVATION =
  "inset 0 1px 0 rgba(255,255,255,0.16), inset 0 -1px 0 rgba(255,255,255,0.06), 0 1px 2px rgba(8,13,20,0.38), 0 2px 8px rgba(8,13,20,0.22)";
export const HUD_LIGHT_PERSISTENT_CONTROL_HIGHLIGHT = "inset 0 1px 0 rgba(255,255,255,0.92)";
export const HUD_DARK_PERSISTENT_CONTROL_HIGHLIGHT = "inset 0 1px 0 rgba(255,255,255,0.16)";

export const HUD_LIGHT_DESKTOP_PALETTE: Readonly<Record<string, string>> = Object.freeze({
  "--surface-overlay": HUD_LIGHT_DESKTOP_SURFACE,
  "--surface-control": "rgba(255, 255, 255, 0.48)",
  "--surface-raised": "rgba(255, 255, 255, 0.48)",
  "--surface-hover": "rgba(255, 255, 255, 0.66)",
  "--color-slate": "#314657",
  "--color-steel": "#667B8D",
  "--frost-muted": "#6C91B2",
  "--rim-specular": "rgba(255, 255, 255, 0.92)",
  "--border-hairline": "rgba(78, 105, 128, 0.22)",
  "--divider": "rgba(78, 105, 128, 0.18)",
  "--hud-desktop-border": HUD_LIGHT_DESKTOP_BORDER,
  "--hud-desktop-elevation": HUD_LIGHT_DESKTOP_ELEVATION,
});

export const HUD_DARK_DESKTOP_PALETTE: Readonly<Record<string, string>> = Object.freeze({
  "--surface-overlay": HUD_DARK_DESKTOP_SURFACE,
  "--surface-control": "rgba(255, 255, 255, 0.09)",
  "--surface-raised": "rgba(255, 255, 255, 0.09)",
  "--surface-hover": "rgba(255, 255, 255, 0.13)",
  "--color-slate": "#E9F1F8",
  "--color-steel": "#A6B9CC",
  "--frost-muted": "#7FA3C9",
  "--rim-specular": "rgba(255, 255, 255, 0.16)",
  "--border-hairline": "rgba(255, 255, 255, 0.1)",
  "--divider": "rgba(255, 255, 255, 0.12)",
  "--hud-desktop-border": HUD_DARK_DESKTOP_BORDER,
  "--hud-desktop-elevation": HUD_DARK_DESKTOP_ELEVATION,
});

export function hudPalette(theme: HudTheme): CSSProperties {
  return (theme === "dark" ? HUD_DARK_DESKTOP_PALETTE : HUD_LIGHT_DESKTOP_PALETTE) as CSSProperties;
}

export function hudDesktopBorder(theme: HudTheme): string {
  return theme === "dark" ? HUD_DARK_DESKTOP_BORDER : HUD_LIGHT_DESKTOP_BORDER;
}

export function hudDesktopElevation(theme: HudTheme): string {
  return theme === "dark" ? HUD_DARK_DESKTOP_ELEVATION : HUD_LIGHT_DESKTOP_ELEVATION;
}

export function hudPersistentControlHighlight(theme: HudTheme): string {
  return theme === "dark" ? HUD_DARK_PERSISTENT_CONTROL_HIGHLIGHT : HUD_LIGHT_PERSISTENT_CONTROL_HIGHLIGHT;
}
