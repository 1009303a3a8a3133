// A listbox dropdown: a trigger that shows the chosen option and a panel,
// drawn above the whole page, that lists the options with groups, dividers,
// badges, per-option actions, keyboard moves, type-ahead and an optional
// search field.
import {
  Fragment,
  useCallback,
  useEffect,
  useId,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type FocusEvent as ReactFocusEvent,
  type KeyboardEvent as ReactKeyboardEvent,
  type ReactNode,
} from "react";
import { FloatingPortal, autoUpdate, offset, shift, size, useFloating, type Middleware } from "@floating-ui/react";
import { motion } from "motion/react";
import { cn } from "../cn";
import { ChevronDownIcon, SearchIcon } from "../icons";
import { useLayerRoot } from "../layer";
import { useKitTransition } from "../motion";
import { listenToScrollsWhileOpen } from "../scrolls-while-open";
import { ToneBadge } from "../tone-badge";
import {
  PANEL_EDGE,
  PANEL_GAP,
  TYPE_AHEAD_RESET,
  choosePanelSide,
  edgeEnabledIndex,
  filterOptions,
  groupOptionsByLabel,
  initialFocusIndex,
  isTypeAheadKey,
  panelHeightLimit,
  stepEnabledIndex,
  triggerAccessibleName,
  typeAheadMatch,
  typeAheadStep,
  type OptionBadge,
  type SelectOption,
  type TypeAheadState,
} from "./logic";

export interface SelectDropdownProps<T> {
  value: T;
  options: ReadonlyArray<SelectOption<T>>;
  onChange: (value: T) => void;
  ariaLabel?: string;
  /** Classes of the trigger; "w-[140px]" when not given. */
  triggerClassName?: string;
  /** Panel width in pixels; the trigger's width by default. */
  panelWidth?: number;
  groupHeadingClassName?: string;
  /** CSS colour of the divider lines; the divider token by default. */
  dividerColor?: string;
  /** CSS colour of the closed trigger's border; the hairline token by default. */
  triggerBorderColor?: string;
  panelMaxHeight?: number;
  placeholder?: string;
  disabled?: boolean;
  /** An element at the right end of an enabled option's row; its clicks never choose. */
  renderOptionAction?: (option: SelectOption<T>) => ReactNode;
  /** Tab on an option moves into its action instead of leaving the panel. */
  optionActionsFocusable?: boolean;
  panelOverflow?: "auto" | "visible";
  searchable?: boolean;
  searchPlaceholder?: string;
}

const viewportRect = () => ({ x: 0, y: 0, width: window.innerWidth, height: window.innerHeight });

/** Below when there is at least as much room below the trigger as above it. */
const panelSide: Middleware = {
  name: "panelSide",
  fn({ placement, rects }) {
    const r = rects.reference;
    const side = choosePanelSide({ top: r.y, bottom: r.y + r.height }, window.innerHeight);
    const wanted = side === "below" ? "bottom-end" : "top-end";
    return wanted === placement ? {} : { reset: { placement: wanted } };
  },
};

/**
 * The panel takes the given width, or the trigger's. The width is read from
 * a ref: the placement library keeps middleware whose code looks the same,
 * so values must not be captured in closures.
 */
function panelWidthMiddleware(width: { current: number | undefined }): Middleware {
  return {
    name: "panelWidth",
    fn({ rects, elements }) {
      const px = `${Math.round(width.current ?? rects.reference.width)}px`;
      if (elements.floating.style.width === px) return {};
      elements.floating.style.width = px;
      return { reset: { rects: true } };
    },
  };
}

const FOCUSABLE = "button, [href], input, select, textarea, [tabindex]:not([tabindex='-1'])";

function Badges({ badge, badges }: { badge?: OptionBadge; badges?: OptionBadge[] }) {
  const all = [...(badge ? [badge] : []), ...(badges ?? [])];
  if (all.length === 0) return null;
  return (
    <span className="inline-flex flex-wrap items-center gap-1">
      {all.map((b, i) => (
        <ToneBadge key={i} label={b.label} tone={b.tone} size="sm" />
      ))}
    </span>
  );
}

