// Cleanup providers other than the on-device model: the consent records for
// an exact connection (provider, endpoint, model), the privacy notice each
// consent is given on, the endpoint rules, and the requests that need a
// consent (the connection check and the prompt preview) or remove one (key
// removal).
//
// Shapes (all errors are {error_code, error, message}):
// - GET  /api/byok-consent -> {acknowledged_providers: [provider with a consent]}
// - POST /api/byok-consent/context {provider, endpoint?, model?}
//     -> {provider, endpoint (null when none), model (null when none),
//         context_token, dialog_body_text (= lines joined by "\n"), lines,
//         links: [{label, url}], has_consent, matches_config}
//     400 invalid_provider | invalid_endpoint | endpoint_https_required | local_endpoint_not_loopback
// - POST /api/byok-consent {provider, endpoint, model, context_token, dialog_body_text} -> {ok: true}
//     400 invalid_body (any other member); 409 consent_changed when the token
//     is unknown, used, or was issued for another connection or text.
// - POST /api/enhancement/check (no body) -> {connected, error_code, message}
//     200 connected; 403 consent_required | consent_changed; 200 with
//     connected false and enhancement_disabled, not_configured,
//     lockdown_local_only, local_model_missing or an endpoint code.
// - POST /api/enhancement/preview {text, system_prompt, profile_id?} -> {output}
//     409 enhancement_disabled | not_configured; 403 consent_required | consent_changed | lockdown_local_only
// - POST /api/enhancement/remove-key -> {ok: true}: the configured provider's
//   key (and the shared key) and that provider's consent are removed.
//
// Delays and one-off failures (secure_storage_failed on PUT /api/config,
// consent_store_unavailable, consent_documents_unavailable, a malformed
// context) come from the test-control script (/__standin/script); with test
// control on, DELETE /__standin/byok-consent forgets every consent.
import { randomBytes } from "node:crypto";
import type { Standin } from "../server.js";
import { HttpError, badRequest, ok, optionalString, requireString } from "../http.js";
import { cleanUp } from "./transcripts.js";

/** Providers that need a consent: every one but the on-device model. */
export const CONSENT_PROVIDERS = ["ollama", "gemini", "openai", "anthropic", "custom"] as const;
/** Providers that need a key. */
export const KEYED_PROVIDERS = ["gemini", "openai", "anthropic", "custom"] as const;

export const PRIVACY_POLICY_URL = "https://talvenquirrel.invalid/privacy";
const DEFAULT_OLLAMA_ENDPOINT = "http://localhost:11434";

const PROVIDER_NAMES: Record<string, string> = {
  gemini: "Google Gemini",
  openai: "OpenAI",
  anthropic: "Anthropic",
  ollama: "Ollama",
  custom: "your custom endpoint",
};

const PROVIDER_ADDRESSES: Record<string, string> = {
  gemini: "https://generativelanguage.googleapis.com",
  openai: "https://api.openai.com",
  anthropic: "https://api.anthropic.com",
};

const PROVIDER_POLICIES: Record<string, Array<{ label: string; url: string }>> = {
  gemini: [{ label: "Google privacy policy", url: "https://policies.google.com/privacy" }],
  openai: [{ label: "OpenAI privacy policy", url: "https://openai.com/policies/privacy-policy" }],
  anthropic: [{ label: "Anthropic privacy policy", url: "https://www.anthropic.com/legal/privacy" }],
  ollama: [],
  custom: [],
};

export interface Connection {
  provider: string;
  endpoint: string | null;
  model: string | null;
}

const MODEL_KEYS: Record<string, string> = {
  gemini: "enhancement_gemini_model",
  openai: "enhancement_openai_model",
  anthropic: "enhancement_anthropic_model",
  ollama: "enhancement_ollama_model",
  custom: "enhancement_custom_model",
};

const text = (v: unknown): string | null => (typeof v === "string" ? v : null);

/** The connection the saved settings describe (as the windows build their consent tuple). */
export function savedConnection(s: Standin): Connection {
  const provider = text(s.state.get("enhancement_provider")) || "local";
  const endpoint =
    provider === "custom"
      ? text(s.state.get("enhancement_custom_base_url"))
      : provider === "ollama"
        ? text(s.state.get("enhancement_ollama_endpoint"))
        : null;
  const modelKey = MODEL_KEYS[provider];
  return { provider, endpoint, model: modelKey ? text(s.state.get(modelKey)) : null };
}

const LOOPBACK_HOSTS = new Set(["localhost", "127.0.0.1", "[::1]"]);

/**
 * The endpoint rules: an http or https URL without user, password, query or
 * fragment; plain http only for a server on this device; Ollama only on
 * this device. Returns the error code, or null when the endpoint is fine.
 */
