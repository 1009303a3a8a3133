// What the settings window's root gives its tabs.
import type { EngineConfig } from "../../foundation/api";
import type { SendMessage, SubscribeMessages } from "../../foundation/socket";

export type { EngineConfig };

/** Shows the sidebar's status line for 4,000 ms (an error in rose, otherwise in mint). */
export type ShowStatus = (message: string, isError: boolean) => void;

/** Applies a partial change to the window's copy of the settings and schedules its save. */
export type ConfigChange = (patch: EngineConfig) => void;

/** The common set of props the root hands a tab that changes settings and talks over the socket. */
export interface SettingsTabProps {
  config: EngineConfig;
  onConfigChange: ConfigChange;
  send: SendMessage;
  subscribe: SubscribeMessages;
  connected: boolean;
  onShowStatus: ShowStatus;
}
