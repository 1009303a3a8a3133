// The provider list: a button with the current provider, and a floating
// list below it (above when it does not fit below and there is more room
// there), as wide as the button and kept 8 px inside the window. Under
// Lockdown Mode every provider but "Local" is turned off.
import { Fragment, useCallback, useEffect, useId, useRef, type KeyboardEvent, type ReactNode } from "react";
import { FloatingPortal, autoUpdate, offset, shift, size, useFloating, type Middleware } from "@floating-ui/react";
import { motion } from "motion/react";
import { ChevronDownIcon, Tooltip, VISIBLE_EDGE, cn, useKitTransition, useLayerRoot } from "../../../../../ui";
import { PROVIDER_OPTIONS, providerPrivacyHint } from "../providers";
import { PrivacyMark } from "./icons";

/** Gap between the button and the list, and the least room kept to the window's edges. */
export const PICKER_GAP = 8;
export const PICKER_EDGE = 8;
export const LOCKDOWN_ROW_NOTE = "Turned off by Lockdown Mode.";

/** Below, unless the list is taller than the room below and there is more room above. */
export function pickerSide(button: { top: number; bottom: number }, listHeight: number, windowHeight: number): "below" | "above" {
  const below = windowHeight - button.bottom - PICKER_GAP - PICKER_EDGE;
  const above = button.top - PICKER_GAP - PICKER_EDGE;
  return listHeight > below && above > below ? "above" : "below";
}

const sideMiddleware: Middleware = {
  name: "pickerSide",
  fn({ placement, rects }) {
    const r = rects.reference;
    const side = pickerSide({ top: r.y, bottom: r.y + r.height }, rects.floating.height, window.innerHeight);
    const wanted = side === "below" ? "bottom-start" : "top-start";
    return wanted === placement ? {} : { reset: { placement: wanted } };
  },
};

export interface ProviderPickerProps {
  open: boolean;
  setOpen: (open: boolean) => void;
  currentLabel: string;
  /** The effective provider. */
  currentValue: string;
  /** A provider other than the current one was chosen. */
  onProviderPicked: (id: string) => void;
  /** Choosing an enabled row sets the status back to "idle". */
  onRowChosen: () => void;
  lockdown: boolean;
  customHost: string;
  ollamaEndpoint: string;
  /** The download or delete action of the "Local" row (on-device models); it may close the list. */
  renderLocalRowAction?: (close: () => void) => ReactNode;
}

