// Input devices, start with the system (outside the desktop shell only) and
// the engine's version.

import { apiRequest, engineUrl, jsonBody } from "./request";

export interface InputDevice {
  name: string;
  [member: string]: unknown;
}

export function getDevices(): Promise<InputDevice[]> {
  return apiRequest<InputDevice[]>(engineUrl("/api/devices"));
}

export function getStartupEnabled(): Promise<{ enabled: boolean }> {
  return apiRequest(engineUrl("/api/startup"));
}

export async function setStartupEnabled(enabled: boolean): Promise<void> {
  await apiRequest(engineUrl("/api/startup"), { method: "PUT", ...jsonBody({ enabled }) });
}

export function getVersion(): Promise<{ version: string }> {
  return apiRequest(engineUrl("/api/version"));
}
