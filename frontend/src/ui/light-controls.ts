// The kit's controls have white surfaces and hairlines, which vanish on a
// bare white dialog of the light theme (no cards between). Put on a dialog's
// content, this gives them a steel tint in the light theme only.
export const LIGHT_THEME_CONTROLS =
  "[[data-theme=light]_&]:[--surface-control:color-mix(in_srgb,var(--color-steel)_9%,transparent)] [[data-theme=light]_&]:[--border-hairline:color-mix(in_srgb,var(--color-steel)_24%,transparent)]";
