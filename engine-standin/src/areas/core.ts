// Health, shutdown, settings and the agreement (the Lockdown status is the
// Lockdown area's).
import type { Standin } from "../server.js";
import { ok, requireString } from "../http.js";
import { checkDictionaryPatch } from "./dictionary.js";

export function registerCore(s: Standin): void {
  const r = s.router;

  r.get("/api/health", () => ok({ status: "ok", model_loaded: true }));

  r.post("/api/shutdown", () => {
    if (!s.behaviour.ignoreShutdown) {
      s.log("[standin] shutdown requested");
      setTimeout(() => s.exit(0), 50);
    }
    return ok({ status: "shutting_down" });
  });

  r.get("/api/config", () => ok(s.state.publicConfig()));
  r.put("/api/config", (ctx) => {
    const patch = ctx.object();
    checkDictionaryPatch(patch);
    return ok(s.state.patchConfig(patch));
  });

  r.get("/api/eula/status", () => ok(s.state.eula));
  r.post("/api/eula/accept", (ctx) => {
    const body = ctx.object();
    s.state.acceptEula(
      requireString(body, "eula_version", { nonEmpty: true }),
      requireString(body, "eula_sha256", { nonEmpty: true }),
    );
    return ok({ ok: true, status: s.state.eula });
  });
}
