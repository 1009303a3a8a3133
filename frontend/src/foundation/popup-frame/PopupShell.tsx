// The one frame of every popup window: a transparent page with a centred
// card that springs in, announcing itself once painted.

import { useLayoutEffect, type ReactNode } from "react";
import { motion } from "motion/react";
import { usePopupReadySignal } from "./use-popup-ready-signal";

export interface PopupShellProps {
  children?: ReactNode;
  /** Card width in CSS pixels. */
  width: number;
}

export const POPUP_CARD_ENTRANCE = {
  initial: { scale: 0.92, opacity: 0, y: 12 },
  animate: { scale: 1, opacity: 1, y: 0 },
  transition: { type: "spring", stiffness: 400, damping: 30, delay: 0.08 },
} as const;

const CARD_SHADOW = "inset 0 1px 0 var(--rim-specular), inset 0 -1px 0 rgba(255, 255, 255, 0.2)";

export function PopupShell({ children, width }: PopupShellProps) {
  // Only the card shows, whatever background a view set; stays for the page's life.
  useLayoutEffect(() => {
    document.documentElement.style.setProperty("background", "transparent", "important");
    document.body.style.setProperty("background", "transparent", "important");
  }, []);
  usePopupReadySignal();

  return (
    <div data-slot="popup-frame" className="flex h-full w-full items-center justify-center bg-transparent">
      <motion.div
        data-slot="popup-card"
        className="rounded-3xl border border-[var(--border-emphasis)] bg-[var(--surface-popup)] p-7"
        style={{ width, boxShadow: CARD_SHADOW }}
        initial={POPUP_CARD_ENTRANCE.initial}
        animate={POPUP_CARD_ENTRANCE.animate}
        transition={POPUP_CARD_ENTRANCE.transition}
      >
        {children}
      </motion.div>
    </div>
  );
}
