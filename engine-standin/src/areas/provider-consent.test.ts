// Provider consent for an exact connection, the endpoint rules, the
// connection check's answers and keys kept only as fingerprints.
import { describe, expect, it } from "vitest";
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { useStandin } from "../test-support.js";

const engine = useStandin("standin-consent-");
/** A reply's status and JSON body only: some checks compare the whole of it. */
async function call(method: string, path: string, body?: unknown) {
  const { status, json } = await engine.call(method, path, body);
  return { status, json };
}

const fp = (secret: string) => "sha256:" + createHash("sha256").update(secret).digest("hex").slice(0, 12);

/** Asks for the notice of a connection and records the consent on it. */
async function consent(tuple: Record<string, string>) {
  const context = (await call("POST", "/api/byok-consent/context", tuple)).json;
  const { provider, endpoint, model, context_token, dialog_body_text } = context;
  expect((await call("POST", "/api/byok-consent", { provider, endpoint, model, context_token, dialog_body_text })).status).toBe(200);
  return context;
}

describe("consent for a connection", () => {
  it("holds for the exact provider, endpoint and model it was given on, and the check follows the saved settings", async () => {
    const tuple = { provider: "custom", endpoint: "https://llm.example.net/v1", model: "m-1" };
    const first = (await call("POST", "/api/byok-consent/context", tuple)).json;
    expect(first).toMatchObject({ ...tuple, has_consent: false, matches_config: false });
    expect(first.lines.join("\n")).toBe(first.dialog_body_text);
    expect(first.lines).toContain("Talvenquirrel privacy policy: https://talvenquirrel.invalid/privacy");
    expect(first.context_token).toMatch(/^[0-9a-f]{32}$/);

    await consent(tuple);
    expect((await call("GET", "/api/byok-consent")).json).toEqual({ acknowledged_providers: ["custom"] });
    expect((await call("POST", "/api/byok-consent/context", tuple)).json).toMatchObject({ has_consent: true, matches_config: true });
    expect((await call("POST", "/api/byok-consent/context", { ...tuple, model: "m-2" })).json).toMatchObject({
      has_consent: true,
      matches_config: false,
    });

    await call("PUT", "/api/config", {
      enhancement_enabled: true,
      enhancement_provider: "custom",
      enhancement_custom_base_url: tuple.endpoint,
      enhancement_custom_model: tuple.model,
      enhancement_custom_api_key: "sk-custom-1",
    });
    expect(await call("POST", "/api/enhancement/check")).toEqual({ status: 200, json: { connected: true, error_code: null, message: null } });
    await call("PUT", "/api/config", { enhancement_custom_model: "m-2" });
    expect(await call("POST", "/api/enhancement/check")).toMatchObject({ status: 403, json: { connected: false, error_code: "consent_changed" } });
    expect((await call("POST", "/api/enhancement/preview", { text: "hi", system_prompt: "p" })).json.error_code).toBe("consent_changed");
    await call("PUT", "/api/config", { enhancement_provider: "openai", enhancement_openai_api_key: "sk-o" });
    expect(await call("POST", "/api/enhancement/check")).toMatchObject({ status: 403, json: { error_code: "consent_required" } });
  });

  it.each([
    ["another text", (c: any) => ({ ...c, dialog_body_text: c.dialog_body_text + " " }), 409, "consent_changed"],
    ["another model", (c: any) => ({ ...c, model: "other" }), 409, "consent_changed"],
    ["an unknown token", (c: any) => ({ ...c, context_token: "0".repeat(32) }), 409, "consent_changed"],
    ["an extra member", (c: any) => ({ ...c, has_consent: true }), 400, "invalid_body"],
  ])("refuses a record with %s and records nothing", async (_what, alter, status, code) => {
    const c = (await call("POST", "/api/byok-consent/context", { provider: "gemini", model: "gemini-2.5-flash" })).json;
    const record = { provider: c.provider, endpoint: c.endpoint, model: c.model, context_token: c.context_token, dialog_body_text: c.dialog_body_text };
    const r = await call("POST", "/api/byok-consent", alter(record));
    expect(r.status).toBe(status);
    expect(r.json.error_code).toBe(code);
    expect((await call("GET", "/api/byok-consent")).json.acknowledged_providers).toEqual([]);
  });

  it("takes a notice once only", async () => {
    const c = await consent({ provider: "anthropic", model: "" });
    const again = await call("POST", "/api/byok-consent", {
      provider: c.provider,
      endpoint: c.endpoint,
      model: c.model,
      context_token: c.context_token,
      dialog_body_text: c.dialog_body_text,
    });
    expect(again.json.error_code).toBe("consent_changed");
  });

  it.each([
    ["custom", "http://llm.example.net/v1", "endpoint_https_required"],
    ["custom", "https://user:pw@llm.example.net/v1", "invalid_endpoint"],
    ["custom", "https://llm.example.net/v1?key=1", "invalid_endpoint"],
    ["custom", "https://llm.example.net/v1#x", "invalid_endpoint"],
    ["custom", "ftp://llm.example.net", "invalid_endpoint"],
    ["custom", "not a url", "invalid_endpoint"],
    ["ollama", "http://192.168.1.20:11434", "local_endpoint_not_loopback"],
    ["ollama", "http://127.0.0.1.example.com:11434", "local_endpoint_not_loopback"],
    ["custom", "http://localhost:8080/v1", null],
    ["ollama", "http://[::1]:11434", null],
    ["ollama", "", null],
  ])("judges the %s endpoint %j: %s", async (provider, endpoint, code) => {
    const r = await call("POST", "/api/byok-consent/context", { provider, endpoint, model: "m" });
    if (code === null) expect(r.status).toBe(200);
    else expect(r).toMatchObject({ status: 400, json: { error_code: code } });
  });
});

