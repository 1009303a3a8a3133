// Enhancement providers, provider consent, local cleanup models, the speed
// check and the local model server.

import * as z from "zod";
import { parseJson, memberOf, type HttpFailure } from "./errors";
import { checkReply, objectReply } from "./replies";
import { LONG_REQUEST_TIMEOUT_MS, apiRequest, engineUrl, jsonBody, withTimeout, type ApiRequestOptions } from "./request";

export interface ConnectionCheck {
  connected: boolean;
  error_code?: string | null;
  message?: string | null;
}

export interface ConsentTuple {
  provider: string;
  endpoint?: string;
  model?: string;
}

export interface ConsentContext {
  provider: string;
  endpoint: string | null;
  model: string | null;
  context_token: string;
  dialog_body_text: string;
  lines: string[];
  links: Array<{ label: string; url: string }>;
  /** A consent is recorded for the provider. */
  has_consent?: boolean;
  /** The recorded consent is for this provider, endpoint and model. */
  matches_config?: boolean;
}

export interface ByokConsent {
  provider: string;
  endpoint: string | null;
  model: string | null;
  context_token: string;
  dialog_body_text: string;
}

/** One model of a provider; local models carry the further members of their Part. */
export interface EnhancementModel {
  id: string;
  label: string;
  recommended?: boolean;
  [member: string]: unknown;
}

export interface EnhancementModels {
  bundled: EnhancementModel[];
  active_id?: string | null;
  running?: boolean;
  installed_ids?: string[];
  available_ids?: string[];
}

export type LlamaState = "absent" | "spawning" | "health_ok" | "warming" | "ready" | "dormant" | "stopping" | "error";

export interface LlamaStatus {
  state: LlamaState | (string & {});
  model: string | null;
  port: number | null;
  message: string | null;
}

// The readers of the connection check, the consent notice and the model
// lists check the members themselves (a notice is shown only when whole);
// here the reply must be an object with lists where lists are read.
const connectionReply = z.looseObject({
  connected: z.boolean().optional(),
  error_code: z.string().nullish(),
  message: z.string().nullish(),
});
const modelsReply = z.looseObject({ bundled: z.array(objectReply<EnhancementModel>()) });
const acknowledgedReply = z.looseObject({ acknowledged_providers: z.array(z.string()).optional() });
const verdictReply = z.looseObject({ recheck_pending: z.boolean().optional() });
// The readers of these take each member by its type (a missing model id is
// the one asked for, a state they do not know is idle, a free space that is
// not a number asks nothing); the reply must be an object.
const activationReply = objectReply<{ model_id?: unknown }>();
const builtinPromptReply = objectReply<{ prompt?: unknown }>();
const llamaStatusReply = objectReply<Partial<LlamaStatus>>();
const enhancementDiskFreeReply = objectReply<{ free_mb?: unknown; required_mb?: unknown }>();

/**
 * Checks the provider connection. Sent directly and never logged; a 403
 * reply (consent missing) is an answer like a success, any other status
 * outside 2xx fails with "<status>: <body>".
 */
export async function checkEnhancementConnection(): Promise<ConnectionCheck> {
  // (the engine asks the provider before it answers)
  const body = await withTimeout(LONG_REQUEST_TIMEOUT_MS, async (signal) => {
    const reply = await fetch(engineUrl("/api/enhancement/check"), { method: "POST", credentials: "omit", signal });
    if ((reply.status >= 200 && reply.status <= 299) || reply.status === 403) return (await reply.json()) as unknown;
    throw new Error(`${reply.status}: ${await reply.text()}`);
  });
  return checkReply(connectionReply, body) as ConnectionCheck;
}

/**
 * Runs the cleanup prompt on a text and returns the output. Sent directly
 * and never logged; a failure's message is the status alone, its
 * `errorCode` the body's `error_code` when the body is JSON.
 */
export async function previewEnhancement(text: string, systemPrompt: string, profileId?: string | null): Promise<string> {
  const body: Record<string, string> = { text, system_prompt: systemPrompt };
  if (profileId) body.profile_id = profileId;
  // (the engine runs the model on the text before it answers)
  const output = await withTimeout(LONG_REQUEST_TIMEOUT_MS, async (signal) => {
    const reply = await fetch(engineUrl("/api/enhancement/preview"), {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
      credentials: "omit",
      signal,
    });
    if (reply.status < 200 || reply.status > 299) {
      const failure: HttpFailure = new Error(String(reply.status));
      const parsed = parseJson(await reply.text().catch(() => ""));
      if (parsed.ok) failure.errorCode = memberOf(parsed.value, "error_code");
      throw failure;
    }
    return memberOf(await reply.json(), "output");
  });
  if (typeof output !== "string") throw new TypeError("the preview reply carries no output text");
  return output;
}

