// A read-only, scrollable region of text (the licence, a transcript): a
// rounded well with the text's line breaks kept and a soft fade at the
// bottom edge while more lies below.

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode, type Ref } from "react";

export const TEXT_WELL_DEFAULT_MAX_HEIGHT = 220;
const FADE_PX = 12;

export interface ScrollableTextWellProps {
  children?: ReactNode;
  /** A fixed height in pixels; without it the well grows up to `maxHeight`. */
  height?: number;
  maxHeight?: number;
  ariaLabel?: string;
  ariaDescribedBy?: string;
  fontSize?: number;
  fontFamily?: string;
  fontWeight?: CSSProperties["fontWeight"];
  /** A tab stop of its own (default), so the keyboard can scroll it. */
  focusable?: boolean;
  ref?: Ref<HTMLDivElement>;
}

/** Whether the content is taller than the region, and whether the view is at its end. */
export function measureTextWell(el: { scrollHeight: number; clientHeight: number; scrollTop: number }): {
  overflows: boolean;
  atEnd: boolean;
} {
  return {
    overflows: el.scrollHeight - el.clientHeight > 1,
    atEnd: el.scrollTop + el.clientHeight >= el.scrollHeight - FADE_PX,
  };
}

export function ScrollableTextWell({
  children,
  height,
  maxHeight,
  ariaLabel,
  ariaDescribedBy,
  fontSize = 12,
  fontFamily = "var(--font-body)",
  fontWeight,
  focusable = true,
  ref,
}: ScrollableTextWellProps) {
  const region = useRef<HTMLDivElement | null>(null);
  const [fade, setFade] = useState(false);

  const setRegion = useCallback(
    (el: HTMLDivElement | null) => {
      region.current = el;
      if (typeof ref === "function") ref(el);
      else if (ref) (ref as { current: HTMLDivElement | null }).current = el;
    },
    [ref],
  );

  const measure = useCallback(() => {
    const el = region.current;
    if (!el) return;
    const { overflows, atEnd } = measureTextWell(el);
    setFade(overflows && !atEnd);
  }, []);

  // Again whenever the content changes.
  useLayoutEffect(measure, [measure, children]);

  useEffect(() => {
    const el = region.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [measure]);

  const size: CSSProperties = height !== undefined ? { height } : { maxHeight: maxHeight ?? TEXT_WELL_DEFAULT_MAX_HEIGHT };

  return (
    <div data-slot="text-well" className="relative">
      <div
        ref={setRegion}
        role="region"
        aria-label={ariaLabel}
        aria-describedby={ariaDescribedBy}
        tabIndex={focusable ? 0 : undefined}
        onScroll={measure}
        className="overflow-y-auto whitespace-pre-wrap break-words rounded-[var(--radius-input)] border border-[var(--border-hairline)] bg-[var(--surface-control)] px-6 py-5 text-slate select-text"
        style={{
          ...size,
          fontSize,
          fontFamily,
          fontWeight,
          lineHeight: 1.65,
          boxShadow: "inset 0 1px 3px rgba(38, 56, 73, 0.08)",
        }}
      >
        {children}
      </div>
      {fade && (
        <div
          data-slot="text-well-fade"
          aria-hidden="true"
          className="pointer-events-none absolute inset-x-px bottom-px rounded-b-[var(--radius-input)]"
          style={{ height: FADE_PX, background: "linear-gradient(to bottom, transparent, var(--surface-overlay))" }}
        />
      )}
    </div>
  );
}
