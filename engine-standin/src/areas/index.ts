// Every area of the stand-in's engine API, one module each.
import type { Standin } from "../server.js";
import { registerAgents } from "./agents.js";
import { registerAgentSetup } from "./agent-setup.js";
import { registerApps } from "./apps.js";
import { registerCore } from "./core.js";
import { registerDictation } from "./dictation.js";
import { registerDownloads } from "./downloads.js";
import { registerEnhancement } from "./enhancement.js";
import { registerLockdown } from "./lockdown.js";
import { registerLogs } from "./logs.js";
import { registerManagedSessions } from "./managed-sessions.js";
import { registerMessages } from "./messages.js";
import { registerModels } from "./models.js";
import { registerReview } from "./review.js";
import { registerShortcuts } from "./shortcuts.js";
import { registerInjection } from "./injection.js";
import { registerSystem } from "./system.js";
import { registerTranscripts } from "./transcripts.js";

export function registerAreas(s: Standin): void {
  registerCore(s);
  registerLogs(s);
  registerMessages(s);
  registerDownloads(s);
  registerModels(s);
  registerTranscripts(s);
  registerEnhancement(s);
  registerApps(s);
  registerLockdown(s);
  registerSystem(s);
  registerManagedSessions(s);
  registerReview(s);
  registerShortcuts(s);
  registerInjection(s);
  registerDictation(s);
  registerAgents(s);
  registerAgentSetup(s);
}
