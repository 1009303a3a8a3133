// The Lockdown status a tab is handed: known, off and unlocked unless the
// test says otherwise. Test code only.
import { vi } from "vitest";
import { INITIAL_LOCKDOWN_STATE, type LockdownStatus } from "../root/use-lockdown-status";

export const lockdownStatus = (over: Partial<LockdownStatus> = {}): LockdownStatus => ({
  ...INITIAL_LOCKDOWN_STATE,
  known: true,
  refresh: vi.fn(async () => undefined),
  ...over,
});
