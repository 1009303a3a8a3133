// The gear beside the search field and its menu: whether dictations are
// saved, whether their audio is kept and for how long, and deleting them
// all. The menu closes on a press outside it (and outside its open
// dropdown), on any scroll outside them, on a window resize and on Escape.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { FloatingPortal, autoUpdate, offset, shift, useFloating } from "@floating-ui/react";
import { motion } from "motion/react";
import { SelectDropdown, TRANSCRIPT_RETENTION_OPTIONS, ToggleSwitch, cn, listenToScrollsWhileOpen, useKitTransition, useLayerRoot } from "../../../../ui";
import { GearIcon } from "./transcript-icons";

export const SETTINGS_MENU_WIDTH = 256;
const MENU_EDGE = 8;

export interface TranscriptSettingsMenuProps {
  historyEnabled: boolean;
  saveAudio: boolean;
  retentionDays: number;
  onHistoryChange: (on: boolean) => void;
  onSaveAudioChange: (on: boolean) => void;
  /** A retention was chosen (the tab decides whether it needs a confirmation). */
  onRetentionChoose: (days: number) => void;
  onDeleteAll: () => void;
}

/** Whether an event target lies in an open dropdown panel (portalled outside the menu). */
function inDropdownPanel(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest("[data-slot='select-panel']") !== null;
}

export function TranscriptSettingsMenu(props: TranscriptSettingsMenuProps) {
  const [open, setOpen] = useState(false);
  const buttonRef = useRef<HTMLButtonElement | null>(null);
  const menuRef = useRef<HTMLDivElement | null>(null);
  const layerRoot = useLayerRoot();
  const transition = useKitTransition({ duration: 0.14 });
  const { refs, floatingStyles } = useFloating({
    open,
    placement: "bottom-end",
    strategy: "fixed",
    // (placed by top and left: the entrance animates the transform)
    transform: false,
    middleware: [offset(MENU_EDGE), shift({ padding: MENU_EDGE })],
    whileElementsMounted: autoUpdate,
  });

  const setFloating = refs.setFloating;
  const setMenu = useCallback(
    (el: HTMLDivElement | null) => {
      // Opened, the menu takes the focus (it lies at the page's end, beyond the tab order's reach).
      if (el && menuRef.current !== el) el.querySelector<HTMLElement>("button:not([disabled])")?.focus();
      menuRef.current = el;
      setFloating(el);
    },
    [setFloating],
  );

  useEffect(() => {
    if (!open) return;
    const inside = (target: EventTarget | null) =>
      target instanceof Node && (menuRef.current?.contains(target) || buttonRef.current?.contains(target) || inDropdownPanel(target));
    const onPointerDown = (e: PointerEvent) => {
      if (!inside(e.target)) setOpen(false);
    };
    const onScroll = (e: Event) => {
      if (!inside(e.target)) setOpen(false);
    };
    const onResize = () => setOpen(false);
    // (an open dropdown takes its own Escape first and stops it)
    const onKeyDown = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      setOpen(false);
      buttonRef.current?.focus();
    };
    document.addEventListener("pointerdown", onPointerDown, true);
    const stopScrolls = listenToScrollsWhileOpen(onScroll);
    window.addEventListener("resize", onResize);
    window.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("pointerdown", onPointerDown, true);
      stopScrolls();
      window.removeEventListener("resize", onResize);
      window.removeEventListener("keydown", onKeyDown);
    };
  }, [open]);

  const off = !props.historyEnabled;
  return (
    <>
      <button
        ref={(el) => {
          buttonRef.current = el;
          refs.setReference(el);
        }}
        type="button"
        aria-label="Transcript settings"
        aria-haspopup="dialog"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        className={cn(
          "inline-flex size-10 shrink-0 items-center justify-center rounded-full border border-(--border-hairline) bg-(--surface-control) text-steel transition-[background,color] duration-150 hover:bg-(--surface-hover) hover:text-slate",
          open && "bg-(--surface-hover) text-slate",
        )}
      >
        <GearIcon size={16} />
      </button>
      {open && (
        <FloatingPortal root={layerRoot ?? undefined}>
          <motion.div
            ref={setMenu}
            role="dialog"
            aria-label="Transcript settings"
            data-slot="transcript-settings-menu"
            data-floating-layer=""
            className="z-[700] rounded-(--radius-row) border border-(--border-emphasis) bg-(--surface-overlay) p-3 text-slate shadow-glass backdrop-blur-xl"
            style={{ ...floatingStyles, width: SETTINGS_MENU_WIDTH }}
            initial={{ opacity: 0, y: -4 }}
            animate={{ opacity: 1, y: 0 }}
            transition={transition}
          >
            <MenuRow label="Save transcripts">
              <ToggleSwitch checked={props.historyEnabled} onChange={props.onHistoryChange} ariaLabel="Save transcripts" />
            </MenuRow>
            <MenuRow label="Save audio" dimmed={off}>
              <ToggleSwitch checked={props.saveAudio} disabled={off} onChange={props.onSaveAudioChange} ariaLabel="Save audio" />
            </MenuRow>
            <MenuRow label="Keep for" dimmed={off}>
              <SelectDropdown
                value={props.retentionDays}
                options={TRANSCRIPT_RETENTION_OPTIONS}
                disabled={off}
                ariaLabel="Keep transcripts for"
                triggerClassName="w-[112px]"
                onChange={(days) => {
                  setOpen(false);
                  props.onRetentionChoose(days);
                }}
              />
            </MenuRow>
            <div role="separator" className="my-2 h-px bg-(--divider)" />
            <button
              type="button"
              onClick={() => {
                setOpen(false);
                props.onDeleteAll();
              }}
              className="w-full rounded-md px-1.5 py-1.5 text-left text-[13px] font-semibold text-rose transition-colors hover:bg-rose/8"
            >
              Delete all transcripts
            </button>
          </motion.div>
        </FloatingPortal>
      )}
    </>
  );
}

function MenuRow({ label, dimmed = false, children }: { label: string; dimmed?: boolean; children: ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-3 px-1.5 py-1.5">
      <span className={cn("text-[13px] font-semibold transition-opacity", dimmed && "opacity-50")}>{label}</span>
      {children}
    </div>
  );
}
