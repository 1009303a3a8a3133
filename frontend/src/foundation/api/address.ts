// Where the engine answers. 38420 is the port the shell gives the engine side
// program at start; every endpoint path begins with "/api/".

export const API_BASE_URL = "http://localhost:38420";

/** Marks the HUD's dictation commands (POST /api/dictation/start, cancel, complete). */
export const HUD_CLIENT_HEADERS: Readonly<Record<string, string>> = Object.freeze({
  "X-Talvenquirrel-Client": "hud-v1",
});
