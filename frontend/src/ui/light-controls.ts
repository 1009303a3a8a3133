// The kit's controls have white surfaces and hairlines, which vanish on the
// near-white cards and dialogs of the light theme. Two ways to keep them
// seen: an edge set on one control, in both themes; or, on a bare white
// dialog's content, a tint of every control in it, in the light theme only.

/** A steel edge that stays visible on a light card or a dialog, in both themes. */
export const VISIBLE_EDGE = "color-mix(in srgb, var(--color-steel) 28%, transparent)";

/** Put on a dialog's content: its controls take a steel tint in the light theme only. */
export const LIGHT_THEME_CONTROLS =
  "[[data-theme=light]_&]:[--surface-control:color-mix(in_srgb,var(--color-steel)_9%,transparent)] [[data-theme=light]_&]:[--border-hairline:color-mix(in_srgb,var(--color-steel)_24%,transparent)]";
