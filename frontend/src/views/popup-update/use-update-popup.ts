// The update popup's behaviour: looking its offer up on each show request,
// downloading and installing it on the user's word, retrying after a failed
// install, and dismissal. One action at a time; a look-up that a newer one
// or a dismissal overtook is void. A download that reports nothing for a
// long while counts as failed, so the popup never holds the user in a
// download that does not end; the installation itself is never cut short.
import { useCallback, useEffect, useRef, useState } from "react";
import { relaunch } from "@appshell/process";
import { flushFrontendLogs } from "../../foundation/log-capture";
import { hideAndFlush } from "../popup-shared/window";
import {
  clearLastShownUpdateVersion,
  getUpdateCandidate,
  runManualUpdateCheck,
  type UpdateHandle,
} from "../../updater";
import { NEW_DOWNLOAD, tallyDownload } from "./model";
import type { UpdatePopupPayload } from "../popup-shared/payloads";

export interface UpdatePopupState {
  handle: UpdateHandle | null;
  versionText: string;
  progress: number | null;
  failed: boolean;
  busy: boolean;
}

/** A download with no event from the shell for this long has failed. */
export const DOWNLOAD_STALL_MS = 60_000;

const INITIAL: UpdatePopupState = { handle: null, versionText: "", progress: null, failed: false, busy: false };

export interface UpdatePopupActions {
  /** A show request: look the offer up. False when ignored (an action runs). */
  show(payload: UpdatePopupPayload): boolean;
  updateNow(): void;
  tryAgain(): void;
  dismiss(): void;
}

export function useUpdatePopup(): [UpdatePopupState, UpdatePopupActions] {
  const [state, setState] = useState<UpdatePopupState>(INITIAL);
  const handleRef = useRef<UpdateHandle | null>(null);
  const generation = useRef(0);
  const actionLock = useRef(false);

  const setHandle = useCallback((handle: UpdateHandle | null, extra: Partial<UpdatePopupState> = {}) => {
    handleRef.current = handle;
    setState((s) => ({ ...s, ...extra, handle }));
  }, []);

  const dropHandle = useCallback(() => {
    const old = handleRef.current;
    handleRef.current = null;
    void old?.close();
  }, []);

  const show = useCallback(
    (payload: UpdatePopupPayload) => {
      if (actionLock.current) return false;
      const g = ++generation.current;
      dropHandle();
      setState({ handle: null, versionText: payload.version, progress: null, failed: false, busy: true });
      void (async () => {
        try {
          const answer = await getUpdateCandidate(payload.source, payload.version);
          if (generation.current !== g || answer?.available !== true || answer.version !== payload.version) {
            void answer?.close();
          } else {
            setHandle(answer, { versionText: answer.version });
          }
        } catch {
          // no offer: the card says so
        } finally {
          if (generation.current === g) setState((s) => ({ ...s, busy: false }));
        }
      })();
      return true;
    },
    [dropHandle, setHandle],
  );

  const updateNow = useCallback(() => {
    const handle = handleRef.current;
    if (actionLock.current || handle?.available !== true) return;
    actionLock.current = true;
    setState((s) => ({ ...s, progress: 0, failed: false }));
    let tally = NEW_DOWNLOAD;
    // Set once this attempt has ended: a download given up on reports into nothing.
    let over = false;
    let stallTimer: ReturnType<typeof setTimeout> | undefined;
    let rearm = () => {};
    const stalled = new Promise<never>((_, reject) => {
      rearm = () => {
        clearTimeout(stallTimer);
        stallTimer = setTimeout(() => {
          console.warn(`[Update] download stalled no_event_ms=${DOWNLOAD_STALL_MS}`);
          reject(new Error("download_stalled"));
        }, DOWNLOAD_STALL_MS);
      };
    });
    void (async () => {
      try {
        rearm();
        const download = handle.download((event) => {
          if (over) return;
          rearm();
          tally = tallyDownload(tally, event);
          const progress = tally.progress;
          setState((s) => (s.progress === null || s.progress === progress ? s : { ...s, progress }));
        });
        await Promise.race([download, stalled]);
        clearTimeout(stallTimer);
        await handle.install();
        // A successful install ends the process; reached only when it answered.
        await relaunch();
      } catch {
        over = true;
        clearTimeout(stallTimer);
        console.warn("[Update] install failed error_type=RemoteError");
        clearLastShownUpdateVersion();
        setState((s) => ({ ...s, failed: true, progress: null }));
        // Shipped behind the notice: a slow engine does not hold the popup's way out.
        void flushFrontendLogs().catch(() => {});
      } finally {
        over = true;
        clearTimeout(stallTimer);
        actionLock.current = false;
      }
    })();
  }, []);

  const tryAgain = useCallback(() => {
    if (actionLock.current) return;
    actionLock.current = true;
    const version = state.versionText;
    dropHandle();
    setState((s) => ({ ...s, handle: null, busy: true, failed: false }));
    void (async () => {
      try {
        let answer = await getUpdateCandidate("manual", version).catch(() => null);
        if (!answer) answer = await runManualUpdateCheck();
        if (answer?.available !== true) {
          void answer?.close();
          setState((s) => ({ ...s, failed: true }));
        } else {
          setHandle(answer, { versionText: answer.version });
        }
      } catch {
        setState((s) => ({ ...s, failed: true }));
      } finally {
        actionLock.current = false;
        setState((s) => ({ ...s, busy: false }));
      }
    })();
  }, [dropHandle, setHandle, state.versionText]);

  const dismiss = useCallback(() => {
    if (actionLock.current) return;
    generation.current++;
    // The card keeps what it shows until the window is hidden; the next show request resets it.
    dropHandle();
    void hideAndFlush();
  }, [dropHandle]);

  // The view going away releases its offer.
  useEffect(() => () => dropHandle(), [dropHandle]);

  return [state, { show, updateNow, tryAgain, dismiss }];
}
