// Agent messages of the event socket: what the windows read and the checked senders.
export * from "./messages";
export * from "./senders";
