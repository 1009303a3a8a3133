// Input devices, start with the system (asked only outside the desktop
// shell) and the engine's version.
import type { Standin } from "../server.js";
import { badRequest, ok, requireBoolean } from "../http.js";
import { SOFTWARE_VERSION } from "../state.js";

const DEFAULT_DEVICES = ["Built-in Microphone", "USB Microphone", "Casque Bluetooth – Micro"];

export function registerSystem(s: Standin): void {
  const r = s.router;
  let startupEnabled = false;
  let devices: Array<{ name: string }> = DEFAULT_DEVICES.map((name) => ({ name }));

  r.get("/api/devices", () => ok(devices));
  r.get("/api/startup", () => ok({ enabled: startupEnabled }));
  r.put("/api/startup", (ctx) => {
    startupEnabled = requireBoolean(ctx.object(), "enabled");
    return ok({ ok: true, enabled: startupEnabled });
  });
  r.get("/api/version", () => ok({ version: SOFTWARE_VERSION }));

  if (s.options.testControl) {
    // {devices: [names]}: the microphones the engine lists, in this order.
    r.put("/__standin/devices", (ctx) => {
      const list = ctx.object().devices;
      if (!Array.isArray(list) || !list.every((n) => typeof n === "string")) {
        throw badRequest("invalid_field", "devices must be a list of names");
      }
      devices = list.map((name) => ({ name }));
      return ok({ devices });
    });
  }
}
