// The popup at "/popup/update": the offered version with its release notes,
// then the download and installation with their progress. The settings
// window sends "popup-update:show" and shows the window; every show request
// remounts the frame, which answers with its ready event. A page that starts
// listening late asks for the request again with "popup-update:fetch".
import { useEffect, useRef, useState } from "react";
import { emit } from "@appshell/event";
import { POPUP_UPDATE_FETCH_EVENT, popupShowEvent } from "../../foundation/bus";
import { PopupShell } from "../../foundation/popup-frame";
import { PrimaryButton } from "../../ui/primary-button";
import { SecondaryButton } from "../../ui/secondary-button";
import { DismissButton } from "../popup-shared/DismissButton";
import { useEscape } from "../popup-shared/use-escape";
import { currentWindow } from "../popup-shared/window";
import { ReleaseNotes } from "./ReleaseNotes";
import { UPDATE_POPUP_TEXT as T, progressLine, updatePopupTitle } from "./model";
import { toUpdatePopupPayload } from "../popup-shared/payloads";
import { useUpdatePopup, type UpdatePopupActions } from "./use-update-popup";

export const UPDATE_POPUP_WIDTH = 380;

function useShowRequests(show: UpdatePopupActions["show"]): number {
  const [showings, setShowings] = useState(0);
  const latest = useRef(show);
  latest.current = show;
  useEffect(() => {
    let disposed = false;
    let off: (() => void) | undefined;
    const own = currentWindow();
    if (!own) return;
    void (async () => {
      try {
        const unlisten = await own.listen<unknown>(popupShowEvent("popup-update"), (event) => {
          const payload = toUpdatePopupPayload(event.payload) ?? { version: "", body: "", source: "automatic" as const };
          if (latest.current(payload)) setShowings((n) => n + 1);
        });
        if (disposed) return unlisten();
        off = unlisten;
        // A show request sent before this page listened is sent again on request.
        await emit(POPUP_UPDATE_FETCH_EVENT);
        console.log("[Popup] update fetch requested");
      } catch {
        // nothing to receive
      }
    })();
    return () => {
      disposed = true;
      off?.();
    };
  }, []);
  return showings;
}

export function UpdatePopup() {
  const [state, actions] = useUpdatePopup();
  const showings = useShowRequests(actions.show);
  const { handle, versionText, progress, failed, busy } = state;
  const buttons = useRef<HTMLDivElement>(null);

  useEscape(actions.dismiss);

  // The focus rests on "Later" whenever what the card offers changes.
  useEffect(() => {
    if (progress === null) buttons.current?.querySelector<HTMLButtonElement>("[data-later]")?.focus();
  }, [handle, progress, failed, busy, showings]);

  const title = updatePopupTitle({ hasHandle: handle !== null, progress, failed, busy });
  const notes = handle !== null && progress === null && !failed && handle.body ? handle.body : "";

  return (
    <PopupShell key={showings} width={UPDATE_POPUP_WIDTH}>
      <div data-view="popup-update" className="relative">
        <DismissButton className="absolute -top-2 -right-2" onClick={actions.dismiss} disabled={progress !== null || busy} />
        <h1 className="pr-8 font-display text-xl font-semibold text-slate">{title}</h1>
        {versionText !== "" && <p className="mt-1 text-[13px] text-steel">v{versionText}</p>}

        {notes !== "" && <ReleaseNotes body={notes} />}

        {failed && progress === null && (
          <p role="alert" className="mt-4 rounded-(--radius-input) bg-rose/10 px-3 py-2 text-[13px] text-rose">
            {T.failure}
          </p>
        )}

        {progress !== null && (
          <div className="mt-5">
            <div
              role="progressbar"
              aria-label={T.progressLabel}
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={progress}
              className="h-2 overflow-hidden rounded-full bg-(--surface-control)"
            >
              <div className="h-full rounded-full bg-(image:--accent-fill) transition-[width] duration-200" style={{ width: `${progress}%` }} />
            </div>
            <p className="mt-2 text-[13px] text-steel" data-slot="progress-line">
              {progressLine(progress)}
            </p>
          </div>
        )}

        {handle === null && !busy && !failed && (
          <p role="status" className="mt-4 text-[13px] text-steel">
            {T.noOffer}
          </p>
        )}

        {progress === null && (
          <div ref={buttons} className="mt-6 flex justify-end gap-2">
            <SecondaryButton data-later="" onClick={actions.dismiss} disabled={busy}>
              {T.later}
            </SecondaryButton>
            <PrimaryButton onClick={failed ? actions.tryAgain : actions.updateNow} disabled={busy || (!failed && handle === null)}>
              {failed ? T.tryAgain : T.updateNow}
            </PrimaryButton>
          </div>
        )}
      </div>
    </PopupShell>
  );
}
