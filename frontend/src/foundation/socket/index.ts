// The event socket of the windows: the client, its hook and its constants.
export * from "./event-socket-client";
export * from "./use-event-socket";
