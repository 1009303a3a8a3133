// The popup at "/popup/error": one notice with a title, a message and
// "Okay". The settings window sends the notice with "popup-error:data" after
// the popup answered its show request; a page that missed it asks again with
// "popup-error:fetch". Every show request rebuilds the notice and its frame.
import { useEffect, useRef, useState } from "react";
import { motion } from "motion/react";
import { emit, listen } from "@appshell/event";
import { POPUP_ERROR_DATA_EVENT, POPUP_ERROR_FETCH_EVENT, popupShowEvent } from "../../foundation/bus";
import { getHealth } from "../../foundation/api";
import { PopupShell } from "../../foundation/popup-frame";
import { IsolatedText } from "../popup-shared/IsolatedText";
import { useEscape } from "../popup-shared/use-escape";
import { currentWindow, hideAndFlush } from "../popup-shared/window";
import { toErrorDialogPayload, type ErrorDialogPayload } from "../popup-shared/payloads";

export const ERROR_POPUP_WIDTH = 380;
/**
 * The notice's height at most: the window less the card's padding and
 * border and a little air, so the title and "Okay" stay in the window and a
 * long message scrolls between them.
 */
export const ERROR_NOTICE_MAX_HEIGHT = "calc(100vh - 72px)";
/** Shown when a notice comes with neither title nor message. */
export const EMPTY_NOTICE_TITLE = "Something went wrong.";
/** How often a notice that the engine stopped responding asks whether it is back. */
export const HEALTH_RECHECK_MS = 3000;

const ENTRANCE = { type: "spring", stiffness: 400, damping: 30 } as const;
const rise = (delay: number) => ({
  initial: { opacity: 0, y: 6 },
  animate: { opacity: 1, y: 0 },
  transition: { ...ENTRANCE, delay },
});

/**
 * For the settings window's own notice that the engine stopped responding:
 * asks the engine every few seconds and closes the notice once it answers
 * again, until the notice is closed. The retry action of a notice is carried,
 * not acted on: a notice the engine sent stays until the user closes it.
 */
function useHealthRecheck(payload: ErrorDialogPayload, closed: { current: boolean }, close: () => void): void {
  useEffect(() => {
    if (payload.closeWhenEngineAnswers !== true) return;
    let asking = false;
    const timer = setInterval(() => {
      if (closed.current) return clearInterval(timer);
      if (asking) return;
      asking = true;
      getHealth().then(
        () => {
          asking = false;
          if (closed.current) return;
          console.log(`[Popup] error resolved code=${payload.code} action=recheck_health`);
          close();
        },
        () => {
          asking = false;
        },
      );
    }, HEALTH_RECHECK_MS);
    return () => clearInterval(timer);
  }, [payload, closed, close]);
}

function ErrorNotice({ payload }: { payload: ErrorDialogPayload }) {
  const okay = useRef<HTMLButtonElement>(null);
  const closed = useRef(false);
  const close = useRef(() => {
    closed.current = true;
    void hideAndFlush();
  }).current;
  useEffect(() => okay.current?.focus(), []);
  const blank = payload.title.trim() === "" && payload.message.trim() === "";
  const title = blank ? EMPTY_NOTICE_TITLE : payload.title;
  const message = blank ? "" : payload.message;
  useHealthRecheck(payload, closed, close);
  useEscape(() => {
    if (closed.current) return;
    console.log(`[Popup] error dismiss esc code=${payload.code}`);
    close();
  });
  return (
    <div
      data-view="popup-error"
      role="alertdialog"
      aria-labelledby="popup-error-title"
      aria-describedby="popup-error-message"
      className="flex flex-col"
      style={{ maxHeight: ERROR_NOTICE_MAX_HEIGHT }}
    >
      <motion.h1
        id="popup-error-title"
        className="max-h-24 shrink-0 overflow-y-auto font-display text-xl font-semibold wrap-anywhere text-slate"
        {...rise(0.12)}
      >
        <IsolatedText text={title} />
      </motion.h1>
      <motion.p
        id="popup-error-message"
        data-slot="popup-error-message"
        tabIndex={message === "" ? undefined : 0}
        className="mt-2 min-h-0 overflow-y-auto text-[14px] leading-relaxed whitespace-pre-wrap wrap-anywhere text-steel select-text"
        {...rise(0.14)}
      >
        <IsolatedText text={message} />
      </motion.p>
      <motion.div className="mt-6 flex shrink-0 justify-end" {...rise(0.18)}>
        <button
          ref={okay}
          type="button"
          data-slot="primary-button"
          onClick={() => {
            console.log(`[Popup] error dismiss code=${payload.code}`);
            close();
          }}
          className="group relative overflow-hidden rounded-(--radius-input) border border-(--border-accent) bg-(image:--accent-fill) px-6 py-2.5 text-[13px] font-semibold text-white shadow-[0_2px_12px_-2px_color-mix(in_srgb,var(--color-frost)_55%,transparent)]"
        >
          <span
            aria-hidden="true"
            data-slot="sweep"
            className="pointer-events-none absolute inset-y-0 -left-1/2 w-1/2 -skew-x-12 bg-linear-to-r from-transparent via-white/35 to-transparent opacity-0 transition-[left,opacity] duration-500 group-hover:left-full group-hover:opacity-100"
          />
          <span className="relative">Okay</span>
        </button>
      </motion.div>
    </div>
  );
}

export function ErrorPopup() {
  const [payload, setPayload] = useState<ErrorDialogPayload | null>(null);
  const [mountKey, setMountKey] = useState(0);

  useEffect(() => {
    let disposed = false;
    const offs: Array<() => void> = [];
    const keep = (off: () => void) => (disposed ? off() : offs.push(off));
    void (async () => {
      try {
        const own = currentWindow();
        if (!own) return;
        keep(
          await own.listen<unknown>(POPUP_ERROR_DATA_EVENT, (event) => {
            const next = toErrorDialogPayload(event.payload);
            if (!next) return;
            console.log(`[Popup] error data received code=${next.code}`);
            setPayload(next);
          }),
        );
        // A notice sent before this page listened is sent again on request.
        await emit(POPUP_ERROR_FETCH_EVENT);
        console.log("[Popup] error fetch requested");
      } catch {
        // outside the shell: nothing to receive
      }
    })();
    listen(popupShowEvent("popup-error"), () => {
      console.log("[Popup] error show mountKey reset");
      setMountKey((k) => k + 1);
    }).then(keep, () => {});
    return () => {
      disposed = true;
      for (const off of offs) off();
    };
  }, []);

  useEffect(() => {
    if (!payload) console.warn(`[Popup] error rendered without payload mountKey=${mountKey}`);
  });

  return (
    <PopupShell key={mountKey} width={ERROR_POPUP_WIDTH}>
      {payload ? <ErrorNotice payload={payload} /> : <div data-view="popup-error" data-empty="" className="min-h-24" />}
    </PopupShell>
  );
}
