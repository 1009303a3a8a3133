// The Enhancement tab's rules that need no DOM: which endpoints count as
// this device, where each provider sends the text, the error texts, the
// connection a consent is for, and what the switch and a provider pick
// lead to.
import { describe, expect, it } from "vitest";
import { consentErrorMessage } from "../../consent-errors";
import { cardState, cardSummary } from "./connection/card-model";
import { pickerSide } from "./connection/ProviderPicker";
import { connectionFingerprint, consentProviderPatch, consentTupleFromConfig, liveConsentTuple, tupleKey } from "./consent";
import { pickStep, switchOnStep } from "./flows";
import { localModelListFrom, localReadiness } from "./local/local-models";
import { effectiveProvider, isLoopbackEndpoint, providerPrivacyHint } from "./providers";
import { statusPill } from "./status";

describe("isLoopbackEndpoint", () => {
  it.each([
    ["", true],
    ["   ", true],
    ["http://localhost:11434", true],
    ["https://LOCALHOST/v1", true],
    ["http://127.0.0.1:11434", true],
    ["http://127.1:11434", true], // the URL parser writes it out as 127.0.0.1
    ["http://[::1]:11434", true],
    ["http://[0:0:0:0:0:0:0:1]:11434", true],
    ["  http://localhost:11434  ", true],
    ["http://localhost.:11434", false],
    ["http://127.0.0.1.example.com:11434", false],
    ["http://localhost.example.com", false],
    ["http://mylocalhost:11434", false],
    ["http://127.0.0.2:11434", false],
    ["http://[::2]:11434", false],
    ["http://192.168.1.20:11434", false],
    ["http://[fd00::1]:11434", false],
    ["localhost:11434", false], // no scheme: "localhost:" would be the scheme
    ["127.0.0.1", false],
    ["not a url", false],
  ])("%j is on this device: %s", (endpoint, expected) => {
    expect(isLoopbackEndpoint(endpoint)).toBe(expected);
  });
});

describe("providerPrivacyHint", () => {
  it.each([
    ["local", "", "", "Cleanup runs on this computer."],
    ["ollama", "", "", "Server on this device; may use cloud models"],
    ["ollama", "", "http://[::1]:11434", "Server on this device; may use cloud models"],
    ["ollama", "", "http://192.168.1.20:11434", "Sent to 192.168.1.20 for cleanup."],
    ["ollama", "", "http://127.0.0.1.example.com:11434", "Sent to 127.0.0.1.example.com for cleanup."],
    ["ollama", "", "http://[fd00::1]:11434", "Sent to [fd00::1] for cleanup."],
    ["ollama", "", "no host here", "Sent to the configured endpoint for cleanup."],
    ["custom", "llm.example.net", "", "Your dictation is sent to llm.example.net for cleanup, then comes back."],
    ["custom", "", "", "Your dictation is sent to the endpoint you set for cleanup, then comes back."],
    ["gemini", "ignored.example", "", "Your dictation is sent to Google Gemini for cleanup, then comes back."],
    ["anthropic", "", "", "Your dictation is sent to Anthropic for cleanup, then comes back."],
    ["mystery", "", "", "Your dictation is sent to mystery for cleanup, then comes back."],
  ])("%s (custom host %j, endpoint %j)", (provider, host, endpoint, hint) => {
    expect(providerPrivacyHint(provider, host, endpoint)).toBe(hint);
  });
});

