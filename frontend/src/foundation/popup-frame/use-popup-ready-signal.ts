// The popup's answer to the settings window's show request: once per mount
// of the frame, after two animation frames (so after the card's first
// paint), the window emits "<label>:ready" to all windows. A hidden window
// runs no animation frames until it is shown (the shell's popups are hidden
// while they wait for their show), so there the card counts as ready once it
// is laid out: it appears with the window's first paint.

import { useEffect } from "react";
import { popupReadyEvent } from "../bus";
import { errorTypeName } from "../errors";

/** How long a hidden window's card is given to lay out before it counts as ready. */
export const HIDDEN_READY_DELAY_MS = 50;

function cardPainted(): Promise<void> {
  return new Promise((resolve) => {
    const hiddenCheck = setTimeout(() => {
      if (typeof document !== "undefined" && document.visibilityState === "hidden") resolve();
    }, HIDDEN_READY_DELAY_MS);
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        clearTimeout(hiddenCheck);
        resolve();
      }),
    );
  });
}

export function usePopupReadySignal(): void {
  useEffect(() => {
    let cancelled = false;
    void (async () => {
      let label: string;
      let emit: (event: string) => Promise<void>;
      try {
        const [windowApi, eventApi] = await Promise.all([import("@appshell/window"), import("@appshell/event")]);
        label = windowApi.getCurrentWindow().label;
        emit = (event) => eventApi.emit(event);
      } catch {
        return; // no framework (or no label): nothing to announce, nothing to log
      }
      if (label === "main" || !label.startsWith("popup-")) {
        console.log(`[Popup] ready skipped reason=main_window label=${label}`);
        return;
      }
      await cardPainted();
      if (cancelled) return;
      try {
        await emit(popupReadyEvent(label));
        console.log(`[Popup] ready emitted label=${label}`);
      } catch (err) {
        console.error(`[Popup] ready emit failed label=${label} error_type=${errorTypeName(err)}`);
      }
    })();
    return () => {
      cancelled = true;
    };
  }, []);
}
