// The page's connection to the native side. Inside the shell a user script
// defines `window.__APPSHELL_INTERNALS__` before any page script runs; the
// test double (`@appshell/mocks`) defines the same object in tests.
//
// Everything crosses as text: a call is the JSON text {cmd, args}, its answer
// the JSON text of an envelope {ok: true, value} or {ok: false, error}, and
// the native side delivers events and channel messages by calling
// `deliver(text)` with the JSON text {callback, payload}.

export interface AppshellInternals {
  /** Label of the window this page lives in. */
  readonly label: string;
  /** Sends one call; resolves with the JSON text of the reply envelope. */
  postMessage(message: string): Promise<string>;
  /** Registers a function the native side can call by id. */
  registerCallback(fn: (payload: unknown) => void): number;
  unregisterCallback(id: number): void;
  /** Native → page: the JSON text {callback, payload}. */
  deliver(message: string): void;
}

export const INTERNALS_KEY = "__APPSHELL_INTERNALS__";

declare global {
  interface Window {
    __APPSHELL_INTERNALS__?: AppshellInternals;
  }
}

export function getInternals(): AppshellInternals | undefined {
  if (typeof window === "undefined") return undefined;
  return window.__APPSHELL_INTERNALS__;
}

export function requireInternals(): AppshellInternals {
  const internals = getInternals();
  if (!internals) throw new Error("appshell IPC is not available outside the shell");
  return internals;
}

/** True when the page runs inside the shell (or under the test double). */
export function isAppshell(): boolean {
  return getInternals() !== undefined;
}
