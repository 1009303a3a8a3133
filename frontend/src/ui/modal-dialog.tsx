// The frame of every modal dialog of the settings window: a centred card
// over a blurred backdrop with a spring entrance. Focus stays inside while
// it is open and goes back where it was when it closes. Escape and a click
// on the backdrop dismiss it unless `dismissible` is false (a request runs,
// or the dialog must not be left).
import { useEffect, useRef, useState, type ReactNode } from "react";
import { FocusTrap } from "focus-trap-react";
import { AnimatePresence, motion, useAnimationControls } from "motion/react";
import { cn } from "./cn";
import { LayerRootContext } from "./layer";
import { INSTANT, SPRING_SETTLE, usePrefersReducedMotion } from "./motion";

export type DialogLayer = "dialog" | "top";

/** Stacking order: "top" lies above every other dialog (model downloads). */
export const DIALOG_Z_INDEX: Readonly<Record<DialogLayer, number>> = Object.freeze({ dialog: 800, top: 900 });

export const DIALOG_CARD_ENTRANCE = {
  initial: { scale: 0.92, opacity: 0, y: 12 },
  animate: { scale: 1, opacity: 1, y: 0 },
  transition: { ...SPRING_SETTLE, delay: 0.08 },
} as const;

/** The wrong-password shake: horizontal offsets over 300 ms. */
export const DIALOG_SHAKE_OFFSETS = [0, -6, 6, -4, 4, 0];

export interface ModalDialogProps {
  open: boolean;
  /** Escape or a backdrop click; not called while `dismissible` is false. */
  onDismiss?: () => void;
  dismissible?: boolean;
  /** Id of the element that names the dialog (its heading). */
  labelledBy?: string;
  /** Names the dialog when no heading does. */
  ariaLabel?: string;
  describedBy?: string;
  /** Card width in pixels; never wider than the window minus 40 px. */
  width?: number;
  /** "strong" blurs the page more and tints it more (the default). */
  backdrop?: "strong" | "soft";
  layer?: DialogLayer;
  role?: "dialog" | "alertdialog";
  /** Element (or selector) that takes the focus when the dialog opens; the first focusable one by default. */
  initialFocus?: HTMLElement | string | (() => HTMLElement | null);
  /** Changing it to another non-zero value shakes the card. */
  shakeKey?: number;
  className?: string;
  children?: ReactNode;
  testId?: string;
}

export function ModalDialog(props: ModalDialogProps) {
  return <AnimatePresence>{props.open && <DialogBody key="dialog" {...props} />}</AnimatePresence>;
}

function DialogBody({
  onDismiss,
  dismissible = true,
  labelledBy,
  ariaLabel,
  describedBy,
  width = 420,
  backdrop = "strong",
  layer = "dialog",
  role = "dialog",
  initialFocus,
  shakeKey = 0,
  className,
  children,
  testId,
}: ModalDialogProps) {
  const reduced = usePrefersReducedMotion();
  const [overlay, setOverlay] = useState<HTMLDivElement | null>(null);
  const cardRef = useRef<HTMLDivElement | null>(null);
  const dismissRef = useRef<() => void>(() => {});
  dismissRef.current = () => {
    if (dismissible) onDismiss?.();
  };
  const shake = useAnimationControls();

  useEffect(() => {
    if (shakeKey === 0 || reduced) return;
    void shake.start({ x: DIALOG_SHAKE_OFFSETS, transition: { duration: 0.3 } });
  }, [shakeKey, reduced, shake]);

  const card = (
    <motion.div
      ref={cardRef}
      role={role}
      aria-modal="true"
      aria-labelledby={labelledBy}
      aria-label={labelledBy ? undefined : ariaLabel}
      aria-describedby={describedBy}
      tabIndex={-1}
      data-slot="dialog-card"
      data-testid={testId}
      className={cn(
        "relative max-h-[calc(100%-40px)] overflow-y-auto rounded-(--radius-card) border border-(--border-emphasis) bg-(--surface-modal) p-7 text-slate shadow-glass outline-none",
        className,
      )}
      style={{ width, maxWidth: "calc(100% - 40px)" }}
      initial={reduced ? { opacity: 0 } : DIALOG_CARD_ENTRANCE.initial}
      animate={reduced ? { opacity: 1 } : DIALOG_CARD_ENTRANCE.animate}
      exit={reduced ? { opacity: 0 } : { opacity: 0, scale: 0.96, y: 6 }}
      transition={reduced ? INSTANT : DIALOG_CARD_ENTRANCE.transition}
    >
      <motion.div animate={shake}>{children}</motion.div>
    </motion.div>
  );

  return (
    <FocusTrap
      focusTrapOptions={{
        initialFocus: initialFocus ?? (() => firstFocusable(cardRef.current) ?? cardRef.current ?? false),
        fallbackFocus: () => cardRef.current ?? document.body,
        escapeDeactivates: false,
        clickOutsideDeactivates: false,
        allowOutsideClick: true,
        returnFocusOnDeactivate: true,
      }}
    >
      <motion.div
        ref={setOverlay}
        data-slot="dialog-overlay"
        className="fixed inset-0 flex items-center justify-center"
        style={{ zIndex: DIALOG_Z_INDEX[layer] }}
        initial={{ opacity: 0 }}
        animate={{ opacity: 1 }}
        exit={{ opacity: 0 }}
        transition={reduced ? INSTANT : { duration: 0.4 }}
        // Escape from inside this dialog (the focus is trapped here), the topmost
        // one only; a dropdown or recorder inside takes its own Escape first.
        onKeyDown={(e) => {
          if (e.key !== "Escape" || e.defaultPrevented) return;
          e.preventDefault();
          e.stopPropagation();
          dismissRef.current();
        }}
      >
        <div
          data-slot="dialog-backdrop"
          aria-hidden="true"
          className={cn("absolute inset-0", backdrop === "strong" ? "backdrop-blur-xl" : "backdrop-blur-sm")}
          style={{ background: backdrop === "strong" ? "var(--backdrop-strong)" : "var(--backdrop-soft)" }}
          // The second click of a double click started on the card (whose
          // content may have shrunk under the pointer) is not a dismissal.
          onClick={(e) => {
            if (e.detail > 1) return;
            dismissRef.current();
          }}
        />
        {/* floating parts of the dialog's controls are portalled into the overlay, inside the trap */}
        <LayerRootContext.Provider value={overlay}>{card}</LayerRootContext.Provider>
      </motion.div>
    </FocusTrap>
  );
}

const FOCUSABLE =
  "button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex='-1'])";

function firstFocusable(root: HTMLElement | null): HTMLElement | null {
  return root?.querySelector<HTMLElement>(FOCUSABLE) ?? null;
}