describe("consentErrorMessage", () => {
  it.each([
    ["consent_changed", "Connection settings changed. Review the updated privacy notice."],
    ["consent_required", "Review the privacy notice before using this connection."],
    ["enhancement_disabled", "Turn on Enhancement to test prompts or check the connection."],
    ["endpoint_https_required", "Remote endpoints require HTTPS. Update the endpoint to continue."],
    ["invalid_endpoint", "Enter a valid HTTP or HTTPS endpoint without a username, password, query or fragment."],
    ["local_endpoint_not_loopback", "Local models require a server on this device. Use Custom for a remote endpoint."],
    ["secure_storage_failed", "Could not save the key securely. Your saved settings were not changed. Try again."],
    ["consent_store_unavailable", "Could not read or save permission. Try again. No request was sent."],
    ["consent_documents_unavailable", "The privacy documents are unavailable. Restore or reinstall the app to review this connection."],
  ])("gives %s its text, whatever default the caller has", (code, text) => {
    expect(consentErrorMessage({ errorCode: code })).toBe(text);
    expect(consentErrorMessage(Object.assign(new Error("403: {}"), { errorCode: code }), "caller's default")).toBe(text);
  });

  it.each([
    ["an unknown code", { errorCode: "rate_limited" }],
    ["an inherited name", { errorCode: "toString" }],
    ["no code", new Error("500: boom")],
    ["a code that is not text", { errorCode: 403 }],
    ["no error at all", null],
  ])("falls back to the default text for %s", (_what, error) => {
    expect(consentErrorMessage(error)).toBe("Could not load the privacy notice. Try again.");
    expect(consentErrorMessage(error, "Could not save permission. Try again. No request was sent.")).toBe(
      "Could not save permission. Try again. No request was sent.",
    );
  });
});

describe("the connection a consent is for", () => {
  const config = {
    enhancement_provider: "custom",
    enhancement_custom_base_url: "https://llm.example.net/v1",
    enhancement_custom_model: "m-1",
    enhancement_ollama_endpoint: "http://localhost:11434",
    enhancement_ollama_model: "llama3.2",
    enhancement_gemini_model: "",
    enhancement_openai_model: 7,
  };

  it.each([
    [undefined, { provider: "custom", endpoint: "https://llm.example.net/v1", model: "m-1" }],
    ["ollama", { provider: "ollama", endpoint: "http://localhost:11434", model: "llama3.2" }],
    ["gemini", { provider: "gemini", model: "" }],
    ["openai", { provider: "openai" }], // a model that is not text is left out
  ])("from the settings for %s", (provider, tuple) => {
    expect(consentTupleFromConfig(config, provider)).toEqual(tuple);
  });

  it("takes the endpoint (and Ollama's model) as typed, and names the connection by a key that ignores member order", () => {
    const fields = { customBaseUrl: "https://other.example/v1", ollamaEndpoint: "http://[::1]:11434", ollamaModel: "qwen" };
    expect(liveConsentTuple(config, fields)).toEqual({ provider: "custom", endpoint: "https://other.example/v1", model: "m-1" });
    expect(liveConsentTuple({ ...config, enhancement_provider: "ollama" }, fields)).toEqual({
      provider: "ollama",
      endpoint: "http://[::1]:11434",
      model: "qwen",
    });
    expect(liveConsentTuple({ ...config, enhancement_provider: "gemini" }, fields)).toEqual({ provider: "gemini", model: "" });
    expect(tupleKey({ model: "m", provider: "custom", endpoint: "e" })).toBe(tupleKey({ provider: "custom", endpoint: "e", model: "m" }));
    expect(tupleKey({ provider: "gemini", model: "" })).not.toBe(tupleKey({ provider: "gemini" }));
  });

  it.each([
    [{ provider: "gemini", endpoint: null, model: "gemini-2.5-pro" }, { enhancement_gemini_model: "gemini-2.5-pro" }],
    [{ provider: "custom", endpoint: "https://e/v1", model: "m" }, { enhancement_custom_model: "m", enhancement_custom_base_url: "https://e/v1" }],
    [{ provider: "ollama", endpoint: "http://localhost:11434", model: "llama3.2" }, { enhancement_ollama_model: "llama3.2", enhancement_ollama_endpoint: "http://localhost:11434" }],
    [{ provider: "openai", endpoint: null, model: null }, {}],
  ])("a recorded consent for %j saves that connection with cleanup on", (record, keys) => {
    expect(consentProviderPatch(record)).toEqual({ enhancement_provider: record.provider, enhancement_enabled: true, ...keys });
  });

  it("checks a connection again only when what it depends on changes", () => {
    const base = { enhancement_enabled: true, enhancement_provider: "gemini", enhancement_gemini_api_key: "sha256:aa", enhancement_gemini_model: "x" };
    const fp = connectionFingerprint(base, "k");
    expect(connectionFingerprint({ ...base, theme: "dark", enhancement_timeout_seconds: 9 }, "k")).toBe(fp);
    for (const changed of [
      { enhancement_enabled: false },
      { enhancement_gemini_api_key: "sha256:bb" },
      { enhancement_gemini_model: "y" },
      { enhancement_provider: "openai" },
    ]) {
      expect(connectionFingerprint({ ...base, ...changed }, "k")).not.toBe(fp);
    }
    expect(connectionFingerprint(base, "k2")).not.toBe(fp);
  });
});

