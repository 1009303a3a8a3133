// Input devices, start with the system (asked only outside the desktop
// shell) and the engine's version.
import type { Standin } from "../server.js";
import { ok, requireBoolean } from "../http.js";
import { SOFTWARE_VERSION } from "../state.js";

const DEVICES = [{ name: "Default microphone" }, { name: "USB Microphone" }, { name: "Headset Microphone" }];

export function registerSystem(s: Standin): void {
  const r = s.router;
  let startupEnabled = false;

  r.get("/api/devices", () => ok(DEVICES));
  r.get("/api/startup", () => ok({ enabled: startupEnabled }));
  r.put("/api/startup", (ctx) => {
    startupEnabled = requireBoolean(ctx.object(), "enabled");
    return ok({ ok: true, enabled: startupEnabled });
  });
  r.get("/api/version", () => ok({ version: SOFTWARE_VERSION }));
}
