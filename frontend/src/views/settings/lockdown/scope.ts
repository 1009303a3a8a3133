// The version of the Lockdown scope the user acknowledges, and when the
// window asks for a review of an older acknowledgement.

export const LOCKDOWN_ACK_VERSION = "3";

/** Lockdown Mode is on and a recorded acknowledgement is of another version. */
export function needsLockdownScopeReview(enabled: boolean, acknowledgedVersion: string | null): boolean {
  return enabled === true && acknowledgedVersion !== null && acknowledgedVersion !== LOCKDOWN_ACK_VERSION;
}
