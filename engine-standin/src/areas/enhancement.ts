// Text enhancement: the provider model lists and the built-in cleanup
// prompts. The on-device models and their server are in local-models.ts, the
// speed check in benchmark.ts; provider consent, the connection check, the
// prompt preview and key removal in provider-consent.ts.
import type { Standin } from "../server.js";
import { badRequest, ok } from "../http.js";
import { registerBenchmark } from "./benchmark.js";
import { registerLocalModels } from "./local-models.js";
import { registerProviderConsent } from "./provider-consent.js";

const PROVIDERS = ["local", "ollama", "gemini", "openai", "anthropic", "custom"];

const CLOUD_MODELS: Record<string, Array<{ id: string; label: string; recommended: boolean }>> = {
  gemini: [
    { id: "gemini-2.5-flash", label: "Gemini 2.5 Flash (fast)", recommended: true },
    { id: "gemini-2.5-pro", label: "Gemini 2.5 Pro", recommended: false },
  ],
  openai: [
    { id: "gpt-4.1-mini", label: "GPT-4.1 mini", recommended: true },
    { id: "gpt-4.1", label: "GPT-4.1", recommended: false },
  ],
  anthropic: [
    { id: "claude-haiku-4-5", label: "Claude Haiku 4.5", recommended: true },
    { id: "claude-sonnet-4-5", label: "Claude Sonnet 4.5", recommended: false },
  ],
  ollama: [{ id: "llama3.2:3b", label: "llama3.2:3b", recommended: true }],
  custom: [],
};

const BUILTIN_PROMPTS: Record<string, string> = {
  chat: "Clean up the dictated message: fix punctuation and capitalisation, remove filler words, keep the speaker's wording and tone.",
  code: "Clean up the dictated text for a coding context: keep identifiers, file names and commands exactly, fix punctuation, remove filler words.",
  email: "Clean up the dictated email: fix punctuation and capitalisation, split paragraphs where the speaker pauses, keep the wording.",
};

export function registerEnhancement(s: Standin): void {
  const r = s.router;
  const local = registerLocalModels(s);
  registerBenchmark(s, local);
  registerProviderConsent(s, () => local.activeId() !== null);

  r.get("/api/enhancement/models", (ctx) => {
    const p = ctx.query.get("provider") ?? "";
    if (!PROVIDERS.includes(p)) throw badRequest("invalid_provider", "unknown provider");
    if (p === "local") return ok(local.listReply());
    const active = s.state.get(`enhancement_${p}_model`);
    return ok({ bundled: CLOUD_MODELS[p] ?? [], active_id: typeof active === "string" && active ? active : null });
  });

  r.get("/api/enhancement/builtin-prompt", (ctx) => {
    const mode = ctx.query.get("mode") ?? "chat";
    const prompt = Object.hasOwn(BUILTIN_PROMPTS, mode) ? BUILTIN_PROMPTS[mode] : undefined;
    if (!prompt) throw badRequest("invalid_mode", "unknown prompt mode");
    return ok({ prompt });
  });
}
