// The full-window curtain while the settings window has nothing to show yet.
import { motion } from "motion/react";
import { WINDOW_BACKGROUND } from "./window-background";

export interface LoadingCurtainProps {
  label: string;
}

export function LoadingCurtain({ label }: LoadingCurtainProps) {
  return (
    <motion.div
      data-testid="loading-curtain"
      role="status"
      aria-live="polite"
      className="flex h-full w-full flex-col items-center justify-center gap-3"
      style={WINDOW_BACKGROUND}
      initial={{ opacity: 0 }}
      animate={{ opacity: 1 }}
      transition={{ duration: 0.4 }}
    >
      <span className="font-display text-2xl font-light tracking-[0.12em] text-slate">talvenquirrel</span>
      <span className="text-[12px] text-steel">{label}</span>
      <span aria-hidden="true" className="relative h-[2px] w-32 overflow-hidden rounded-full bg-frost/20">
        <motion.span
          className="absolute inset-y-0 left-0 w-1/3 rounded-full bg-frost"
          initial={{ x: "-100%" }}
          animate={{ x: "400%" }}
          transition={{ duration: 1.5, ease: "easeInOut", repeat: Infinity }}
        />
      </span>
    </motion.div>
  );
}
