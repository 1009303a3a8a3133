// Readers of the engine's dictation, download and Lockdown messages.
export * from "./dictation";
export * from "./downloads";
export * from "./lockdown";
