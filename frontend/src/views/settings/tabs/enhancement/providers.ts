// The cleanup providers: their order and groups, names, setting keys and
// sign-up pages, which provider the settings name, and where each sends
// the dictated text.
import type { EngineConfig } from "../../../../foundation/api";

export type ProviderId = "local" | "ollama" | "gemini" | "openai" | "anthropic" | "custom";
export type ProviderGroup = "device" | "cloud" | "custom";

export interface ProviderOption {
  id: ProviderId;
  label: string;
  group: ProviderGroup;
}

/** The provider list, in order; a divider stands between neighbours of different groups. */
export const PROVIDER_OPTIONS: readonly ProviderOption[] = Object.freeze([
  { id: "local", label: "Local", group: "device" },
  { id: "ollama", label: "Ollama", group: "cloud" },
  { id: "gemini", label: "Gemini", group: "cloud" },
  { id: "openai", label: "OpenAI", group: "cloud" },
  { id: "anthropic", label: "Anthropic", group: "cloud" },
  { id: "custom", label: "Custom", group: "custom" },
]);

export const PROVIDER_DISPLAY_NAMES: Readonly<Record<string, string>> = Object.freeze({
  gemini: "Google Gemini",
  openai: "OpenAI",
  anthropic: "Anthropic",
  ollama: "Ollama",
  custom: "your custom endpoint",
});

/** The setting that holds each provider's API key ("local" and "ollama" need none). */
export const PROVIDER_KEY_FIELDS: Readonly<Record<string, string>> = Object.freeze({
  gemini: "enhancement_gemini_api_key",
  openai: "enhancement_openai_api_key",
  anthropic: "enhancement_anthropic_api_key",
  custom: "enhancement_custom_api_key",
});

/** The setting that holds each provider's model. */
export const PROVIDER_MODEL_FIELDS: Readonly<Record<string, string>> = Object.freeze({
  local: "enhancement_local_model",
  ollama: "enhancement_ollama_model",
  gemini: "enhancement_gemini_model",
  openai: "enhancement_openai_model",
  anthropic: "enhancement_anthropic_model",
  custom: "enhancement_custom_model",
});

export interface SignupLink {
  label: string;
  url: string;
}

/** Where to get a key (or the server): the provider's own page, opened in the browser. */
export const PROVIDER_SIGNUP_LINKS: Readonly<Record<string, SignupLink>> = Object.freeze({
  ollama: { label: "Download Ollama", url: "https://ollama.com/download" },
  openai: { label: "Get an API key", url: "https://platform.openai.com/api-keys" },
  anthropic: { label: "Get an API key", url: "https://console.anthropic.com/settings/keys" },
});

export const CHAT_COMPLETIONS_REFERENCE_URL = "https://platform.openai.com/docs/api-reference/chat";
export const CUSTOM_BASE_URL_EXAMPLE = "https://openrouter.ai/api/v1";
export const DEFAULT_OLLAMA_ENDPOINT = "http://localhost:11434";
export const DEFAULT_OLLAMA_MODEL = "llama3.2";
/** Providers whose model is chosen from the engine's list. */
export const CLOUD_MODEL_PROVIDERS: readonly string[] = Object.freeze(["gemini", "openai", "anthropic"]);

export const providerLabel = (id: string): string => PROVIDER_OPTIONS.find((o) => o.id === id)?.label ?? id;
export const providerGroup = (id: string): ProviderGroup | undefined => PROVIDER_OPTIONS.find((o) => o.id === id)?.group;

const text = (v: unknown): string => (typeof v === "string" ? v : "");

/** The provider the settings name; empty or absent reads as "local". */
export function configuredProvider(config: EngineConfig): string {
  return text(config.enhancement_provider) || "local";
}

/** Lockdown Mode limits cleanup to the on-device model. */
export function effectiveProvider(config: EngineConfig, lockdown: boolean): string {
  return lockdown ? "local" : configuredProvider(config);
}

/** The provider's stored key as the settings hold it (empty for none, and for providers without one). */
export function storedKey(config: EngineConfig, provider: string): string {
  const field = PROVIDER_KEY_FIELDS[provider];
  return field ? text(config[field]) : "";
}

/** The provider's model setting, when it holds a text. */
export function configuredModel(config: EngineConfig, provider: string): string | undefined {
  const field = PROVIDER_MODEL_FIELDS[provider];
  const value = field ? config[field] : undefined;
  return typeof value === "string" ? value : undefined;
}

function parsedUrl(value: string): URL | null {
  try {
    return new URL(value);
  } catch {
    return null;
  }
}

const LOOPBACK_HOSTS = new Set(["localhost", "127.0.0.1", "::1", "[::1]"]);

/**
 * True for an empty endpoint (the server's default on this device), or one
 * whose host name is the loopback name or address. Names that only begin
 * like one ("127.0.0.1.example.com") are other machines.
 */
export function isLoopbackEndpoint(endpoint: string): boolean {
  const trimmed = endpoint.trim();
  if (trimmed === "") return true;
  const url = parsedUrl(trimmed);
  return url !== null && LOOPBACK_HOSTS.has(url.hostname);
}

/** The host name of an endpoint, or "" when it has none that parses. */
export function endpointHost(endpoint: string): string {
  const trimmed = endpoint.trim();
  if (trimmed === "") return "";
  return parsedUrl(trimmed)?.hostname ?? "";
}

/** The custom host: the host name of the configured base URL. */
export function customHostOf(config: EngineConfig): string {
  return endpointHost(text(config.enhancement_custom_base_url));
}

/** Where the text goes with a provider, in words. */
export function providerPrivacyHint(provider: string, customHost = "", ollamaEndpoint = ""): string {
  if (provider === "local") return "Cleanup runs on this computer.";
  if (provider === "ollama") {
    if (isLoopbackEndpoint(ollamaEndpoint)) return "Server on this device; may use cloud models";
    const host = endpointHost(ollamaEndpoint);
    return host ? `Sent to ${host} for cleanup.` : "Sent to the configured endpoint for cleanup.";
  }
  if (provider === "custom") {
    return customHost
      ? `Your dictation is sent to ${customHost} for cleanup, then comes back.`
      : "Your dictation is sent to the endpoint you set for cleanup, then comes back.";
  }
  return `Your dictation is sent to ${PROVIDER_DISPLAY_NAMES[provider] ?? provider} for cleanup, then comes back.`;
}
