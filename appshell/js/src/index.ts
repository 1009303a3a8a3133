// The page-side API of the shell layer. Prefer the module paths
// (`@appshell/core`, `@appshell/event`, ...); this index gathers them.
export * as core from "./core";
export * as event from "./event";
export * as dpi from "./dpi";
export * as window from "./window";
export * as webviewWindow from "./webviewWindow";
export * as app from "./app";
export * as autostart from "./autostart";
export * as dialog from "./dialog";
export * as fs from "./fs";
export * as process from "./process";
export * as shell from "./shell";
export * as opener from "./opener";
