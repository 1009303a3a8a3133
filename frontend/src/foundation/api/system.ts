// Input devices, start with the system (outside the desktop shell only) and
// the engine's version.

import * as z from "zod";
import { objectReply } from "./replies";
import { apiRequest, engineUrl, jsonBody } from "./request";

export interface InputDevice {
  name: string;
  [member: string]: unknown;
}

// (the readers skip a device without a name)
const devicesReply = z.array(objectReply<InputDevice>());
const startupReply = z.looseObject({ enabled: z.boolean() });
// (the reader shows the version only when it is a non-empty text)
const versionReply = objectReply<{ version?: unknown }>();

export function getDevices(): Promise<InputDevice[]> {
  return apiRequest(engineUrl("/api/devices"), { reply: devicesReply });
}

export function getStartupEnabled(): Promise<{ enabled: boolean }> {
  return apiRequest(engineUrl("/api/startup"), { reply: startupReply });
}

export async function setStartupEnabled(enabled: boolean): Promise<void> {
  await apiRequest(engineUrl("/api/startup"), { method: "PUT", ...jsonBody({ enabled }) });
}

export function getVersion(): Promise<{ version?: unknown }> {
  return apiRequest(engineUrl("/api/version"), { reply: versionReply });
}
