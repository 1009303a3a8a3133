// Lists whose items a person takes away with a button of the item itself (a
// chip's remove button, a row that is picked out of a list): the button
// leaves the page with its item, and the focus with it. The focus it had
// goes to the item that takes its place, else to the one before it, else to
// a fallback (the control the list belongs to).
import { useLayoutEffect, useRef } from "react";

export interface FocusAfterRemoval {
  /** The ref of item `index`'s button. */
  itemRef: (index: number) => (el: HTMLElement | null) => void;
  /** Call as item `index` is taken away: when its button has the focus, the focus moves on once the list has changed. */
  removing: (index: number) => void;
}

export function useFocusAfterRemoval(count: number, fallback: () => HTMLElement | null): FocusAfterRemoval {
  const items = useRef<Array<HTMLElement | null>>([]);
  const pending = useRef<{ index: number; button: HTMLElement } | null>(null);
  const fallbackRef = useRef(fallback);
  fallbackRef.current = fallback;
  items.current.length = count;

  useLayoutEffect(() => {
    const p = pending.current;
    if (p === null) return;
    const active = document.activeElement;
    const listed = items.current.includes(p.button);
    // still on the item: its removal is on its way
    if (active === p.button && listed) return;
    pending.current = null;
    // taken by something else meanwhile (a question the removal asked)
    if (active !== p.button && active instanceof HTMLElement && active !== document.body && active.isConnected) return;
    // (an item that leaves with an exit animation is still on the page, no longer in the list)
    const next = count > 0 ? items.current[Math.min(p.index, count - 1)] : null;
    (next ?? fallbackRef.current())?.focus();
  });

  return {
    itemRef: (index) => (el) => {
      items.current[index] = el;
    },
    removing: (index) => {
      const el = items.current[index];
      if (el && el === document.activeElement) pending.current = { index, button: el };
    },
  };
}
