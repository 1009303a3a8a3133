// The snap guide ("/snap-guide"): the one-pixel line at the monitor's centre
// shown while the HUD or the recording control is dragged. The dragging
// window sizes, places, shows and hides it; it lets the pointer through.
import { useTransparentPage } from "../../overlay/page";

export function SnapGuide() {
  useTransparentPage();
  return (
    <div
      data-view="snap-guide"
      aria-hidden="true"
      style={{ width: "100%", height: "100%", background: "color-mix(in srgb, var(--color-frost) 35%, transparent)" }}
    />
  );
}
