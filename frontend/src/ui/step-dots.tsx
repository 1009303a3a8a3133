// Where a wizard stands: one bar per step over "Step <current> of <total>".
import { motion } from "motion/react";
import { useKitTransition } from "./motion";

export interface StepDotsProps {
  /** 1-based. */
  current: number;
  total: number;
}

export function StepDots({ current, total }: StepDotsProps) {
  const transition = useKitTransition({ duration: 0.32 });
  const count = Math.max(0, Math.floor(total));
  return (
    <div data-slot="step-dots" className="flex flex-col items-center gap-2">
      <div className="flex items-center gap-1.5" aria-hidden="true">
        {Array.from({ length: count }, (_, i) => {
          const step = i + 1;
          const state = step === current ? "current" : step < current ? "done" : "todo";
          return (
            <motion.span
              key={i}
              data-state={state}
              className="block h-1 rounded-full"
              initial={false}
              animate={{ width: state === "current" ? 48 : 32 }}
              transition={transition}
              style={
                state === "current"
                  ? { background: "var(--accent-fill)", boxShadow: "var(--shadow-frost-glow)" }
                  : state === "done"
                    ? { background: "var(--accent-fill)", opacity: 0.5 }
                    : { background: "color-mix(in srgb, var(--color-steel) 50%, transparent)" }
              }
            />
          );
        })}
      </div>
      <p className="text-[10px] font-semibold tracking-[0.1em] text-steel uppercase">
        Step {current} of {total}
      </p>
    </div>
  );
}
