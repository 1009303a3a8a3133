// Where a tooltip's bubble goes relative to the element it explains.

export type TooltipSide = "bottom-right" | "bottom-left" | "auto";
export type BubblePlacement = "bottom-start" | "bottom-end" | "top-start" | "top-end";

export const TOOLTIP_GAP = 8;

/**
 * "bottom-right" sits below, right-aligned; "bottom-left" below,
 * left-aligned. "auto" is right-aligned when a left-aligned bubble would
 * pass the window's right edge (wrapper left + bubble width + 8), and above
 * when a bubble below would pass the bottom (wrapper bottom + 8 + bubble
 * height + 8).
 */
export function bubblePlacement(
  side: TooltipSide,
  wrapper: { left: number; bottom: number },
  bubble: { width: number; height: number },
  viewport: { width: number; height: number },
): BubblePlacement {
  if (side === "bottom-right") return "bottom-end";
  if (side === "bottom-left") return "bottom-start";
  const right = wrapper.left + bubble.width + TOOLTIP_GAP > viewport.width;
  const above = wrapper.bottom + TOOLTIP_GAP + bubble.height + TOOLTIP_GAP > viewport.height;
  return `${above ? "top" : "bottom"}-${right ? "end" : "start"}`;
}
