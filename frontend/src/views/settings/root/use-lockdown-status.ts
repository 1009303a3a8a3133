// The window's view of Lockdown Mode, handed to the Home, Transcripts and
// Enhancement tabs as `lockStatus`. Read at mount and again after every
// Lockdown message; a failed read keeps what was known (at first: off).
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { getLockdownStatus, type LockdownStatus as EngineLockdownStatus } from "../../../foundation/api";
import { errorTypeName } from "../../../foundation/errors";
import { broadcastLockdown } from "../../../foundation/log-capture";
import { readLockdownChanged } from "../../../foundation/messages";
import type { SubscribeMessages } from "../../../foundation/socket";

export interface LockdownStatus {
  locked: boolean;
  lockoutRemainingSeconds: number;
  enabled: boolean;
  hasEnvelope: boolean;
  historyEnabled: boolean;
  acknowledgedVersion: string | null;
  managed: boolean;
  /** True once a read succeeded: before that, "off" is only the default. */
  known: boolean;
  /** Reads the status again. */
  refresh: () => Promise<void>;
}

export type LockdownState = Omit<LockdownStatus, "refresh">;

export const INITIAL_LOCKDOWN_STATE: LockdownState = Object.freeze({
  locked: false,
  lockoutRemainingSeconds: 0,
  enabled: false,
  hasEnvelope: false,
  historyEnabled: true,
  acknowledgedVersion: null,
  managed: false,
  known: false,
});

/** The engine's reply as the window holds it; only `managed` exactly true counts as managed. */
export function lockdownStateFromReply(reply: Partial<EngineLockdownStatus>): LockdownState {
  return {
    locked: reply.locked === true,
    lockoutRemainingSeconds:
      typeof reply.lockout_remaining_seconds === "number" && Number.isFinite(reply.lockout_remaining_seconds)
        ? reply.lockout_remaining_seconds
        : 0,
    enabled: reply.enabled === true,
    hasEnvelope: reply.has_envelope === true,
    historyEnabled: reply.history_enabled !== false,
    acknowledgedVersion: typeof reply.acknowledged_version === "string" ? reply.acknowledged_version : null,
    managed: reply.managed === true,
    known: true,
  };
}

export function useLockdownStatus(subscribe: SubscribeMessages): LockdownStatus {
  const [state, setState] = useState<LockdownState>(INITIAL_LOCKDOWN_STATE);
  const live = useRef(true);

  const refresh = useCallback(async () => {
    try {
      const reply = await getLockdownStatus();
      if (live.current) setState(lockdownStateFromReply(reply));
    } catch (err) {
      console.warn(`[Lockdown] status fetch failed error_type=${errorTypeName(err)}`);
    }
  }, []);

  useEffect(() => {
    live.current = true;
    void refresh();
    return () => {
      live.current = false;
    };
  }, [refresh]);

  useEffect(
    () =>
      subscribe((message) => {
        if (message.type === "transcripts.locked") {
          setState((s) => ({ ...s, locked: true, lockoutRemainingSeconds: 0 }));
          void refresh();
          return;
        }
        const changed = readLockdownChanged(message);
        if (!changed) return;
        broadcastLockdown(changed.enabled);
        setState((s) => {
          const enabled = s.managed || changed.enabled;
          return { ...s, enabled, locked: enabled ? s.locked : false };
        });
        void refresh();
      }),
    [subscribe, refresh],
  );

  return useMemo(() => ({ ...state, refresh }), [state, refresh]);
}