describe("turning cleanup on", () => {
  const ready = { installed: true, clearedSpeedCheck: true };
  it.each([
    ["local, ready", { effective: "local", local: ready, key: "", allowed: true }, "turn-on"],
    ["local, not downloaded", { effective: "local", local: { ...ready, installed: false }, key: "", allowed: true }, "speed-check"],
    ["local, not checked", { effective: "local", local: { ...ready, clearedSpeedCheck: false }, key: "", allowed: true }, "speed-check"],
    ["gemini without a key", { effective: "gemini", local: ready, key: "", allowed: true }, "open-card"],
    ["gemini with a key of blanks", { effective: "gemini", local: ready, key: "   ", allowed: true }, "open-card"],
    ["custom without a key", { effective: "custom", local: ready, key: "", allowed: false }, "open-card"],
    ["gemini with a key, no consent", { effective: "gemini", local: ready, key: "sha256:aa", allowed: false }, "consent"],
    ["ollama (no key needed), no consent", { effective: "ollama", local: ready, key: "", allowed: false }, "consent"],
    ["gemini with a key and consent", { effective: "gemini", local: ready, key: "sha256:aa", allowed: true }, "turn-on"],
  ] as const)("%s: %s", (_what, input, step) => {
    expect(switchOnStep(input)).toBe(step);
  });

  it("under Lockdown Mode goes by the on-device model whatever the settings name", () => {
    expect(effectiveProvider({ enhancement_provider: "gemini" }, true)).toBe("local");
    expect(effectiveProvider({ enhancement_provider: "" }, false)).toBe("local");
    expect(effectiveProvider({}, false)).toBe("local");
  });
});

describe("picking a provider", () => {
  const ready = { installed: true, clearedSpeedCheck: true };
  it.each([
    ["local", ready, [], "set-local"],
    ["local", { installed: false, clearedSpeedCheck: true }, [], "speed-check"],
    ["gemini", ready, [], "review"],
    ["custom", ready, [], "review"],
    ["gemini", ready, ["gemini"], "request-consent"],
    ["anthropic", ready, ["anthropic"], "request-consent"],
    ["ollama", ready, ["ollama"], "set-with-cleanup-off"],
    ["custom", ready, ["custom"], "set-with-cleanup-off"],
    ["openai", ready, ["gemini"], "review"],
  ] as const)("%s (local %j, reviewed %j): %s", (id, local, reviewed, step) => {
    expect(pickStep(id, local, new Set(reviewed))).toBe(step);
  });
});

describe("the on-device model's readiness", () => {
  const list = {
    bundled: [
      { id: "quirrel-1", label: "Quirrel-1" },
      { id: "cand-7", label: "Candidate", source: "candidate", artifact_available: true },
    ],
    installed_ids: ["quirrel-1"],
  };
  it.each([
    ["configured, downloaded, viable", { enhancement_local_model: "quirrel-1", enhancement_local_gpu_verdicts: { "quirrel-1": "viable" } }, list, true, true],
    ["marginal still counts", { enhancement_local_model: "quirrel-1", enhancement_local_gpu_verdicts: { "quirrel-1": "marginal" } }, list, true, true],
    ["unviable", { enhancement_local_model: "quirrel-1", enhancement_local_gpu_verdicts: { "quirrel-1": "unviable" } }, list, true, false],
    ["none configured: the first listed, never checked", {}, list, true, false],
    ["a candidate with its files", { enhancement_local_model: "cand-7" }, list, true, true],
    ["a model the engine no longer lists", { enhancement_local_model: "gone-1", enhancement_local_gpu_verdicts: { "gone-1": "viable" } }, list, false, true],
    ["before the list is read", { enhancement_local_model: "quirrel-1", enhancement_local_gpu_verdicts: { "quirrel-1": "viable" } }, null, false, true],
  ])("%s", (_what, config, models, installed, cleared) => {
    expect(localReadiness(config, models && localModelListFrom(models))).toEqual({ installed, clearedSpeedCheck: cleared });
  });
});

