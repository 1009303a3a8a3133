// Every area of the stand-in's engine API, one module each.
import type { Standin } from "../server.js";
import { registerCore } from "./core.js";
import { registerLogs } from "./logs.js";
import { registerMessages } from "./messages.js";

export function registerAreas(s: Standin): void {
  registerCore(s);
  registerLogs(s);
  registerMessages(s);
}
