// Motion presets of the kit. Every animated control asks `useReducedMotion`
// and, when the person prefers reduced motion, jumps to the end state.
import { useReducedMotion, type Transition } from "motion/react";

/** The kit's spring for entrances, disclosures and headings. */
export const SPRING_SETTLE = { type: "spring", stiffness: 400, damping: 30 } as const;
/** The toggle switch's knob. */
export const SPRING_KNOB = { type: "spring", stiffness: 500, damping: 30 } as const;

export const INSTANT: Transition = { duration: 0 };

/** The transition to use: the given one, or an instant jump with reduced motion. */
export function useKitTransition(transition: Transition): Transition {
  return useReducedMotion() ? INSTANT : transition;
}

/** True when the person asked the system for reduced motion. */
export function usePrefersReducedMotion(): boolean {
  return useReducedMotion() ?? false;
}
