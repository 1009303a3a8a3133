// The Lockdown status a tab is handed: known, off and unlocked unless the
// test says otherwise. Test code only.
import { vi } from "vitest";
import type { LockdownStatus } from "../root/use-lockdown-status";

export const lockdownStatus = (over: Partial<LockdownStatus> = {}): LockdownStatus => ({
  locked: false,
  lockoutRemainingSeconds: 0,
  enabled: false,
  hasEnvelope: false,
  historyEnabled: true,
  acknowledgedVersion: null,
  managed: false,
  known: true,
  refresh: vi.fn(async () => undefined),
  ...over,
});
