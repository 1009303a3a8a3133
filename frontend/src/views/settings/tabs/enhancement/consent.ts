// The connection a consent is given for (provider, endpoint, model), the
// key that names it, what the settings become when a consent is recorded,
// and the fingerprint by which the tab knows it has checked a connection.
import type { ByokConsent, ConsentTuple, EngineConfig } from "../../../../foundation/api";
import { PROVIDER_MODEL_FIELDS, configuredModel, configuredProvider, storedKey } from "./providers";

export type { ConsentTuple };

const text = (v: unknown): string | undefined => (typeof v === "string" ? v : undefined);

/** The endpoint setting of a provider that has one. */
export const ENDPOINT_FIELDS: Readonly<Record<string, string>> = Object.freeze({
  custom: "enhancement_custom_base_url",
  ollama: "enhancement_ollama_endpoint",
});

function tuple(provider: string, endpoint: string | undefined, model: string | undefined): ConsentTuple {
  const t: ConsentTuple = { provider };
  if (endpoint !== undefined) t.endpoint = endpoint;
  if (model !== undefined) t.model = model;
  return t;
}

/** The connection the settings describe for a provider (the configured one by default). */
export function consentTupleFromConfig(config: EngineConfig, provider: string = configuredProvider(config)): ConsentTuple {
  const endpointField = ENDPOINT_FIELDS[provider];
  return tuple(provider, endpointField ? text(config[endpointField]) : undefined, configuredModel(config, provider));
}

export interface EndpointFieldTexts {
  customBaseUrl: string;
  ollamaEndpoint: string;
  ollamaModel: string;
}

/**
 * The connection as it stands in the tab: the configured provider's, with
 * the endpoint (and for Ollama the model) as typed in the fields.
 */
export function liveConsentTuple(config: EngineConfig, fields: EndpointFieldTexts): ConsentTuple {
  const configured = consentTupleFromConfig(config);
  if (configured.provider === "custom") return tuple("custom", fields.customBaseUrl, configured.model);
  if (configured.provider === "ollama") return tuple("ollama", fields.ollamaEndpoint, fields.ollamaModel);
  return configured;
}

/** The text that names a connection: its JSON, members in a fixed order. */
export function tupleKey(t: ConsentTuple): string {
  return JSON.stringify(tuple(t.provider, t.endpoint, t.model));
}

/** What the settings become with a recorded consent: that connection, with cleanup on. */
export function consentProviderPatch(record: Pick<ByokConsent, "provider" | "endpoint" | "model">): EngineConfig {
  const patch: EngineConfig = { enhancement_provider: record.provider, enhancement_enabled: true };
  const modelField = record.provider === "local" ? undefined : PROVIDER_MODEL_FIELDS[record.provider];
  if (modelField && typeof record.model === "string") patch[modelField] = record.model;
  const endpointField = ENDPOINT_FIELDS[record.provider];
  if (endpointField && typeof record.endpoint === "string") patch[endpointField] = record.endpoint;
  return patch;
}

/**
 * What a connection check was run for: cleanup on or off, the provider, its
 * key, endpoint and model, and the connection's key. Two saves that change
 * none of these start one check. Held in memory only: it may hold a key the
 * engine has not answered with its fingerprint yet.
 */
export function connectionFingerprint(config: EngineConfig, connectionKey: string): string {
  const provider = configuredProvider(config);
  const endpointField = ENDPOINT_FIELDS[provider];
  return JSON.stringify({
    enabled: config.enhancement_enabled === true,
    provider,
    key: storedKey(config, provider),
    endpoint: endpointField ? (text(config[endpointField]) ?? "") : "",
    model: provider === "local" ? "" : (configuredModel(config, provider) ?? ""),
    tuple: connectionKey,
  });
}
