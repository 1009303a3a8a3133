// The window's view of Lockdown Mode, handed to the Home, Transcripts and
// Enhancement tabs as `lockStatus`. Read at mount and again after every
// Lockdown message; a failed read keeps what was known (at first: off).
// Until one read has succeeded the status is not known: it is read again
// whenever the socket (re)connects and whenever a caller needs it known, so
// one failed read at start does not hold back for the whole session what
// waits for it.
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

/** What the root holds: the status, plus a read for callers that need it known. */
export interface LockdownStatusHandle extends LockdownStatus {
  /**
   * The status once it is known: at once when a read has succeeded, else
   * after reading again (joining a read under way). Null when that read fails.
   */
  whenKnown: () => Promise<LockdownState | null>;
}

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

export function useLockdownStatus(subscribe: SubscribeMessages, connected = false): LockdownStatusHandle {
  const [state, setState] = useState<LockdownState>(INITIAL_LOCKDOWN_STATE);
  const latest = useRef<LockdownState>(INITIAL_LOCKDOWN_STATE);
  const reading = useRef<Promise<void> | null>(null);
  const live = useRef(true);

  const update = useCallback((next: (s: LockdownState) => LockdownState) => {
    latest.current = next(latest.current);
    setState(latest.current);
  }, []);

  const refresh = useCallback(() => {
    const read: Promise<void> = getLockdownStatus().then(
      (reply) => {
        if (live.current) update(() => lockdownStateFromReply(reply));
      },
      (err: unknown) => console.warn(`[Lockdown] status fetch failed error_type=${errorTypeName(err)}`),
    );
    reading.current = read;
    void read.finally(() => {
      if (reading.current === read) reading.current = null;
    });
    return read;
  }, [update]);

  const whenKnown = useCallback(async () => {
    if (!latest.current.known) await (reading.current ?? refresh());
    return latest.current.known ? latest.current : null;
  }, [refresh]);

  useEffect(() => {
    live.current = true;
    void refresh();
    return () => {
      live.current = false;
    };
  }, [refresh]);

  // Not known yet (the engine was down, or the read failed): read again as
  // soon as the socket is up.
  useEffect(() => {
    if (connected && !latest.current.known && reading.current === null) void refresh();
  }, [connected, refresh]);

  useEffect(
    () =>
      subscribe((message) => {
        if (message.type === "transcripts.locked") {
          update((s) => ({ ...s, locked: true, lockoutRemainingSeconds: 0 }));
          void refresh();
          return;
        }
        const changed = readLockdownChanged(message);
        if (!changed) return;
        broadcastLockdown(changed.enabled);
        update((s) => {
          const enabled = s.managed || changed.enabled;
          return { ...s, enabled, locked: enabled ? s.locked : false };
        });
        void refresh();
      }, ["transcripts.locked", "lockdown.changed"]),
    [subscribe, refresh, update],
  );

  return useMemo(() => ({ ...state, refresh, whenKnown }), [state, refresh, whenKnown]);
}
