// Validation of inbound socket frames and the value rules of agent messages.
export * from "./values";
export * from "./privacy";
export * from "./schemas";
export * from "./predicates";
export * from "./validate";
