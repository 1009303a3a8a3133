// An on/off switch: a button with role "switch".
import { motion } from "motion/react";
import { cn } from "./cn";
import { SPRING_KNOB, useKitTransition } from "./motion";

export interface ToggleSwitchProps {
  checked: boolean;
  onChange: (checked: boolean) => void;
  disabled?: boolean;
  ariaLabel?: string;
  ariaDescribedBy?: string;
  className?: string;
}

const KNOB_OFF_X = 3;
const KNOB_ON_X = 25;

export function ToggleSwitch({ checked, onChange, disabled = false, ariaLabel, ariaDescribedBy, className }: ToggleSwitchProps) {
  const transition = useKitTransition(SPRING_KNOB);
  return (
    <button
      type="button"
      role="switch"
      data-slot="toggle-switch"
      data-state={checked ? "on" : "off"}
      aria-checked={checked}
      aria-disabled={disabled || undefined}
      aria-label={ariaLabel}
      aria-describedby={ariaDescribedBy}
      onClick={() => {
        if (!disabled) onChange(!checked);
      }}
      className={cn(
        "relative inline-block h-[26px] w-12 shrink-0 rounded-full transition-[background,box-shadow] duration-150",
        disabled ? "cursor-not-allowed opacity-40" : "cursor-pointer",
        className,
      )}
      style={
        checked
          ? { background: "var(--accent-fill)", boxShadow: "inset 0 0 0 1px var(--border-accent)" }
          : { background: "var(--surface-control)", boxShadow: "inset 0 0 0 1px var(--border-hairline)" }
      }
    >
      <motion.span
        aria-hidden="true"
        data-slot="toggle-knob"
        className="absolute top-[3px] left-0 block size-5 rounded-full"
        initial={false}
        animate={{ x: checked ? KNOB_ON_X : KNOB_OFF_X }}
        transition={transition}
        style={
          checked
            ? { background: "#fff", boxShadow: "0 1px 4px color-mix(in srgb, var(--color-frost-deep) 55%, transparent)" }
            : { background: "var(--surface-hover)", boxShadow: "inset 0 0 0 1.5px var(--border-accent)" }
        }
      />
    </button>
  );
}