export function ProviderPicker({
  open,
  setOpen,
  currentLabel,
  currentValue,
  onProviderPicked,
  onRowChosen,
  lockdown,
  customHost,
  ollamaEndpoint,
  renderLocalRowAction,
}: ProviderPickerProps) {
  const baseId = useId();
  const layerRoot = useLayerRoot();
  const triggerRef = useRef<HTMLButtonElement | null>(null);
  const listRef = useRef<HTMLDivElement | null>(null);
  const rowRefs = useRef<Array<HTMLButtonElement | null>>([]);
  const fade = useKitTransition({ duration: 0.15, ease: [0, 0, 0.2, 1] });

  const rows = PROVIDER_OPTIONS.map((o) => ({
    ...o,
    disabled: lockdown && o.id !== "local",
    hint: providerPrivacyHint(o.id, o.id === "custom" ? customHost : "", ollamaEndpoint),
  }));
  const currentHint = providerPrivacyHint(currentValue, customHost, ollamaEndpoint);

  const { refs, floatingStyles, placement } = useFloating({
    open,
    strategy: "fixed",
    placement: "bottom-start",
    transform: false,
    whileElementsMounted: autoUpdate,
    middleware: [
      sideMiddleware,
      offset(PICKER_GAP),
      shift({ padding: PICKER_EDGE, crossAxis: true }),
      size({
        padding: PICKER_EDGE,
        apply({ rects, availableHeight, elements }) {
          elements.floating.style.width = `${Math.round(rects.reference.width)}px`;
          elements.floating.style.maxHeight = `${Math.max(0, Math.floor(availableHeight))}px`;
        },
      }),
    ],
  });

  const setTrigger = useCallback(
    (el: HTMLButtonElement | null) => {
      triggerRef.current = el;
      refs.setReference(el);
    },
    [refs],
  );
  // The current row (or the first enabled one) takes the focus when the list
  // opens. The list is portalled and mounts a render after `open` turns true,
  // so this runs when it is attached (its rows are attached before it).
  const focusOnOpenRef = useRef<() => void>(() => {});
  focusOnOpenRef.current = () => {
    const index = rows.findIndex((r) => r.id === currentValue && !r.disabled);
    rowRefs.current[index >= 0 ? index : rows.findIndex((r) => !r.disabled)]?.focus({ preventScroll: true });
  };
  const setList = useCallback(
    (el: HTMLDivElement | null) => {
      listRef.current = el;
      refs.setFloating(el);
      if (el) focusOnOpenRef.current();
    },
    [refs],
  );

  const close = useCallback(
    (returnFocus: boolean) => {
      setOpen(false);
      if (returnFocus) triggerRef.current?.focus({ preventScroll: true });
    },
    [setOpen],
  );

  // A press outside the picker closes the list.
  useEffect(() => {
    if (!open) return;
    const onPointerDown = (e: PointerEvent) => {
      const t = e.target;
      if (t instanceof Node && (listRef.current?.contains(t) || triggerRef.current?.contains(t))) return;
      close(false);
    };
    document.addEventListener("pointerdown", onPointerDown, true);
    return () => document.removeEventListener("pointerdown", onPointerDown, true);
  }, [open, close]);

  const choose = (id: string, disabled: boolean) => {
    if (disabled) return;
    close(true);
    onRowChosen();
    if (id !== currentValue) onProviderPicked(id);
  };

  const step = (from: number, by: 1 | -1) => {
    for (let i = from + by; i >= 0 && i < rows.length; i += by) if (!rows[i]!.disabled) return i;
    return from;
  };

  const onRowKeyDown = (e: KeyboardEvent<HTMLButtonElement>, index: number) => {
    switch (e.key) {
      case "ArrowDown":
      case "ArrowUp":
        e.preventDefault();
        rowRefs.current[step(index, e.key === "ArrowDown" ? 1 : -1)]?.focus({ preventScroll: true });
        return;
      case "Escape":
        e.preventDefault();
        e.stopPropagation();
        close(true);
        return;
      case "Tab":
        close(false);
        return;
    }
  };

  return (
    <>
      <button
        ref={setTrigger}
        type="button"
        data-slot="provider-picker"
        // the card draws a new picker when its layout changes (a provider that
        // needs a key): a dialog opened from this one gives the focus to that one
        data-focus-return="enhancement-provider"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? `${baseId}-list` : undefined}
        aria-label={`${currentLabel}. ${currentHint}`}
        onClick={() => setOpen(!open)}
        onKeyDown={(e) => {
          if (!open && (e.key === "ArrowDown" || e.key === "ArrowUp")) {
            e.preventDefault();
            setOpen(true);
          }
        }}
        className="inline-flex min-h-9 w-full items-center gap-2 rounded-(--radius-input) border bg-(--surface-control) px-3 py-1.5 text-left text-[12.5px] font-medium text-slate transition-[border-color,background] duration-150 hover:bg-(--surface-hover)"
        style={{ borderColor: open ? "var(--color-frost)" : VISIBLE_EDGE }}
      >
        <PrivacyMark provider={currentValue} hint={currentHint} />
        <span className="min-w-0 flex-1 truncate">{currentLabel}</span>
        <motion.span aria-hidden="true" className="inline-flex shrink-0 text-steel" initial={false} animate={{ rotate: open ? 180 : 0 }} transition={fade}>
          <ChevronDownIcon />
        </motion.span>
      </button>
      {open && (
        <FloatingPortal root={layerRoot ?? undefined}>
          <div
            ref={setList}
            id={`${baseId}-list`}
            role="listbox"
            aria-label="Provider"
            data-slot="provider-list"
            // a floating list: a dialog opened from it gives the focus back to the trigger
            data-floating-layer=""
            data-side={placement.startsWith("top") ? "above" : "below"}
            className="z-[1000] overflow-y-auto rounded-(--radius-input) border border-(--border-emphasis) p-1 shadow-glass"
            // the overlay's glass over the solid canvas: nothing beneath shows through the list
            style={{ ...floatingStyles, background: "linear-gradient(var(--surface-overlay), var(--surface-overlay)), var(--color-canvas)" }}
          >
            {rows.map((row, index) => {
              const current = row.id === currentValue;
              const noteId = `${baseId}-note-${index}`;
              const action = row.id === "local" && !row.disabled ? renderLocalRowAction?.(() => close(false)) : null;
              const button = (
                <button
                  ref={(el) => {
                    rowRefs.current[index] = el;
                  }}
                  type="button"
                  role="option"
                  aria-selected={current}
                  aria-disabled={row.disabled || undefined}
                  aria-label={`${row.label}. ${row.hint}`}
                  aria-describedby={row.disabled ? noteId : undefined}
                  tabIndex={-1}
                  data-provider={row.id}
                  onClick={() => choose(row.id, row.disabled)}
                  onKeyDown={(e) => {
                    if (e.key === "Enter" || e.key === " ") {
                      e.preventDefault();
                      choose(row.id, row.disabled);
                      return;
                    }
                    onRowKeyDown(e, index);
                  }}
                  className={cn(
                    "flex w-full min-w-0 items-center gap-2 rounded-[10px] py-2 pr-2 pl-3 text-left text-[12.5px] focus-visible:outline-offset-[-2px]",
                    current ? "font-medium text-slate" : "text-slate/90",
                    row.disabled ? "cursor-not-allowed opacity-45" : "cursor-pointer",
                  )}
                >
                  <PrivacyMark provider={row.id} hint={row.hint} />
                  <span className="min-w-0 flex-1 truncate">{row.label}</span>
                </button>
              );
              return (
                <Fragment key={row.id}>
                  {index > 0 && rows[index - 1]!.group !== row.group && (
                    <div role="separator" aria-hidden="true" className="mx-2 my-1 h-px" style={{ background: VISIBLE_EDGE }} />
                  )}
                  <div
                    data-slot="provider-row"
                    className={cn(
                      "group/row relative flex items-center rounded-[10px] transition-colors duration-150",
                      current ? "bg-(--surface-raised)" : !row.disabled && "hover:bg-frost/10",
                    )}
                  >
                    {current && <span aria-hidden="true" className="absolute top-1.5 bottom-1.5 left-0 w-[3px] rounded-full bg-(image:--accent-fill)" />}
                    {row.disabled ? (
                      <Tooltip content={LOCKDOWN_ROW_NOTE} bubbleId={noteId} side="auto" className="flex w-full">
                        {button}
                      </Tooltip>
                    ) : (
                      button
                    )}
                    {action ? (
                      <span data-slot="row-action" className="flex shrink-0 items-center pr-2" onClick={(e) => e.stopPropagation()}>
                        {action}
                      </span>
                    ) : null}
                  </div>
                </Fragment>
              );
            })}
          </div>
        </FloatingPortal>
      )}
    </>
  );
}