describe("the connection card", () => {
  it.each([
    ["local", "", "idle", "connected"],
    ["ollama", "", "error", "failed"],
    ["ollama", "", "idle", "connected"],
    ["gemini", "sha256:aa", "connected", "connected"],
    ["gemini", "sha256:aa", "error", "failed"],
    ["gemini", "  ", "idle", "connected"], // a key of blanks is still a key here
    ["gemini", "", "error", "unconfigured"],
    ["custom", "", "idle", "unconfigured"],
  ] as const)("%s with key %j and status %s is %s", (effective, key, kind, state) => {
    expect(cardState(effective, key, kind)).toBe(state);
  });

  const models = [
    { id: "gemini-2.5-flash", label: "Gemini 2.5 Flash (fast)" },
    { id: "gemini-2.5-pro", label: "Gemini 2.5 Pro" },
  ];
  const base = { lockdown: false, configured: "gemini", effective: "gemini", customModel: "c (x)", ollamaModel: "llama3.2", cloudModel: "", models };
  it.each([
    ["the listed model's label, cut before its first ' ('", { cloudModel: "gemini-2.5-flash" }, "Gemini 2.5 Flash"],
    ["an unlisted model by its id", { cloudModel: "gemini-3.5-flash" }, "gemini-3.5-flash"],
    ["no model: the first listed", {}, "Gemini 2.5 Flash"],
    ["no model, no list", { models: [] }, ""],
    ["Custom: its model field", { configured: "custom", effective: "custom" }, "c"],
    ["Ollama: its model field", { configured: "ollama", effective: "ollama" }, "llama3.2"],
    ["the on-device model: none", { configured: "local", effective: "local" }, ""],
    ["Lockdown Mode over a provider", { lockdown: true, effective: "local" }, "(Lockdown Mode)"],
    ["Lockdown Mode over the on-device model", { lockdown: true, configured: "local", effective: "local" }, ""],
  ])("summary: %s", (_what, change, summary) => {
    expect(cardSummary({ ...base, ...change })).toBe(summary);
  });
});

describe("the status pill", () => {
  it("names the provider connected to, and reads errors as they are", () => {
    expect(statusPill({ kind: "connected" }, "custom")?.tooltip).toBe("Connected to your custom endpoint.");
    expect(statusPill({ kind: "connected" }, "local")?.tooltip).toBe("Connected.");
    expect(statusPill({ kind: "error", message: "Connection failed" }, "gemini")).toMatchObject({
      text: "Connection failed",
      ariaLabel: "Error: Connection failed",
      tone: "rose",
    });
    expect(statusPill({ kind: "idle" }, "gemini")).toBeNull();
    expect(statusPill({ kind: "ollama-loading" }, "ollama")).toMatchObject({ text: "Loading model...", pulsing: true });
  });
});

describe("the provider list's side", () => {
  it.each([
    ["fits below", { top: 100, bottom: 136 }, 240, 700, "below"],
    ["too tall below, more room above", { top: 500, bottom: 536 }, 240, 700, "above"],
    ["too tall below, less room above", { top: 150, bottom: 186 }, 600, 700, "below"],
    ["exactly fits below (8 px gap and 8 px edge kept)", { top: 400, bottom: 436 }, 248, 700, "below"],
    ["one pixel too tall below", { top: 400, bottom: 436 }, 249, 700, "above"],
  ] as const)("%s", (_what, button, height, windowHeight, side) => {
    expect(pickerSide(button, height, windowHeight)).toBe(side);
  });
});