describe("the connection check", () => {
  it.each([
    ["cleanup off", { enhancement_enabled: false }, "enhancement_disabled"],
    ["Lockdown Mode on", { lockdown_mode: true }, "lockdown_local_only"],
    ["no key", { enhancement_gemini_api_key: "" }, "not_configured"],
  ])("answers %s without connecting", async (_what, change, code) => {
    await consent({ provider: "gemini", model: "" });
    await call("PUT", "/api/config", { enhancement_enabled: true, enhancement_provider: "gemini", enhancement_gemini_api_key: "g-key", ...change });
    expect(await call("POST", "/api/enhancement/check")).toMatchObject({ status: 200, json: { connected: false, error_code: code } });
  });
});

describe("keys", () => {
  it("are kept, recorded and answered only as fingerprints, and removing one withdraws the provider's consent", async () => {
    const secret = "sk-live-Very-Secret-0042";
    await consent({ provider: "openai", model: "" });
    const saved = (await call("PUT", "/api/config", { enhancement_provider: "openai", enhancement_openai_api_key: secret })).json;
    expect(saved.enhancement_openai_api_key).toBe(fp(secret));
    expect(saved.enhancement_openai_api_key_fingerprint).toBe(fp(secret));
    expect(saved.enhancement_gemini_api_key_fingerprint).toBe("");
    // the fingerprint sent back, and a fingerprint member sent at all, change nothing
    await call("PUT", "/api/config", { enhancement_openai_api_key: fp(secret), enhancement_openai_api_key_fingerprint: "forged" });
    expect((await call("GET", "/api/config")).json.enhancement_openai_api_key_fingerprint).toBe(fp(secret));

    const { requests } = (await call("GET", "/__standin/requests")).json;
    const kept = JSON.stringify(requests) + readFileSync(join(engine.dataDir, "settings.json"), "utf8");
    expect(kept).not.toContain(secret);
    expect(kept).toContain(fp(secret));

    expect((await call("POST", "/api/enhancement/remove-key")).status).toBe(200);
    expect((await call("GET", "/api/config")).json).toMatchObject({ enhancement_openai_api_key: "", enhancement_openai_api_key_fingerprint: "" });
    expect((await call("GET", "/api/byok-consent")).json.acknowledged_providers).toEqual([]);
  });
});
