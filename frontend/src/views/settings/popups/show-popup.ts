// How the settings window brings up a popup window: hand the popup its data,
// ask it to show itself, wait until it has painted (at most 1,500 ms) and
// only then show the native window, so that a popup never appears empty.
import { emit, listen, type UnlistenFn } from "@appshell/event";
import { Window } from "@appshell/window";
import {
  EULA_DATA_EVENT,
  POPUP_ERROR_DATA_EVENT,
  POPUP_REVIEW_INIT_EVENT,
  POPUP_WINDOW_LABELS,
  popupReadyEvent,
  popupShowEvent,
  type PopupWindowLabel,
} from "../../../foundation/bus";
import type { ErrorDialogPayload, ReviewInitPayload, UpdatePopupPayload } from "../../popup-shared/payloads";
import { popupPageState } from "./page-state";

export const POPUP_LABELS: readonly PopupWindowLabel[] = POPUP_WINDOW_LABELS;
export const POPUP_READY_TIMEOUT_MS = 1500;

export interface PopupPayloads {
  "popup-update": UpdatePopupPayload;
  "popup-eula": unknown;
  "popup-review": ReviewInitPayload;
  "popup-error": ErrorDialogPayload;
}

/**
 * Shows one popup window after handing it `payload`. `stillWanted` is asked
 * at the start and again once the popup is ready: a popup no longer wanted
 * is not shown (and hidden again should that change while it is shown).
 * Settles when the window is shown or the attempt ended, with whether the
 * window was shown and is still wanted; never rejects.
 */
export async function showPopup<L extends PopupWindowLabel>(
  label: L,
  payload?: PopupPayloads[L],
  stillWanted: () => boolean = () => true,
): Promise<boolean> {
  let unlisten: UnlistenFn | undefined;
  let finished = false;
  let counted = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  try {
    if (!stillWanted()) return false;
    const started = Date.now();
    let decide!: (outcome: "ready" | "timeout") => void;
    const outcome = new Promise<"ready" | "timeout">((resolve) => (decide = resolve));
    timer = setTimeout(() => decide("timeout"), POPUP_READY_TIMEOUT_MS);
    const registration = listen(popupReadyEvent(label), () => decide("ready"));
    // However the attempt ends, the listener goes once it exists.
    registration.then(
      (off) => {
        unlisten = off;
        if (finished) off();
      },
      () => {},
    );
    console.log(`[Popup] show waiting label=${label}`);
    // The popup is asked to show only once its ready answer can be heard.
    unlisten = await registration;

    if (label === "popup-update") {
      // Kept for an update popup that was not yet listening (see the fetch responder).
      popupPageState.lastUpdatePayload = (payload as UpdatePopupPayload | undefined) ?? null;
      popupPageState.updateShowings++;
      counted = true;
    }
    if (payload !== undefined && label === "popup-eula") await emit(EULA_DATA_EVENT, payload);
    if (payload !== undefined && label === "popup-review") await emit(POPUP_REVIEW_INIT_EVENT, payload);
    await emit(popupShowEvent(label), label === "popup-update" ? payload : undefined);

    const result = await outcome;
    clearTimeout(timer);

    if (label === "popup-error" && payload !== undefined) {
      popupPageState.lastErrorPayload = payload as ErrorDialogPayload;
      await emit(POPUP_ERROR_DATA_EVENT, payload);
    }
    unlisten();
    unlisten = undefined;

    const waited = Math.round(Date.now() - started);
    if (result === "timeout") console.warn(`[Popup] ready timeout label=${label} wait_ms=${waited}`);
    else console.log(`[Popup] show resolved label=${label} wait_ms=${waited}`);

    if (!stillWanted()) return false;
    const window = await Window.getByLabel(label);
    if (!window) return false;
    await window.show();
    if (stillWanted()) return true;
    await window.hide();
    return false;
  } catch {
    // The popup simply does not show.
    return false;
  } finally {
    if (counted) popupPageState.updateShowings--;
    finished = true;
    clearTimeout(timer);
    unlisten?.();
  }
}