export function SelectDropdown<T>({
  value,
  options,
  onChange,
  ariaLabel,
  triggerClassName = "w-[140px]",
  panelWidth,
  groupHeadingClassName,
  dividerColor = "var(--divider)",
  triggerBorderColor = "var(--border-hairline)",
  panelMaxHeight,
  placeholder,
  disabled = false,
  renderOptionAction,
  optionActionsFocusable = false,
  panelOverflow = "auto",
  searchable = false,
  searchPlaceholder = "Search options",
}: SelectDropdownProps<T>) {
  const baseId = useId();
  const layerRoot = useLayerRoot();
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState("");
  const [focusedIndex, setFocusedIndex] = useState(-1);
  const triggerRef = useRef<HTMLButtonElement | null>(null);
  const panelRef = useRef<HTMLDivElement | null>(null);
  const searchRef = useRef<HTMLInputElement | null>(null);
  const optionRefs = useRef<Array<HTMLButtonElement | null>>([]);
  const typeAhead = useRef<TypeAheadState>(TYPE_AHEAD_RESET);
  const fade = useKitTransition({ duration: 0.15, ease: [0, 0, 0.2, 1] });
  const widthRef = useRef(panelWidth);
  widthRef.current = panelWidth;
  const maxHeightRef = useRef(panelMaxHeight);
  maxHeightRef.current = panelMaxHeight;

  const selected = options.find((o) => o.value === value);
  const shownLabel = selected?.label ?? placeholder;
  const visible = useMemo(() => (searchable ? filterOptions(options, query) : [...options]), [options, query, searchable]);
  const groups = useMemo(() => groupOptionsByLabel(visible), [visible]);

  const { refs, floatingStyles, placement, update } = useFloating({
    open,
    strategy: "fixed",
    placement: "bottom-end",
    transform: false,
    whileElementsMounted: autoUpdate,
    middleware: [
      panelWidthMiddleware(widthRef),
      panelSide,
      offset(PANEL_GAP),
      shift(() => ({ padding: PANEL_EDGE, boundary: viewportRect(), crossAxis: false })),
      size(() => ({
        padding: PANEL_EDGE,
        boundary: viewportRect(),
        apply({ availableHeight, elements }) {
          elements.floating.style.maxHeight = `${panelHeightLimit(Math.floor(availableHeight), maxHeightRef.current)}px`;
        },
      })),
    ],
  });
  const side = placement.startsWith("top") ? "above" : "below";

  const setTrigger = useCallback(
    (el: HTMLButtonElement | null) => {
      triggerRef.current = el;
      refs.setReference(el);
    },
    [refs],
  );
  const [panelEl, setPanelEl] = useState<HTMLDivElement | null>(null);
  const setPanel = useCallback(
    (el: HTMLDivElement | null) => {
      panelRef.current = el;
      refs.setFloating(el);
      setPanelEl(el);
    },
    [refs],
  );

  const close = useCallback((returnFocus: boolean) => {
    setOpen(false);
    setQuery("");
    setFocusedIndex(-1);
    if (returnFocus) triggerRef.current?.focus({ preventScroll: true });
  }, []);

  const openPanel = () => {
    typeAhead.current = TYPE_AHEAD_RESET;
    setQuery("");
    setOpen(true);
  };

  // A dropdown that becomes disabled while open closes.
  useEffect(() => {
    if (disabled && open) close(false);
  }, [disabled, open, close]);

  // Placement again when the number of options changes.
  useEffect(() => {
    if (open) void update();
  }, [open, visible.length, update]);

  const focusOption = useCallback((index: number) => {
    const el = optionRefs.current[index];
    if (!el) return;
    setFocusedIndex(index);
    el.focus({ preventScroll: true });
    el.scrollIntoView?.({ block: "nearest" });
  }, []);

  // Focus on opening (once the portalled panel is in the page): the search
  // field, else the selected option when enabled, else the first enabled one.
  useLayoutEffect(() => {
    if (!open || !panelEl) return;
    if (searchable) {
      searchRef.current?.focus({ preventScroll: true });
      return;
    }
    const index = initialFocusIndex(visible, value);
    if (index >= 0) focusOption(index);
    else panelEl.focus({ preventScroll: true });
    // only when it opens
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, panelEl]);

  // Closing from outside: a press outside, a scroll outside the panel, a
  // resize, Escape anywhere.
  useEffect(() => {
    if (!open) return;
    const inside = (target: EventTarget | null) =>
      target instanceof Node && Boolean(panelRef.current?.contains(target) || triggerRef.current?.contains(target));
    const onPointerDown = (e: PointerEvent) => {
      if (!inside(e.target)) close(false);
    };
    const onScroll = (e: Event) => {
      if (!(e.target instanceof Node && panelRef.current?.contains(e.target))) close(false);
    };
    const onResize = () => close(false);
    const onKeyDown = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      const active = document.activeElement;
      close(inside(active));
    };
    document.addEventListener("pointerdown", onPointerDown, true);
    const stopScrolls = listenToScrollsWhileOpen(onScroll);
    window.addEventListener("resize", onResize);
    window.addEventListener("keydown", onKeyDown, true);
    return () => {
      document.removeEventListener("pointerdown", onPointerDown, true);
      stopScrolls();
      window.removeEventListener("resize", onResize);
      window.removeEventListener("keydown", onKeyDown, true);
    };
  }, [open, close]);

  const choose = (option: SelectOption<T>) => {
    if (option.disabled) return;
    onChange(option.value);
    close(true);
  };

  const onOptionKeyDown = (e: ReactKeyboardEvent<HTMLButtonElement>, index: number) => {
    const option = visible[index];
    if (!option) return;
    switch (e.key) {
      case "ArrowDown":
      case "ArrowUp": {
        e.preventDefault();
        const next = stepEnabledIndex(visible, index, e.key === "ArrowDown" ? 1 : -1);
        if (next >= 0) focusOption(next);
        return;
      }
      case "Home":
      case "End": {
        e.preventDefault();
        const next = edgeEnabledIndex(visible, e.key === "Home" ? "first" : "last");
        if (next >= 0) focusOption(next);
        return;
      }
      case "Enter":
      case " ":
      case "Spacebar":
        e.preventDefault();
        choose(option);
        return;
      case "Tab": {
        if (optionActionsFocusable && !e.shiftKey) {
          const action = e.currentTarget.parentElement?.querySelector<HTMLElement>(`[data-slot='option-action'] :is(${FOCUSABLE})`);
          if (action) {
            e.preventDefault();
            action.focus({ preventScroll: true });
            return;
          }
        }
        // Closes and lets the focus move on from the trigger.
        close(true);
        return;
      }
      default:
        if (isTypeAheadKey(e)) {
          e.preventDefault();
          typeAhead.current = typeAheadStep(typeAhead.current, e.key, performance.now());
          const match = typeAheadMatch(visible, typeAhead.current.query, index);
          if (match >= 0) focusOption(match);
        }
    }
  };

  const onActionKeyDown = (e: ReactKeyboardEvent<HTMLElement>, index: number) => {
    if (e.key !== "Tab") return;
    const row = e.currentTarget;
    const focusables = [...row.querySelectorAll<HTMLElement>(FOCUSABLE)];
    const target = e.target as HTMLElement;
    if (e.shiftKey && target === focusables[0]) {
      e.preventDefault();
      focusOption(index);
    } else if (!e.shiftKey && target === focusables.at(-1)) {
      close(true);
    }
  };

  const onSearchKeyDown = (e: ReactKeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      close(true);
    } else if (e.key === "ArrowDown") {
      e.preventDefault();
      const first = edgeEnabledIndex(visible, "first");
      if (first >= 0) focusOption(first);
    }
  };

  // Searchable panels and panels with focusable actions close when the
  // focus leaves for something outside the panel and the trigger.
  const onPanelBlur = (e: ReactFocusEvent<HTMLDivElement>) => {
    if (!searchable && !optionActionsFocusable) return;
    const isOutside = (node: Element | null) =>
      node !== null && node !== document.body && !panelRef.current?.contains(node) && !triggerRef.current?.contains(node);
    const next = e.relatedTarget as Element | null;
    if (next) {
      if (isOutside(next)) close(false);
      return;
    }
    // where the focus went is known once the move is over
    setTimeout(() => {
      if (panelRef.current && isOutside(document.activeElement)) close(false);
    }, 0);
  };

  const listboxId = `${baseId}-listbox`;
  const listboxProps = { role: "listbox", id: listboxId, "aria-label": ariaLabel };
  optionRefs.current.length = visible.length;

  const rows = (
    <>
      {groups.map((group, g) => {
        const headingId = `${baseId}-group-${g}`;
        const items = group.items.map(({ option, index }) => {
          const isSelected = option.value === value;
          const descId = option.accessibleDescription ? `${baseId}-desc-${index}` : undefined;
          const action = !option.disabled && renderOptionAction ? renderOptionAction(option) : null;
          return (
            <Fragment key={index}>
              {option.dividerBefore && (
                <div role="separator" aria-hidden="true" className="mx-2 my-1 h-px" style={{ background: dividerColor }} />
              )}
              <div
                data-slot="option-row"
                className={cn(
                  "group/row relative flex items-center rounded-[10px] transition-colors duration-150",
                  isSelected ? "bg-(--surface-raised)" : !option.disabled && "hover:bg-frost/10",
                )}
                onKeyDown={action ? (e) => onActionKeyDown(e, index) : undefined}
              >
                {isSelected && (
                  <span aria-hidden="true" className="absolute top-1.5 bottom-1.5 left-0 w-[3px] rounded-full bg-(image:--accent-fill)" />
                )}
                <button
                  ref={(el) => {
                    optionRefs.current[index] = el;
                  }}
                  type="button"
                  role="option"
                  tabIndex={index === focusedIndex ? 0 : -1}
                  aria-selected={isSelected}
                  aria-disabled={option.disabled || undefined}
                  aria-describedby={descId}
                  data-index={index}
                  onClick={() => choose(option)}
                  onKeyDown={(e) => onOptionKeyDown(e, index)}
                  onFocus={() => setFocusedIndex(index)}
                  className={cn(
                    "flex min-w-0 flex-1 items-center gap-2 rounded-[10px] py-2 pr-2 pl-3 text-left text-[12.5px] focus-visible:outline-offset-[-2px]",
                    isSelected ? "font-medium text-slate" : "text-slate/90",
                    option.disabled ? "cursor-not-allowed opacity-45" : "cursor-pointer",
                  )}
                >
                  {option.leadingAdornment}
                  <span className="flex min-w-0 flex-1 flex-col">
                    <span className="flex flex-wrap items-center gap-1.5 [overflow-wrap:anywhere]">
                      <span>{option.label}</span>
                      <Badges badge={option.badge} badges={option.badges} />
                      {option.adornment}
                    </span>
                    {option.description && (
                      <span className="mt-0.5 text-[11px] font-normal text-steel [overflow-wrap:anywhere]">{option.description}</span>
                    )}
                  </span>
                  {descId && (
                    <span id={descId} hidden>
                      {option.accessibleDescription}
                    </span>
                  )}
                </button>
                {action !== null && action !== undefined && action !== false && (
                  <span
                    data-slot="option-action"
                    className="flex shrink-0 items-center pr-2"
                    onClick={(e) => e.stopPropagation()}
                    onKeyDown={(e) => {
                      if (e.key === "Enter" || e.key === " ") e.stopPropagation();
                    }}
                    {...(optionActionsFocusable ? {} : { inert: true })}
                  >
                    {action}
                  </span>
                )}
              </div>
            </Fragment>
          );
        });
        if (group.label === undefined) return <Fragment key={g}>{items}</Fragment>;
        return (
          <div key={g} role="group" aria-labelledby={headingId} className="py-0.5">
            <div
              id={headingId}
              className={cn(
                "px-3 pt-2 pb-1 text-[11px] font-semibold tracking-[0.08em] text-steel uppercase",
                groupHeadingClassName,
              )}
            >
              {group.label}
            </div>
            {items}
          </div>
        );
      })}
      {visible.length === 0 && <div className="px-3 py-3 text-[12px] text-steel">No matching options</div>}
    </>
  );

  return (
    <>
      <button
        ref={setTrigger}
        type="button"
        data-slot="select-trigger"
        data-state={open ? "open" : "closed"}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? listboxId : undefined}
        aria-label={triggerAccessibleName(ariaLabel, shownLabel, selected?.description)}
        disabled={disabled}
        onClick={() => (open ? close(false) : openPanel())}
        onKeyDown={(e) => {
          if (!open && (e.key === "ArrowDown" || e.key === "ArrowUp")) {
            e.preventDefault();
            openPanel();
          }
        }}
        className={cn(
          "inline-flex min-h-9 items-center gap-2 rounded-(--radius-input) border bg-(--surface-control) px-3 py-1.5 text-left text-[12.5px] text-slate transition-[border-color,background] duration-150 enabled:hover:bg-(--surface-hover) disabled:cursor-not-allowed disabled:opacity-40",
          triggerClassName,
        )}
        style={{ borderColor: open ? "var(--color-frost)" : triggerBorderColor }}
      >
        {selected?.leadingAdornment}
        <span className="flex min-w-0 flex-1 flex-col">
          <span className={cn("truncate", selected ? "font-medium" : "text-steel")}>{shownLabel ?? ""}</span>
          {selected?.description && <span className="truncate text-[11px] text-steel">{selected.description}</span>}
        </span>
        {selected && <Badges badge={selected.badge} badges={selected.badges} />}
        {selected?.adornment}
        <motion.span
          aria-hidden="true"
          className="inline-flex shrink-0 text-steel"
          initial={false}
          animate={{ rotate: open ? 180 : 0 }}
          transition={fade}
        >
          <ChevronDownIcon />
        </motion.span>
      </button>
      {open && (
        <FloatingPortal root={layerRoot ?? undefined}>
          <div
            ref={setPanel}
            data-slot="select-panel"
            // a floating list: a dialog opened from it gives the focus back to the trigger
            data-floating-layer=""
            data-side={side}
            tabIndex={-1}
            className="z-[1000] flex flex-col outline-none"
            style={floatingStyles}
            onBlur={onPanelBlur}
            {...(searchable ? {} : listboxProps)}
          >
            <motion.div
              className="flex min-h-0 flex-1 flex-col rounded-[14px] border border-(--border-standard) bg-(--surface-overlay) shadow-glass backdrop-blur-xl"
              style={{ transformOrigin: side === "below" ? "top right" : "bottom right" }}
              initial={{ opacity: 0, y: side === "below" ? -4 : 4, scale: 0.98 }}
              animate={{ opacity: 1, y: 0, scale: 1 }}
              transition={fade}
            >
              {searchable && (
                <div className="frost-field-group m-1.5 flex items-center gap-2 rounded-[10px] border border-(--border-hairline) bg-(--surface-control) px-2.5 py-1.5 text-steel">
                  <SearchIcon />
                  <input
                    ref={searchRef}
                    type="search"
                    role="searchbox"
                    aria-label={`Filter ${ariaLabel ?? "options"}`}
                    aria-controls={listboxId}
                    placeholder={searchPlaceholder}
                    value={query}
                    onChange={(e) => setQuery(e.target.value)}
                    onKeyDown={onSearchKeyDown}
                    className="min-w-0 flex-1 bg-transparent text-[12.5px] text-slate outline-none placeholder:text-steel [&::-webkit-search-cancel-button]:hidden"
                  />
                  {query !== "" && (
                    <button
                      type="button"
                      aria-label="Clear search"
                      onClick={() => {
                        setQuery("");
                        searchRef.current?.focus({ preventScroll: true });
                      }}
                      className="rounded-full px-1.5 text-[14px] leading-none text-steel hover:text-slate"
                    >
                      ×
                    </button>
                  )}
                </div>
              )}
              <div
                data-slot="select-options"
                className="min-h-0 flex-1 p-1"
                style={{ overflowY: panelOverflow === "visible" ? "visible" : "auto" }}
                {...(searchable ? listboxProps : {})}
              >
                {rows}
              </div>
            </motion.div>
          </div>
        </FloatingPortal>
      )}
    </>
  );
}
