import { invoke } from "../core";

/** Whether the application starts with the user's session. */
export function isEnabled(): Promise<boolean> {
  return invoke<boolean>("plugin:autostart|is_enabled");
}

export function enable(): Promise<void> {
  return invoke("plugin:autostart|enable");
}

export function disable(): Promise<void> {
  return invoke("plugin:autostart|disable");
}
