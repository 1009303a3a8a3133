// "lockdown.changed": Lockdown Mode was switched on or off. Passed without a
// schema; the windows hand the change on to each other through log capture's
// broadcast, which is not a socket message.
import type { SocketMessage } from "../validation/validate";

export interface LockdownChangedMessage {
  type: "lockdown.changed";
  enabled: boolean;
}

export function readLockdownChanged(message: SocketMessage): LockdownChangedMessage | null {
  if (message.type !== "lockdown.changed" || typeof message.enabled !== "boolean") return null;
  return { type: "lockdown.changed", enabled: message.enabled };
}
