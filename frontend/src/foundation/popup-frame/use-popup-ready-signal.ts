// The popup's answer to the settings window's show request: once per mount
// of the frame, after two animation frames (so after the card's first
// paint), the window emits "<label>:ready" to all windows.

import { useEffect } from "react";
import { popupReadyEvent } from "../bus";
import { errorTypeName } from "../errors";

function nextFrame(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => resolve()));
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
      await nextFrame();
      await nextFrame();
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
