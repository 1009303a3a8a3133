// The field in which a shortcut is recorded. It reads no key events of the
// page: the engine captures the combination and the field shows what the
// engine reports. Escape cancels (caught at window level before any other
// handler, so a dialog behind stays open).
import { useEffect, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { AnimatePresence, motion } from "motion/react";
import type { SendMessage, SubscribeMessages } from "../../foundation/socket";
import { cn } from "../cn";
import { useKitTransition, usePrefersReducedMotion } from "../motion";
import { DEFAULT_CAPTURE_TARGET, ShortcutCapture, type CaptureTarget, type CaptureView } from "./capture";
import { shortcutPills } from "./rules";

export interface ShortcutRecorderProps {
  /** The shortcut text; "" when none is set. */
  value: string;
  onChange: (keys: string) => void;
  send: SendMessage;
  subscribe: SubscribeMessages;
  captureTarget?: CaptureTarget;
  clearable?: boolean;
  clearAriaLabel?: string;
  /** Names the field for assistive technology ("Push to Talk shortcut"); its shown text follows. */
  ariaLabel?: string;
  /** Accepted for the tabs' common props; the field relies on `send` telling whether the socket is open. */
  connected?: boolean;
  className?: string;
}

export function ShortcutRecorder({
  value,
  onChange,
  send,
  subscribe,
  captureTarget = DEFAULT_CAPTURE_TARGET,
  clearable = true,
  clearAriaLabel = "Clear shortcut",
  ariaLabel,
  className,
}: ShortcutRecorderProps) {
  const fieldRef = useRef<HTMLDivElement | null>(null);
  const [view, setView] = useState<CaptureView>({ capturing: false, held: "" });
  const options = {
    send,
    target: captureTarget,
    onChange,
    onView: (next: CaptureView) => {
      setView(next);
      // a keyboard user lands back on the field when the capture ends, unless the focus went elsewhere
      if (!next.capturing && (document.activeElement === null || document.activeElement === document.body)) {
        fieldRef.current?.focus({ preventScroll: true });
      }
    },
    blur: () => fieldRef.current?.blur(),
  };
  const captureRef = useRef<ShortcutCapture | null>(null);
  captureRef.current ??= new ShortcutCapture(options);
  const capture = captureRef.current;
  capture.update(options);

  useEffect(() => subscribe((message) => capture.handle(message), ["shortcut.capturing", "shortcut.captured"]), [subscribe, capture]);
  useEffect(() => () => capture.dispose(), [capture]);

  // Escape cancels before any other handler sees it, and goes no further.
  useEffect(() => {
    if (!view.capturing) return;
    const onKeyDown = (e: globalThis.KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopImmediatePropagation();
      capture.cancel();
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, [view.capturing, capture]);

  // The focus moving on to another control (Tab, a click elsewhere) ends the
  // capture; the field gave up the focus itself when it began, and may take
  // it back (or its clear button) without ending it.
  const rootRef = useRef<HTMLDivElement | null>(null);
  useEffect(() => {
    if (!view.capturing) return;
    const onFocusIn = (e: FocusEvent) => {
      if (e.target instanceof Node && rootRef.current?.contains(e.target)) return;
      capture.cancel();
    };
    document.addEventListener("focusin", onFocusIn, true);
    return () => document.removeEventListener("focusin", onFocusIn, true);
  }, [view.capturing, capture]);

  const toggle = () => {
    if (capture.capturing) capture.cancel();
    else capture.start();
  };

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (capture.capturing) {
      // Tab moves on (which ends the capture)
      if (e.key === "Tab") return;
      // the engine takes the keys; Enter or Space must not restart the capture
      e.preventDefault();
      e.stopPropagation();
      return;
    }
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      toggle();
    }
  };

  const onClear = (e: MouseEvent<HTMLButtonElement>) => {
    e.stopPropagation();
    capture.clear();
  };

  const pulse = usePrefersReducedMotion()
    ? {}
    : {
        animate: {
          boxShadow: [
            "0 0 0 3px color-mix(in srgb, var(--color-frost) 18%, transparent)",
            "0 0 0 3px color-mix(in srgb, var(--color-frost) 42%, transparent), var(--shadow-frost-glow)",
            "0 0 0 3px color-mix(in srgb, var(--color-frost) 18%, transparent)",
          ],
        },
        transition: { duration: 2, repeat: Infinity, ease: "easeInOut" as const },
      };
  const pop = useKitTransition({ duration: 0.1 });
  const shown = view.capturing ? (view.held ? view.held : "Press shortcut") : value || "Not set";
  const pills = shortcutPills(view.held).filter((p) => p !== "");
  const showClear = view.capturing && clearable && value !== "";

  return (
    <div ref={rootRef} data-slot="shortcut-recorder" className={cn("inline-flex flex-col items-stretch gap-1", className)}>
      <div className="relative">
        <motion.div
          ref={fieldRef}
          role="button"
          tabIndex={0}
          aria-label={ariaLabel ? `${ariaLabel}: ${shown}` : undefined}
          aria-pressed={view.capturing}
          data-state={view.capturing ? "capturing" : "idle"}
          onClick={toggle}
          onKeyDown={onKeyDown}
          className={cn(
            "flex min-h-9 min-w-[120px] cursor-pointer items-center gap-1.5 rounded-(--radius-input) border px-3 py-1.5 text-[12.5px] transition-[border-color,background] duration-150",
            view.capturing
              ? "border-frost bg-(--surface-raised)"
              : "border-(--border-hairline) bg-(--surface-control) hover:bg-(--surface-hover)",
            showClear && "pr-8",
          )}
          {...(view.capturing ? pulse : { animate: { boxShadow: "0 0 0 0px transparent" } })}
        >
          {view.capturing ? (
            pills.length > 0 ? (
              <span className="flex flex-wrap items-center gap-1">
                <AnimatePresence initial={true}>
                  {pills.map((key, i) => (
                    <motion.kbd
                      key={`${i}-${key}`}
                      data-slot="shortcut-pill"
                      className="rounded-md border border-(--border-accent) bg-frost/15 px-1.5 py-0.5 font-body text-[11.5px] font-semibold text-slate"
                      initial={{ scale: 0.8, opacity: 0 }}
                      animate={{ scale: 1, opacity: 1 }}
                      transition={pop}
                    >
                      {key}
                    </motion.kbd>
                  ))}
                </AnimatePresence>
              </span>
            ) : (
              <span className="text-steel">Press shortcut</span>
            )
          ) : (
            <span className={cn(value ? "font-medium text-slate" : "text-steel")}>{value || "Not set"}</span>
          )}
        </motion.div>
        {showClear && (
          <button
            type="button"
            aria-label={clearAriaLabel}
            onClick={onClear}
            className="absolute top-1/2 right-1.5 -translate-y-1/2 rounded-full px-1.5 text-[15px] leading-none text-steel hover:text-slate"
          >
            ×
          </button>
        )}
      </div>
      {view.capturing && <span className="text-[10.5px] text-steel">Esc to cancel</span>}
    </div>
  );
}
