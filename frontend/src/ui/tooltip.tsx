// A bubble that explains its children. It opens while the pointer is over
// them and while they hold the keyboard focus, fades in within 150 ms and
// never takes pointer events. With empty content nothing is added.
import {
  useCallback,
  useId,
  useLayoutEffect,
  useRef,
  useState,
  type FocusEvent,
  type ReactNode,
} from "react";
import { FloatingPortal, autoUpdate, offset, shift, useFloating } from "@floating-ui/react";
import { useLayerRoot } from "./layer";
import { motion } from "motion/react";
import { cn } from "./cn";
import { useKitTransition } from "./motion";
import { TOOLTIP_GAP, bubblePlacement, type BubblePlacement, type TooltipSide } from "./tooltip-placement";

export interface TooltipProps {
  content: ReactNode;
  children: ReactNode;
  side?: TooltipSide;
  /** Bubble width in pixels; by default it fits its text up to 240 px. */
  width?: number;
  className?: string;
  /** The bubble's id, for aria-describedby on the explained control. */
  bubbleId?: string;
  /** Added to the wrapper, for callers that style the keyboard-focused state. */
  focusVisibleClassName?: string;
}

function isEmpty(content: ReactNode): boolean {
  return content === null || content === undefined || content === false || content === "";
}

function focusIsVisible(el: Element): boolean {
  try {
    return el.matches(":focus-visible");
  } catch {
    return true;
  }
}

const FIXED_PLACEMENT: Record<Exclude<TooltipSide, "auto">, BubblePlacement> = {
  "bottom-right": "bottom-end",
  "bottom-left": "bottom-start",
};

export function Tooltip({ content, children, side = "bottom-right", width, className, bubbleId, focusVisibleClassName }: TooltipProps) {
  const ownId = useId();
  const id = bubbleId ?? `tooltip-${ownId}`;
  const [hovered, setHovered] = useState(false);
  const [focused, setFocused] = useState(false);
  const [dismissed, setDismissed] = useState(false);
  const [placement, setPlacement] = useState<BubblePlacement>(side === "auto" ? "bottom-start" : FIXED_PLACEMENT[side]);
  const wrapperRef = useRef<HTMLSpanElement | null>(null);
  const transition = useKitTransition({ duration: 0.15 });
  const layerRoot = useLayerRoot();
  const empty = isEmpty(content);
  const open = !empty && !dismissed && (hovered || focused);

  const { refs, elements, floatingStyles } = useFloating({
    open,
    placement,
    strategy: "fixed",
    transform: false,
    middleware: [offset(TOOLTIP_GAP), shift({ padding: TOOLTIP_GAP })],
    whileElementsMounted: autoUpdate,
  });

  const setWrapper = useCallback(
    (el: HTMLSpanElement | null) => {
      wrapperRef.current = el;
      refs.setReference(el);
    },
    [refs],
  );

  // "auto" decides once per opening, from the bubble's own size.
  const floatingEl = elements.floating;
  useLayoutEffect(() => {
    if (!open) return;
    if (side !== "auto") {
      setPlacement(FIXED_PLACEMENT[side]);
      return;
    }
    const wrapper = wrapperRef.current;
    const bubble = floatingEl;
    if (!wrapper || !bubble) return;
    const w = wrapper.getBoundingClientRect();
    const b = bubble.getBoundingClientRect();
    setPlacement(
      bubblePlacement("auto", w, { width: b.width, height: b.height }, { width: window.innerWidth, height: window.innerHeight }),
    );
  }, [open, side, floatingEl]);

  const onFocus = (e: FocusEvent<HTMLSpanElement>) => {
    if (focusIsVisible(e.target)) {
      setDismissed(false);
      setFocused(true);
    }
  };
  const onBlur = (e: FocusEvent<HTMLSpanElement>) => {
    if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setFocused(false);
  };

  if (empty) return <>{children}</>;

  return (
    <span
      ref={setWrapper}
      data-slot="tooltip-trigger"
      data-state={open ? "open" : "closed"}
      className={cn("relative inline-flex", className, focusVisibleClassName)}
      onPointerEnter={() => {
        setDismissed(false);
        setHovered(true);
      }}
      onPointerLeave={() => setHovered(false)}
      onFocus={onFocus}
      onBlur={onBlur}
      onKeyDown={(e) => {
        if (e.key === "Escape" && open) setDismissed(true);
      }}
    >
      {children}
      {open ? (
        <FloatingPortal root={layerRoot ?? undefined}>
          <motion.span
            ref={refs.setFloating}
            id={id}
            role="tooltip"
            data-slot="tooltip"
            data-placement={placement}
            className="pointer-events-none z-[1000] block rounded-[10px] border border-(--border-hairline) bg-(--surface-overlay) px-2.5 py-2 text-left text-[11.5px] leading-snug font-medium text-slate shadow-glass-sm backdrop-blur-xl"
            style={{ ...floatingStyles, width: width ?? "max-content", maxWidth: width ?? 240 }}
            initial={{ opacity: 0 }}
            animate={{ opacity: 1 }}
            transition={transition}
          >
            {content}
          </motion.span>
        </FloatingPortal>
      ) : (
        // Kept for aria-describedby while the bubble is closed.
        <span id={id} hidden>
          {content}
        </span>
      )}
    </span>
  );
}