export function endpointProblem(provider: string, endpoint: string | null): string | null {
  if (provider !== "custom" && provider !== "ollama") return null;
  const raw = (endpoint ?? "").trim() || (provider === "ollama" ? DEFAULT_OLLAMA_ENDPOINT : "");
  let url: URL;
  try {
    url = new URL(raw);
  } catch {
    return "invalid_endpoint";
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return "invalid_endpoint";
  if (url.username || url.password || url.search || url.hash || raw.includes("?") || raw.includes("#")) return "invalid_endpoint";
  const loopback = LOOPBACK_HOSTS.has(url.hostname);
  if (provider === "ollama" && !loopback) return "local_endpoint_not_loopback";
  if (url.protocol === "http:" && !loopback) return "endpoint_https_required";
  return null;
}

const ENDPOINT_MESSAGES: Record<string, string> = {
  invalid_endpoint: "the endpoint is not a plain http or https address",
  endpoint_https_required: "a remote endpoint must use https",
  local_endpoint_not_loopback: "an Ollama server must run on this device",
};

/** The notice the consent is given on, line by line, and the documents it names. */
export function privacyNotice(c: Connection): { lines: string[]; links: Array<{ label: string; url: string }> } {
  const name = PROVIDER_NAMES[c.provider] ?? c.provider;
  const where =
    c.provider === "custom" || c.provider === "ollama"
      ? (c.endpoint ?? "").trim() || (c.provider === "ollama" ? DEFAULT_OLLAMA_ENDPOINT : "(no endpoint set)")
      : PROVIDER_ADDRESSES[c.provider]!;
  const links = PROVIDER_POLICIES[c.provider] ?? [];
  const keyed = (KEYED_PROVIDERS as readonly string[]).includes(c.provider);
  const lines = [
    `Allow cleanup with ${name}?`,
    `Talvenquirrel will send text to ${name} to clean up your dictation.`,
    `Connection: ${where}`,
    `Model: ${c.model?.trim() ? c.model : "the provider's default model"}`,
    "What is sent",
    "The text of each dictation you clean up, with the instructions of the profile it goes through.",
    "Prompt tests send your sample text and the instructions being tested. Your recordings stay on this computer.",
    ...(c.provider === "gemini"
      ? [
          "Before using Gemini",
          "On Google's free tier, Google may use the text you send to improve its products. Use a paid plan for text that must stay private.",
        ]
      : []),
    "Saved keys",
    keyed
      ? "Your API key is kept in this computer's secure storage and is sent only to this connection."
      : "This connection needs no key.",
    "Your choice",
    "You can turn cleanup off or remove the key at any time. A change of provider, endpoint or model asks for your permission again.",
    `Talvenquirrel privacy policy: ${PRIVACY_POLICY_URL}`,
    ...links.map((l) => `${l.label}: ${l.url}`),
  ];
  return { lines, links };
}

/** An empty endpoint or model is the same as none. */
const part = (v: string | null) => (v === null || v === "" ? null : v);
const same = (a: Connection, b: Connection) =>
  a.provider === b.provider && part(a.endpoint) === part(b.endpoint) && part(a.model) === part(b.model);

export interface ProviderConsent {
  /** The consent recorded for a provider, if any. */
  recordFor(provider: string): Connection | undefined;
  /** Whether the saved settings' connection may be used: null when yes, else the error code. */
  refusal(): string | null;
}

const consentOf = new WeakMap<Standin, ProviderConsent>();
export const providerConsentOf = (s: Standin): ProviderConsent | undefined => consentOf.get(s);

/**
 * Registers the consent and check endpoints. `localReady` tells whether an
 * on-device model is active (for the check and the preview of "local").
 */
export function registerProviderConsent(s: Standin, localReady: () => boolean): void {
  const r = s.router;
  const records = new Map<string, Connection>();
  const issued = new Map<string, Connection & { body: string }>();

  const lockdownOn = () => s.state.lockdown.enabled || s.state.get("lockdown_mode") === true;
  const keyPresent = (provider: string) => {
    if (!(KEYED_PROVIDERS as readonly string[]).includes(provider)) return true;
    const own = s.state.get(`enhancement_${provider}_api_key`);
    const shared = s.state.get("enhancement_api_key");
    return (typeof own === "string" && own !== "") || (typeof shared === "string" && shared !== "");
  };

  /** Why the saved connection may not be used now, or null. */
  const refusal = (): string | null => {
    const saved = savedConnection(s);
    if (saved.provider === "local") return null;
    if (lockdownOn()) return "lockdown_local_only";
    const record = records.get(saved.provider);
    if (!record) return "consent_required";
    if (!same(record, saved)) return "consent_changed";
    return null;
  };
  consentOf.set(s, { recordFor: (p) => records.get(p), refusal });

  r.get("/api/byok-consent", () => ok({ acknowledged_providers: [...records.keys()] }));

  r.post("/api/byok-consent/context", (ctx) => {
    const body = ctx.object();
    const provider = requireString(body, "provider", { nonEmpty: true });
    if (!(CONSENT_PROVIDERS as readonly string[]).includes(provider)) {
      throw badRequest("invalid_provider", "consent is asked for providers other than the on-device model");
    }
    const connection: Connection = {
      provider,
      endpoint: optionalString(body, "endpoint") ?? null,
      model: optionalString(body, "model") ?? null,
    };
    const problem = endpointProblem(provider, connection.endpoint);
    if (problem) throw badRequest(problem, ENDPOINT_MESSAGES[problem]!);
    const { lines, links } = privacyNotice(connection);
    const token = randomBytes(16).toString("hex");
    const dialogBody = lines.join("\n");
    issued.set(token, { ...connection, body: dialogBody });
    const record = records.get(provider);
    return ok({
      ...connection,
      context_token: token,
      dialog_body_text: dialogBody,
      lines,
      links,
      has_consent: record !== undefined,
      matches_config: record !== undefined && same(record, connection),
    });
  });

  r.post("/api/byok-consent", (ctx) => {
    const body = ctx.object();
    const extra = Object.keys(body).filter((k) => !["provider", "endpoint", "model", "context_token", "dialog_body_text"].includes(k));
    if (extra.length > 0) throw badRequest("invalid_body", `unexpected members: ${extra.join(", ")}`);
    const provider = requireString(body, "provider", { nonEmpty: true });
    const token = requireString(body, "context_token", { nonEmpty: true });
    const shown = requireString(body, "dialog_body_text");
    const given: Connection = { provider, endpoint: text(body.endpoint), model: text(body.model) };
    const context = issued.get(token);
    if (!context || context.body !== shown || !same(context, given)) {
      throw new HttpError(409, "consent_changed", "what was shown is no longer current");
    }
    issued.delete(token);
    records.set(provider, { provider, endpoint: context.endpoint, model: context.model });
    return ok({ ok: true });
  });

  r.post("/api/enhancement/check", () => {
    const saved = savedConnection(s);
    const answer = (errorCode: string, message: string, status = 200) => ok({ connected: false, error_code: errorCode, message }, status);
    if (s.state.get("enhancement_enabled") !== true) return answer("enhancement_disabled", "Enhancement is turned off.");
    if (saved.provider === "local") {
      return localReady() ? ok({ connected: true, error_code: null, message: null }) : answer("local_model_missing", "No local cleanup model is active.");
    }
    const refused = refusal();
    if (refused === "consent_required" || refused === "consent_changed") {
      return answer(refused, "Review the privacy notice before connecting.", 403);
    }
    if (refused) return answer(refused, "Lockdown Mode allows only on-device cleanup.");
    const problem = endpointProblem(saved.provider, saved.endpoint);
    if (problem) return answer(problem, ENDPOINT_MESSAGES[problem]!);
    if (!keyPresent(saved.provider)) return answer("not_configured", "Add an API key first.");
    return ok({ connected: true, error_code: null, message: null });
  });

  r.post("/api/enhancement/preview", (ctx) => {
    const body = ctx.object();
    const input = requireString(body, "text");
    requireString(body, "system_prompt");
    optionalString(body, "profile_id");
    if (s.state.get("enhancement_enabled") !== true) throw new HttpError(409, "enhancement_disabled", "enhancement is off");
    const saved = savedConnection(s);
    const refused = refusal();
    if (refused) throw new HttpError(403, refused, "this connection may not be used");
    if (saved.provider === "local" ? !localReady() : !keyPresent(saved.provider)) {
      throw new HttpError(409, "not_configured", "the provider is not set up");
    }
    return ok({ output: cleanUp(input) });
  });

  if (s.options.testControl) {
    // Forgets every consent and every notice handed out.
    r.delete("/__standin/byok-consent", () => {
      records.clear();
      issued.clear();
      return ok({ cleared: true });
    });
  }

  r.post("/api/enhancement/remove-key", () => {
    const provider = savedConnection(s).provider;
    const keyed = (KEYED_PROVIDERS as readonly string[]).includes(provider);
    s.state.patchConfig(keyed ? { [`enhancement_${provider}_api_key`]: "", enhancement_api_key: "" } : { enhancement_api_key: "" });
    records.delete(provider);
    return ok({ ok: true });
  });
}
