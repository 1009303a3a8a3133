// Whether no popup is on screen, for views that hold back while one is (the
// spotlight offers). A popup that was just asked to show counts as visible
// for a while even before its window appears.
import { useEffect, useState } from "react";
import { isAppshell } from "@appshell/core";
import { listen, type UnlistenFn } from "@appshell/event";
import { Window } from "@appshell/window";
import { popupShowEvent } from "../../../foundation/bus";
import { POPUP_LABELS } from "./show-popup";

export const POPUP_SHOW_HOLD_MS = 2000;
export const POPUP_VISIBILITY_POLL_MS = 500;

async function isWindowVisible(label: string): Promise<boolean> {
  try {
    const window = await Window.getByLabel(label);
    return window ? await window.isVisible() : false;
  } catch {
    return false;
  }
}

/** True while none of the popup windows is visible; always true outside the shell. */
export function usePopupsHidden(): boolean {
  const [inside] = useState(isAppshell);
  const [hidden, setHidden] = useState(!inside);

  useEffect(() => {
    if (!inside) return;
    let disposed = false;
    let holdUntil = 0;
    let poll: ReturnType<typeof setTimeout> | undefined;
    const unlisteners: UnlistenFn[] = [];

    const check = async () => {
      const visible = await Promise.all(POPUP_LABELS.map(isWindowVisible));
      if (disposed) return;
      const busy = holdUntil > Date.now() || visible.some(Boolean);
      setHidden(!busy);
      clearTimeout(poll);
      poll = busy ? setTimeout(check, POPUP_VISIBILITY_POLL_MS) : undefined;
    };

    for (const label of POPUP_LABELS) {
      listen(popupShowEvent(label), () => {
        holdUntil = Date.now() + POPUP_SHOW_HOLD_MS;
        setHidden(false);
        void check();
      }).then(
        (off) => (disposed ? off() : unlisteners.push(off)),
        () => {},
      );
    }
    void check();

    return () => {
      disposed = true;
      clearTimeout(poll);
      for (const off of unlisteners) off();
    };
  }, [inside]);

  return hidden;
}
