// The round "×" in a popup card's corner, named "Dismiss".
import { motion } from "motion/react";

export interface DismissButtonProps {
  onClick(): void;
  disabled?: boolean;
  className?: string;
}

export function DismissButton({ onClick, disabled = false, className }: DismissButtonProps) {
  return (
    <motion.button
      type="button"
      aria-label="Dismiss"
      data-slot="dismiss-button"
      onClick={onClick}
      disabled={disabled}
      initial={{ opacity: 0 }}
      animate={{ opacity: 1 }}
      transition={{ delay: 0.32, duration: 0.3 }}
      whileHover={disabled ? undefined : { scale: 1.08 }}
      whileTap={disabled ? undefined : { scale: 0.92 }}
      className={[
        "flex size-7 items-center justify-center rounded-full border border-(--border-hairline) bg-(--surface-control) text-[16px] leading-none text-steel",
        "transition-colors enabled:hover:bg-(--surface-hover) enabled:hover:text-slate disabled:cursor-not-allowed disabled:opacity-40",
        className ?? "",
      ].join(" ")}
    >
      <span aria-hidden="true">×</span>
    </motion.button>
  );
}
