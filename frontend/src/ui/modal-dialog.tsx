// The frame of every modal dialog of the settings window: a centred card
// over a blurred backdrop with a spring entrance. It is drawn in the page's
// top layer (portalled to the document's body, so no blurred, clipped or
// transformed ancestor can shrink it to its own box) and covers the whole
// window; while it is open everything outside it is inert. Focus stays
// inside and goes back when it closes. Escape and a click on the backdrop
// dismiss it unless `dismissible` is false (a request runs, or the dialog
// must not be left). A dialog whose content fails shows that it could not be
// shown and can always be closed; the window behind stays as it was.
import { useEffect, useRef, useState, useSyncExternalStore, type CSSProperties, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { FocusTrap } from "focus-trap-react";
import { AnimatePresence, motion, useAnimationControls, useIsPresent } from "motion/react";
import { ErrorBoundary } from "../foundation/error-boundary";
import { cn } from "./cn";
import { LayerRootContext } from "./layer";
import { INSTANT, SPRING_SETTLE, usePrefersReducedMotion } from "./motion";

export type DialogLayer = "dialog" | "picker" | "top";

/** Stacking order: pickers above dialogs, "top" above every other dialog (model downloads). */
export const DIALOG_Z_INDEX: Readonly<Record<DialogLayer, number>> = Object.freeze({ dialog: 800, picker: 850, top: 900 });

export const DIALOG_CARD_ENTRANCE = {
  initial: { scale: 0.92, opacity: 0, y: 12 },
  animate: { scale: 1, opacity: 1, y: 0 },
  transition: { ...SPRING_SETTLE, delay: 0.08 },
} as const;

/** The lighter entrance of pickers: the card rises 6 px and grows from 0.96 in 0.22 s. */
export const DIALOG_CARD_RISE = {
  initial: { scale: 0.96, opacity: 0, y: 6 },
  animate: { scale: 1, opacity: 1, y: 0 },
  transition: { duration: 0.22, ease: [0.2, 0, 0, 1] },
} as const;

/** The wrong-password shake: horizontal offsets over 300 ms. */
export const DIALOG_SHAKE_OFFSETS = [0, -6, 6, -4, 4, 0];

export type FocusTarget = HTMLElement | string | (() => HTMLElement | null | undefined);

export interface ModalDialogProps {
  open: boolean;
  /** Escape or a backdrop click; not called while `dismissible` is false. */
  onDismiss?: () => void;
  dismissible?: boolean;
  /**
   * The dialog holds something the person must not lose (a code shown once,
   * a move under way): while it is open the window stays on the view it
   * belongs to (see `useDialogHold`).
   */
  holding?: boolean;
  /**
   * An announcement that waits for the window to be calm (a spotlight offer):
   * it is not counted by `useModalDialogOpen`.
   */
  announcement?: boolean;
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
  /**
   * Element (or selector) that takes the focus when the dialog opens; by
   * default the element marked `data-autofocus`, else the first focusable one.
   */
  initialFocus?: FocusTarget;
  /** Changing it to another non-zero value shakes the card. */
  shakeKey?: number;
  /** "spring" (the default) or "rise", the lighter entrance of pickers. */
  entrance?: "spring" | "rise";
  /** Seconds of the backdrop's fade; 0.4 by default. */
  fadeSeconds?: number;
  /** false: the card has no padding and does not scroll itself (its content lays itself out). */
  padded?: boolean;
  className?: string;
  style?: CSSProperties;
  children?: ReactNode;
  testId?: string;
}

export function ModalDialog(props: ModalDialogProps) {
  // Closed from the failure notice: the frame stays away until its owner
  // closes the dialog too (and may open it afresh).
  const [closedAfterFailure, setClosedAfterFailure] = useState(false);
  if (!props.open && closedAfterFailure) setClosedAfterFailure(false);
  const closeAfterFailure = () => {
    setClosedAfterFailure(true);
    props.onDismiss?.();
  };
  return (
    <AnimatePresence>
      {props.open && !closedAfterFailure && <DialogBody key="dialog" {...props} onFailureClose={closeAfterFailure} />}
    </AnimatePresence>
  );
}

/** In a dialog's card in place of content that failed. */
function DialogFailure({ onClose, padded }: { onClose: () => void; padded: boolean }) {
  return (
    <div role="alert" data-dialog-failure="" className={cn("flex flex-col items-start gap-4 text-[13.5px] text-steel", !padded && "p-7")}>
      <p>This dialog could not be shown.</p>
      <button
        type="button"
        data-autofocus=""
        onClick={onClose}
        className="rounded-(--radius-input) border border-(--border-hairline) bg-(--surface-control) px-4 py-2 text-[13px] font-semibold text-slate enabled:hover:bg-(--surface-hover)"
      >
        Close
      </button>
    </div>
  );
}

// ---- Dialogs that hold something: the window keeps its view while one is open ----

let holds = 0;
const holdListeners = new Set<() => void>();

function changeHolds(delta: number) {
  holds += delta;
  for (const listener of holdListeners) listener();
}

function subscribeHolds(listener: () => void) {
  holdListeners.add(listener);
  return () => void holdListeners.delete(listener);
}

/** True while a dialog that holds something the person must not lose is open. */
export function dialogHoldActive(): boolean {
  return holds > 0;
}

/** `dialogHoldActive` as React state. */
export function useDialogHold(): boolean {
  return useSyncExternalStore(subscribeHolds, dialogHoldActive, dialogHoldActive);
}

// ---- Dialogs on screen: announcements wait until none is open ----

let opened = 0;
const openListeners = new Set<() => void>();

function changeOpened(delta: number) {
  opened += delta;
  for (const listener of openListeners) listener();
}

function subscribeOpened(listener: () => void) {
  openListeners.add(listener);
  return () => void openListeners.delete(listener);
}

/** True while a modal dialog (other than an announcement) is on screen and not leaving. */
export function modalDialogOpen(): boolean {
  return opened > 0;
}

/** `modalDialogOpen` as React state. */
export function useModalDialogOpen(): boolean {
  return useSyncExternalStore(subscribeOpened, modalDialogOpen, modalDialogOpen);
}

// ---- Where the focus goes back ----

// The control a person last pressed, typed in or moved the focus to outside
// any dialog and floating list: the one that began what a dialog belongs to
// (a row's button, a dropdown's trigger), even when the element that had the
// focus as the dialog opened (an option of a list, a field of a dialog that
// closed before it) is gone by the time it closes.
let flowOrigin: HTMLElement | null = null;

const CONTROL = "button, a[href], input, select, textarea, [role='button'], [role='switch'], [tabindex]:not([tabindex='-1'])";

function noteFlowOrigin(e: Event) {
  const target = e.target;
  if (!(target instanceof Element)) return;
  if (target.closest("[data-slot='dialog-overlay'], [data-floating-layer]")) return;
  const control = target.closest<HTMLElement>(CONTROL);
  if (control) flowOrigin = control;
}

if (typeof document !== "undefined") {
  for (const type of ["pointerdown", "keydown", "focusin"]) document.addEventListener(type, noteFlowOrigin, true);
}

/** An element the focus can go back to: on the page, shown, enabled and not behind another dialog. */
function canTakeFocus(el: HTMLElement | null | undefined): el is HTMLElement {
  if (!el || el === document.body || !el.isConnected) return false;
  if (el.closest("[inert]") || (el as HTMLButtonElement).disabled) return false;
  return el.getClientRects().length > 0;
}

/**
 * The control that now stands where `gone` stood. A control that its view
 * may draw anew (a card that changes its layout when a dialog's answer
 * lands) names itself with `data-focus-return`; the live control of the same
 * name takes the focus in its place.
 */
function replacementOf(gone: HTMLElement | null): HTMLElement | null {
  const name = gone?.dataset.focusReturn;
  if (!name) return null;
  for (const el of document.querySelectorAll<HTMLElement>("[data-focus-return]")) {
    if (el !== gone && el.dataset.focusReturn === name && canTakeFocus(el)) return el;
  }
  return null;
}

// ---- The body ----

function resolveTarget(target: FocusTarget | undefined, root: HTMLElement | null): HTMLElement | null {
  if (target === undefined) return null;
  if (typeof target === "string") return root?.querySelector<HTMLElement>(target) ?? document.querySelector<HTMLElement>(target);
  if (typeof target === "function") return target() ?? null;
  return target;
}

function DialogBody({
  onFailureClose,
  onDismiss,
  dismissible = true,
  holding = false,
  announcement = false,
  labelledBy,
  ariaLabel,
  describedBy,
  width = 420,
  backdrop = "strong",
  layer = "dialog",
  role = "dialog",
  initialFocus,
  shakeKey = 0,
  entrance = "spring",
  fadeSeconds = 0.4,
  padded = true,
  className,
  style,
  children,
  testId,
}: ModalDialogProps & { onFailureClose: () => void }) {
  const reduced = usePrefersReducedMotion();
  const [origin] = useState(() => flowOrigin);
  // False once the dialog is closing (its exit animation runs): from then on
  // the page behind is live again and the focus has gone back.
  const present = useIsPresent();
  const [overlay, setOverlay] = useState<HTMLDivElement | null>(null);
  const cardRef = useRef<HTMLDivElement | null>(null);
  const dismissRef = useRef<() => void>(() => {});
  dismissRef.current = () => {
    if (present && dismissible) onDismiss?.();
  };
  const shake = useAnimationControls();

  useEffect(() => {
    if (shakeKey === 0 || reduced) return;
    void shake.start({ x: DIALOG_SHAKE_OFFSETS, transition: { duration: 0.3 } });
  }, [shakeKey, reduced, shake]);

  const held = holding && present;
  useEffect(() => {
    if (!held) return;
    changeHolds(1);
    return () => changeHolds(-1);
  }, [held]);

  const counted = !announcement && present;
  useEffect(() => {
    if (!counted) return;
    changeOpened(1);
    return () => changeOpened(-1);
  }, [counted]);

  const motionOf = entrance === "rise" ? DIALOG_CARD_RISE : DIALOG_CARD_ENTRANCE;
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
        "relative rounded-(--radius-card) border border-(--border-emphasis) bg-(--surface-modal) text-slate shadow-glass outline-none",
        padded && "max-h-[calc(100%-40px)] overflow-y-auto p-7",
        className,
      )}
      style={{ width, maxWidth: "calc(100% - 40px)", ...style }}
      initial={reduced ? { opacity: 0 } : motionOf.initial}
      animate={reduced ? { opacity: 1 } : motionOf.animate}
      exit={reduced ? { opacity: 0 } : entrance === "rise" ? motionOf.initial : { opacity: 0, scale: 0.96, y: 6 }}
      transition={reduced ? INSTANT : motionOf.transition}
    >
      <motion.div animate={shake} className={padded ? undefined : "flex min-h-0 flex-1 flex-col"}>
        <ErrorBoundary area={testId ? `dialog:${testId}` : "dialog"} fallback={() => <DialogFailure onClose={onFailureClose} padded={padded} />}>
          {children}
        </ErrorBoundary>
      </motion.div>
    </motion.div>
  );

  const focusOnOpen = () => {
    const cardEl = cardRef.current;
    // A dialog above this one has closed: the focus stays where it went back to.
    const active = document.activeElement;
    if (cardEl && active instanceof HTMLElement && cardEl.contains(active)) return active;
    return (
      resolveTarget(initialFocus, cardEl) ??
      cardEl?.querySelector<HTMLElement>("[data-autofocus]") ??
      firstFocusable(cardEl) ??
      cardEl ??
      false
    );
  };

  return createPortal(
    <FocusTrap
      active={present}
      focusTrapOptions={{
        initialFocus: focusOnOpen,
        fallbackFocus: () => cardRef.current ?? document.body,
        escapeDeactivates: false,
        clickOutsideDeactivates: false,
        allowOutsideClick: true,
        returnFocusOnDeactivate: true,
        // the element that had the focus, else the control that began the flow,
        // else the control drawn in place of that one
        setReturnFocus: (before: HTMLElement | SVGElement) =>
          [before as HTMLElement, origin].find(canTakeFocus) ?? replacementOf(origin) ?? false,
        // everything outside the dialog (the window's views, other dialogs below it) is inert
        isolateSubtrees: "inert",
      }}
    >
      <motion.div
        ref={setOverlay}
        data-slot="dialog-overlay"
        className="fixed inset-0 flex items-center justify-center"
        style={{ zIndex: DIALOG_Z_INDEX[layer], pointerEvents: present ? undefined : "none" }}
        initial={{ opacity: 0 }}
        animate={{ opacity: 1 }}
        exit={{ opacity: 0 }}
        transition={reduced ? INSTANT : { duration: fadeSeconds }}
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
          // A press on the backdrop leaves the focus where it is: a dialog that
          // cannot be dismissed now (a download, a check under way) keeps it
          // on its own controls, not on the page's body outside the trap.
          onMouseDown={(e) => e.preventDefault()}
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
    </FocusTrap>,
    document.body,
  );
}

const FOCUSABLE =
  "button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex='-1'])";

function firstFocusable(root: HTMLElement | null): HTMLElement | null {
  return root?.querySelector<HTMLElement>(FOCUSABLE) ?? null;
}
