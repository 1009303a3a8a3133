// The About tab's manual update check: its states with their logged
// transitions, the last-check time and a clock for "Last checked …". The
// delayed steps after a check (opening the update popup, the open-source
// offer, the return to idle) run even when the tab was left meanwhile.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorTypeName } from "../../../../foundation/errors";
import {
  getLastUpdateCheckAt,
  runManualUpdateCheck,
  setLastShownUpdateVersion,
  setLastUpdateCheckAt,
} from "../../../../updater";
import type { UpdatePopupPayload } from "../../popups";
import type { UpdateCheckState } from "./about-model";

export const POPUP_DELAY_MS = 300;
export const UP_TO_DATE_IDLE_MS = 2500;
export const CLOCK_TICK_MS = 30_000;

export interface UpdateCheckCallbacks {
  onShowUpdatePopup: (payload: UpdatePopupPayload) => void;
  onUpToDate: () => void;
}

export interface UpdateCheck {
  state: UpdateCheckState;
  lastCheckedAt: number | null;
  now: number;
  check: () => Promise<void>;
}

export function useUpdateCheck(callbacks: UpdateCheckCallbacks): UpdateCheck {
  const [lastCheckedAt, setLastCheckedAt] = useState<number | null>(() => getLastUpdateCheckAt());
  const [state, setState] = useState<UpdateCheckState>(() => (getLastUpdateCheckAt() === null ? "first-load" : "idle"));
  const [now, setNow] = useState(() => Date.now());
  const current = useRef(state);
  const latest = useRef(callbacks);
  latest.current = callbacks;

  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), CLOCK_TICK_MS);
    return () => clearInterval(timer);
  }, []);

  const enter = useCallback((next: UpdateCheckState) => {
    console.log(`[Update] state event=transition from=${current.current} to=${next}`);
    current.current = next;
    setState(next);
  }, []);

  const check = useCallback(async () => {
    if (current.current === "checking") return;
    enter("checking");
    let handle;
    try {
      handle = await runManualUpdateCheck();
    } catch (err) {
      console.warn(`[Update] manual check failed error_type=${errorTypeName(err)}`);
      enter("error");
      return;
    }
    const at = Date.now();
    setLastUpdateCheckAt(at);
    setLastCheckedAt(at);
    setNow(at);
    try {
      if (handle?.available === true) {
        const { version } = handle;
        const body = handle.body ?? "";
        enter("update-available");
        setTimeout(() => {
          latest.current.onShowUpdatePopup({ version, body, source: "manual" });
          setLastShownUpdateVersion(version);
          enter("idle");
        }, POPUP_DELAY_MS);
      } else {
        enter("up-to-date");
        setTimeout(() => latest.current.onUpToDate(), POPUP_DELAY_MS);
        setTimeout(() => {
          if (current.current !== "up-to-date") return;
          setNow(Date.now());
          enter("idle");
        }, UP_TO_DATE_IDLE_MS);
      }
    } finally {
      // the shell forgets the offer at once; the update popup asks again by version
      await handle?.close();
    }
  }, [enter]);

  return { state, lastCheckedAt, now, check };
}