export function getByokConsent(): Promise<{ acknowledged_providers?: string[] }> {
  return apiRequest(engineUrl("/api/byok-consent"), { reply: acknowledgedReply });
}

export function getByokConsentContext(tuple: ConsentTuple): Promise<ConsentContext> {
  const body: ConsentTuple = { provider: tuple.provider };
  if (tuple.endpoint !== undefined) body.endpoint = tuple.endpoint;
  if (tuple.model !== undefined) body.model = tuple.model;
  return apiRequest(engineUrl("/api/byok-consent/context"), {
    method: "POST",
    ...jsonBody(body),
    reply: objectReply<ConsentContext>(),
  });
}

/** Records the consent with exactly its five members. */
export function recordByokConsent(consent: ByokConsent): Promise<unknown> {
  const { provider, endpoint, model, context_token, dialog_body_text } = consent;
  return apiRequest(engineUrl("/api/byok-consent"), {
    method: "POST",
    ...jsonBody({ provider, endpoint, model, context_token, dialog_body_text }),
  });
}

export function removeEnhancementKey(): Promise<unknown> {
  return apiRequest(engineUrl("/api/enhancement/remove-key"), { method: "POST" });
}

export function getEnhancementModels(provider: string): Promise<EnhancementModels> {
  return apiRequest(engineUrl(`/api/enhancement/models?${new URLSearchParams({ provider })}`), { reply: modelsReply });
}

export function activateLocalModel(modelId: string): Promise<{ model_id?: unknown }> {
  return apiRequest(engineUrl("/api/enhancement/local-activate"), { method: "POST", ...jsonBody({ model_id: modelId }), reply: activationReply });
}

/** Progress arrives as "download.*" with `kind` "local_llm". */
export async function startLocalModelDownload(modelId: string): Promise<void> {
  await apiRequest(engineUrl("/api/enhancement/local-download/start"), {
    method: "POST",
    ...jsonBody({ model_id: modelId }),
  });
}

/** The reply's `status` says whether a download was running ("cancelling") or not ("not_running"). */
export function cancelLocalModelDownload(): Promise<unknown> {
  return apiRequest(engineUrl("/api/enhancement/local-download/cancel"), { method: "POST" });
}

export async function deleteLocalModel(modelId: string): Promise<void> {
  await apiRequest(engineUrl("/api/enhancement/local-download/delete"), {
    method: "POST",
    ...jsonBody({ model_id: modelId }),
  });
}

/** Results arrive as "benchmark.progress" and "benchmark.result"; with neither option no body is sent. */
export function startEnhancementBenchmark(options: { mode?: string | null; modelId?: string | null } = {}): Promise<unknown> {
  const body: Record<string, string> = {};
  if (options.mode) body.mode = options.mode;
  if (options.modelId) body.model_id = options.modelId;
  const request: ApiRequestOptions = { method: "POST", ...(Object.keys(body).length > 0 ? jsonBody(body) : {}) };
  return apiRequest(engineUrl("/api/enhancement/benchmark/start"), request);
}

export function getBenchmarkVerdict(): Promise<{ recheck_pending?: boolean }> {
  return apiRequest(engineUrl("/api/enhancement/benchmark/verdict"), { reply: verdictReply });
}

export function getBuiltinPrompt(mode = "chat"): Promise<{ prompt?: unknown }> {
  return apiRequest(engineUrl(`/api/enhancement/builtin-prompt?mode=${mode}`), { reply: builtinPromptReply });
}

export function getLlamaStatus(): Promise<Partial<LlamaStatus>> {
  return apiRequest(engineUrl("/api/llama/status"), { reply: llamaStatusReply });
}

export function getEnhancementDiskFree(modelId?: string | null): Promise<{ free_mb?: unknown; required_mb?: unknown }> {
  const query = modelId ? `?model_id=${encodeURIComponent(modelId)}` : "";
  return apiRequest(engineUrl(`/api/enhancement/disk-free${query}`), { reply: enhancementDiskFreeReply });
}
