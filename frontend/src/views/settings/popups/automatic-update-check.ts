// The settings window's scheduled update check: while it is active, one check
// at once, one every hour and one each time the window gains the focus. The
// updater's own schedule decides whether a check really asks the release
// feed; an offer is shown automatically once per version.
import { useEffect, useRef } from "react";
import { getCurrentWindow } from "@appshell/window";
import {
  getLastShownUpdateVersion,
  isUpdateAllowed,
  runAutomaticUpdateCheck,
  setLastShownUpdateVersion,
  type UpdateHandle,
} from "../../../updater";
import { showPopup } from "./show-popup";

export const AUTOMATIC_UPDATE_CHECK_INTERVAL_MS = 3_600_000;

export interface AutomaticUpdateCheckServices {
  isUpdateAllowed(): boolean;
  runAutomaticUpdateCheck(): Promise<UpdateHandle | null>;
  getLastShownUpdateVersion(): string | null;
  setLastShownUpdateVersion(version: string): void;
  showPopup: typeof showPopup;
  /** Calls `handler` each time the settings window gains (true) or loses (false) the focus. */
  onFocusChanged(handler: (focused: boolean) => void): Promise<() => void>;
}

export const defaultAutomaticUpdateCheckServices: AutomaticUpdateCheckServices = {
  isUpdateAllowed: () => isUpdateAllowed(),
  runAutomaticUpdateCheck,
  getLastShownUpdateVersion,
  setLastShownUpdateVersion,
  showPopup,
  onFocusChanged: async (handler) => getCurrentWindow().onFocusChanged((e) => handler(e.payload)),
};

/**
 * Starts one activation of the check; returns its tear-down. Each check
 * first asks `confirmLockdownOff` (when given) and is skipped unless Lockdown
 * Mode is known to be off.
 */
export function startAutomaticUpdateCheck(
  services: AutomaticUpdateCheckServices = defaultAutomaticUpdateCheckServices,
  confirmLockdownOff?: () => Promise<boolean>,
): () => void {
  let cancelled = false;
  let running = false;
  let unlistenFocus: (() => void) | undefined;
  const live = () => !cancelled;

  const check = async () => {
    if (cancelled || running || !services.isUpdateAllowed()) return;
    running = true;
    let handle: UpdateHandle | null = null;
    try {
      // Held back until Lockdown Mode is known to be off: a status not known
      // yet (a failed read) is read again at this trigger.
      if (confirmLockdownOff && !(await confirmLockdownOff().catch(() => false))) return;
      if (!live()) return;
      handle = await services.runAutomaticUpdateCheck();
      if (
        live() &&
        handle?.available === true &&
        services.isUpdateAllowed() &&
        handle.version !== services.getLastShownUpdateVersion()
      ) {
        const shown = await services.showPopup(
          "popup-update",
          { version: handle.version, body: handle.body ?? "", source: "automatic" },
          live,
        );
        // Remembered only when it reached the screen: a popup held back
        // (the activation torn down during its wait) is offered again.
        if (shown) services.setLastShownUpdateVersion(handle.version);
      }
    } catch {
      // the updater's schedule decides when the next real check happens
    } finally {
      // The popup looks its offer up again; the shell forgets this one.
      await handle?.close().catch(() => {});
      running = false;
    }
  };

  void check();
  const timer = setInterval(() => void check(), AUTOMATIC_UPDATE_CHECK_INTERVAL_MS);
  services
    .onFocusChanged((focused) => {
      if (focused) void check();
    })
    .then(
      (off) => (cancelled ? off() : (unlistenFocus = off)),
      () => {},
    );

  return () => {
    cancelled = true;
    clearInterval(timer);
    unlistenFocus?.();
  };
}

export interface AutomaticUpdateCheckGate {
  /** The agreement's state is "ready". */
  eulaReady: boolean;
  /** The configuration's `setup_completed` is true. */
  setupCompleted: boolean;
  /** Lockdown Mode is not known to be on. */
  lockdownOff: boolean;
  /**
   * Asked before each check: whether Lockdown Mode is known to be off,
   * reading its status again while it is not known. Absent: it is known.
   */
  confirmLockdownOff?: () => Promise<boolean>;
}

/** Runs the automatic check while the agreement is accepted, set-up is done and Lockdown Mode is off. */
export function useAutomaticUpdateCheck(
  { eulaReady, setupCompleted, lockdownOff, confirmLockdownOff }: AutomaticUpdateCheckGate,
  services: AutomaticUpdateCheckServices = defaultAutomaticUpdateCheckServices,
): void {
  const active = eulaReady && setupCompleted && lockdownOff;
  const confirm = useRef(confirmLockdownOff);
  confirm.current = confirmLockdownOff;
  const confirming = confirmLockdownOff !== undefined;
  useEffect(() => {
    if (!active) return;
    return startAutomaticUpdateCheck(services, confirming ? () => confirm.current?.() ?? Promise.resolve(true) : undefined);
  }, [active, services, confirming]);
}
