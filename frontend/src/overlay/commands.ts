// The dictation commands of the HUD and the recording control. The engine
// answers them only through the event socket ("dictation.state").
import { API_BASE_URL, HUD_CLIENT_HEADERS } from "../foundation/api/address";

export type HudDictationCommand = "start" | "cancel" | "complete";

/**
 * POST /api/dictation/<command>, no body, marked as the HUD's. A reply that
 * is not 2xx rejects with "dictation_<command>_rejected"; a network failure
 * rejects as it comes.
 */
export async function postHudDictationCommand(command: HudDictationCommand): Promise<void> {
  const reply = await fetch(`${API_BASE_URL}/api/dictation/${command}`, {
    method: "POST",
    headers: { ...HUD_CLIENT_HEADERS },
    credentials: "omit",
  });
  if (reply.status < 200 || reply.status > 299) throw new Error(`dictation_${command}_rejected`);
}
