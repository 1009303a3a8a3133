// The memory chip at the head of the low-memory dialogs: the chip springs
// in, its pins fade in after 0.22 s and the ring in its middle follows.
import { motion } from "motion/react";
import { SPRING_SETTLE, useKitTransition } from "./motion";

const PINS = [18, 24, 30];

export function MemoryChipIcon() {
  const chip = useKitTransition(SPRING_SETTLE);
  const pins = useKitTransition({ duration: 0.2, delay: 0.22 });
  const ring = useKitTransition({ ...SPRING_SETTLE, delay: 0.28 });
  return (
    <span
      aria-hidden="true"
      data-slot="memory-chip-icon"
      className="relative inline-flex size-12 items-center justify-center rounded-full"
      style={{ background: "var(--halo-gold)", color: "var(--color-gold-deep)" }}
    >
      <svg width={48} height={48} viewBox="0 0 48 48" fill="none" stroke="currentColor" strokeWidth={1.8} strokeLinecap="round">
        <motion.rect
          x={14}
          y={14}
          width={20}
          height={20}
          rx={4}
          initial={{ scale: 0.85, opacity: 0 }}
          animate={{ scale: 1, opacity: 1 }}
          transition={chip}
          style={{ transformOrigin: "24px 24px" }}
        />
        <motion.g initial={{ opacity: 0 }} animate={{ opacity: 1 }} transition={pins}>
          {PINS.map((p) => (
            <g key={p}>
              <line x1={p} y1={9} x2={p} y2={13} />
              <line x1={p} y1={35} x2={p} y2={39} />
              <line x1={9} y1={p} x2={13} y2={p} />
              <line x1={35} y1={p} x2={39} y2={p} />
            </g>
          ))}
        </motion.g>
        <motion.circle
          cx={24}
          cy={24}
          r={4}
          initial={{ scale: 0, opacity: 0 }}
          animate={{ scale: 1, opacity: 1 }}
          transition={ring}
          style={{ transformOrigin: "24px 24px" }}
        />
      </svg>
    </span>
  );
}
