// Speech playback of agent responses (Vadov Ivivu).

import { apiRequest, engineUrl } from "./request";

/** POST /api/speech/stop without a body: the engine stops reading aloud. */
export function stopSpeech(): Promise<unknown> {
  return apiRequest(engineUrl("/api/speech/stop"), { method: "POST" });
}
