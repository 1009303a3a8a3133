// The tab's answers from the engine that may come late or out of order (the
// consent lookup, the connection check) and the key field's saves, with
// fake timers and answers the test releases itself.
import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ConnectionCheck, ConsentContext, EngineConfig } from "../../../../foundation/api";
import { useApiKeyField } from "./connection/use-api-key-field";
import { useEndpointFields } from "./connection/use-endpoint-fields";
import { tupleKey, type ConsentTuple } from "./consent";
import type { EnhancementStatus } from "./status";
import { useConnectionCheck, type ConnectionCheckInput } from "./use-connection-check";
import { useConsentLookup, type ConsentLookupInput } from "./use-consent-lookup";
import { deferred } from "../../../../test/deferred";

const flush = () => act(async () => undefined);

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("the consent lookup", () => {
  const custom = (endpoint: string): ConsentTuple => ({ provider: "custom", endpoint, model: "m" });
  const input = (tuple: ConsentTuple, lookup: ConsentLookupInput["lookup"], extra: Partial<ConsentLookupInput> = {}): ConsentLookupInput => ({
    active: true,
    tuple,
    tupleKey: tupleKey(tuple),
    configuredProvider: "custom",
    lockdown: false,
    configSaveRevision: 0,
    acknowledgedKey: "",
    onLookupStart: vi.fn(),
    lookup,
    ...extra,
  });
  const answer = (allowed: boolean) => ({ has_consent: allowed, matches_config: allowed }) as ConsentContext;

  it("never lets an answer about an earlier connection allow the one typed since", async () => {
    const answers = new Map<string, ReturnType<typeof deferred<ConsentContext>>>();
    const lookup = vi.fn((t: ConsentTuple) => {
      const d = deferred<ConsentContext>();
      answers.set(t.endpoint!, d);
      return d.promise;
    });
    const { result, rerender } = renderHook((p: ConsentLookupInput) => useConsentLookup(p), {
      initialProps: input(custom("https://a.example"), lookup),
    });
    rerender(input(custom("https://ab.example"), lookup));
    expect(lookup).toHaveBeenCalledTimes(2);
    // the older connection was consented to, and its answer comes last
    await act(async () => answers.get("https://ab.example")!.resolve(answer(false)));
    await act(async () => answers.get("https://a.example")!.resolve(answer(true)));
    expect(result.current.state).toEqual({ key: tupleKey(custom("https://ab.example")), allowed: false });
  });

  it("asks again after a save or a change of the acknowledged providers, and says why a lookup failed", async () => {
    const lookup = vi
      .fn()
      .mockResolvedValueOnce(answer(true))
      .mockRejectedValueOnce(Object.assign(new Error("503: {}"), { errorCode: "consent_store_unavailable" }))
      .mockResolvedValueOnce(answer(true));
    const onLookupStart = vi.fn();
    const t = custom("https://a.example");
    const { result, rerender } = renderHook((p: ConsentLookupInput) => useConsentLookup(p), {
      initialProps: input(t, lookup, { onLookupStart }),
    });
    await flush();
    expect(result.current.state).toEqual({ key: tupleKey(t), allowed: true });
    rerender(input(t, lookup, { onLookupStart, configSaveRevision: 1 }));
    // the same connection keeps its answer while it is asked again
    expect(result.current.state).toEqual({ key: tupleKey(t), allowed: true });
    await flush();
    expect(result.current.state).toEqual({
      key: tupleKey(t),
      allowed: false,
      error: "Could not read or save permission. Try again. No request was sent.",
    });
    rerender(input(t, lookup, { onLookupStart, configSaveRevision: 1, acknowledgedKey: "custom" }));
    await flush();
    expect(result.current.state?.allowed).toBe(true);
    expect(onLookupStart).toHaveBeenCalledTimes(3);
    // nothing is asked under Lockdown Mode
    rerender(input(t, lookup, { onLookupStart, configSaveRevision: 1, acknowledgedKey: "custom", lockdown: true, active: false }));
    expect(lookup).toHaveBeenCalledTimes(3);
  });
});

describe("the consent lookup asked again about an allowed connection", () => {
  const t: ConsentTuple = { provider: "custom", endpoint: "https://a.example", model: "m" };
  // The acknowledged providers often come back from the engine after the
  // check has answered: the status it set ("Connected") must not drop to
  // "idle", since nothing would check again.
  it.each([
    ["still allowed: the status the check set stays", true, 0],
    ["refused now: the status goes back to idle", false, 1],
  ])("%s", async (_what, allowedNow, resets) => {
    const lookup = vi
      .fn()
      .mockResolvedValueOnce({ has_consent: true, matches_config: true } as ConsentContext)
      .mockResolvedValueOnce({ has_consent: allowedNow, matches_config: allowedNow } as ConsentContext);
    const onLookupStart = vi.fn();
    const props = (acknowledgedKey: string): ConsentLookupInput => ({
      active: true,
      tuple: t,
      tupleKey: tupleKey(t),
      configuredProvider: "custom",
      lockdown: false,
      configSaveRevision: 1,
      acknowledgedKey,
      onLookupStart,
      lookup,
    });
    const { result, rerender } = renderHook((p: ConsentLookupInput) => useConsentLookup(p), { initialProps: props("") });
    await flush();
    expect(onLookupStart).toHaveBeenCalledTimes(1);
    rerender(props("custom"));
    expect(result.current.state?.allowed).toBe(true);
    await flush();
    expect(lookup).toHaveBeenCalledTimes(2);
    expect(result.current.state?.allowed).toBe(allowedNow);
    expect(onLookupStart).toHaveBeenCalledTimes(1 + resets);
  });
});

describe("the connection check", () => {
  const gemini: EngineConfig = {
    enhancement_enabled: true,
    enhancement_provider: "gemini",
    enhancement_gemini_api_key: "sha256:aaaaaaaaaaaa",
    enhancement_gemini_model: "gemini-2.5-flash",
  };
  const key = tupleKey({ provider: "gemini", model: "gemini-2.5-flash" });

  function setup(check: ConnectionCheckInput["check"], config = gemini) {
    const statuses: EnhancementStatus[] = [];
    const onConsentRequired = vi.fn();
    const props = (over: Partial<ConnectionCheckInput> = {}): ConnectionCheckInput => ({
      config,
      tupleKey: key,
      allowed: true,
      lockdown: false,
      configSaveRevision: 0,
      setStatus: (s) => statuses.push(s),
      onConsentRequired,
      check,
      ...over,
    });
    const hook = renderHook((p: ConnectionCheckInput) => useConnectionCheck(p), { initialProps: props() });
    return { ...hook, props, statuses, onConsentRequired };
  }

  it("runs once for two saves of the same settings, and again when they change", async () => {
    const check = vi.fn(async (): Promise<ConnectionCheck> => ({ connected: true }));
    const { rerender, props, statuses } = setup(check);
    await flush();
    rerender(props({ configSaveRevision: 1 }));
    rerender(props({ configSaveRevision: 2 }));
    await flush();
    expect(check).toHaveBeenCalledTimes(1);
    expect(statuses).toEqual([{ kind: "connected" }]);
    rerender(props({ configSaveRevision: 3, config: { ...gemini, enhancement_gemini_api_key: "sha256:bbbbbbbbbbbb" } }));
    await flush();
    expect(check).toHaveBeenCalledTimes(2);
  });

  it("drops an answer that arrives after the settings moved on", async () => {
    const first = deferred<ConnectionCheck>();
    const check = vi.fn().mockReturnValueOnce(first.promise).mockResolvedValueOnce({ connected: false, error_code: "rate_limited", message: "Slow down." });
    const { rerender, props, statuses } = setup(check);
    rerender(props({ configSaveRevision: 1, config: { ...gemini, enhancement_gemini_model: "gemini-2.5-pro" }, tupleKey: "other" }));
    await flush();
    await act(async () => first.resolve({ connected: true }));
    expect(statuses).toEqual([{ kind: "error", message: "Slow down." }]);
  });

  it.each([
    ["consent_required", { connected: false, error_code: "consent_required", message: "x" }, { kind: "idle" }, true],
    ["a catalogued code", { connected: false, error_code: "endpoint_https_required", message: "x" }, { kind: "error", message: "Remote endpoints require HTTPS. Update the endpoint to continue." }, false],
    ["another code with a message", { connected: false, error_code: "quota", message: "Quota used up." }, { kind: "error", message: "Quota used up." }, false],
    ["nothing to go by", { connected: false }, { kind: "error", message: "Connection failed" }, false],
  ])("reads a reply with %s", async (_what, reply, status, consentRequired) => {
    const { statuses, onConsentRequired } = setup(vi.fn(async () => reply as ConnectionCheck));
    await flush();
    expect(statuses).toEqual([status]);
    expect(onConsentRequired).toHaveBeenCalledTimes(consentRequired ? 1 : 0);
  });

  it("says 'Connection failed' when the request fails, shows Ollama loading meanwhile, and checks nothing without a key or consent", async () => {
    const failing = vi.fn(async () => {
      throw new Error("500: boom");
    });
    const ollama = setup(failing, { enhancement_enabled: true, enhancement_provider: "ollama", enhancement_ollama_endpoint: "" });
    await flush();
    expect(ollama.statuses).toEqual([{ kind: "ollama-loading" }, { kind: "error", message: "Connection failed" }]);

    const check = vi.fn(async () => ({ connected: true }));
    const noKey = setup(check, { ...gemini, enhancement_gemini_api_key: "" });
    await flush();
    expect(noKey.statuses).toEqual([{ kind: "idle" }]);
    noKey.rerender(noKey.props({ allowed: false, config: gemini, configSaveRevision: 1 }));
    noKey.rerender(noKey.props({ lockdown: true, config: gemini, configSaveRevision: 2 }));
    await flush();
    expect(check).not.toHaveBeenCalled();
  });
});

describe("the API key field", () => {
  const config = (over: EngineConfig = {}): EngineConfig => ({
    enhancement_provider: "gemini",
    enhancement_gemini_api_key: "",
    enhancement_gemini_api_key_fingerprint: "",
    ...over,
  });

  function setup(initial: EngineConfig) {
    const onConfigChange = vi.fn();
    const removeKey = vi.fn(async () => ({}));
    const setStatus = vi.fn();
    const onConsentChanged = vi.fn();
    const hook = renderHook((c: EngineConfig) =>
      useApiKeyField({ config: c, provider: String(c.enhancement_provider), onConfigChange, setStatus, onConsentChanged, removeKey }),
    { initialProps: initial });
    return { ...hook, onConfigChange, removeKey, setStatus, onConsentChanged };
  }

  it("saves once, 1,000 ms after the last keystroke", () => {
    const { result, onConfigChange } = setup(config());
    for (const text of ["s", "sk", "sk-1"]) {
      act(() => result.current.change(text));
      act(() => vi.advanceTimersByTime(999));
    }
    expect(onConfigChange).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(onConfigChange.mock.calls).toEqual([[{ enhancement_gemini_api_key: "sk-1" }]]);
    act(() => vi.advanceTimersByTime(5000));
    expect(onConfigChange).toHaveBeenCalledTimes(1);
  });

  it("saves at once when the field is left, and not again when the timer would have run", () => {
    const { result, onConfigChange } = setup(config());
    act(() => result.current.change("sk-2"));
    act(() => vi.advanceTimersByTime(400));
    act(() => result.current.leave());
    expect(onConfigChange.mock.calls).toEqual([[{ enhancement_gemini_api_key: "sk-2" }]]);
    act(() => vi.advanceTimersByTime(5000));
    expect(onConfigChange).toHaveBeenCalledTimes(1);
    expect(result.current.text).toBe("");
  });

  it("sends a key typed before the provider changed to the provider it was typed for", () => {
    const { result, rerender, onConfigChange } = setup(config());
    act(() => result.current.change("sk-gemini"));
    rerender(config({ enhancement_provider: "openai" }));
    act(() => vi.advanceTimersByTime(5000));
    expect(onConfigChange.mock.calls).toEqual([[{ enhancement_gemini_api_key: "sk-gemini" }]]);
    expect(result.current.text).toBe("");
    expect(result.current.editing).toBe(false);
  });

  it("never puts a stored key into the field; shows the engine's fingerprint only when it is the key's", () => {
    const { result, rerender } = setup(config({ enhancement_gemini_api_key: "sha256:0123456789ab", enhancement_gemini_api_key_fingerprint: "sha256:0123456789ab" }));
    expect(result.current).toMatchObject({ text: "", hasStoredKey: true, fingerprint: "sha256:0123456789ab", removable: true });
    act(() => result.current.beginReplace());
    expect(result.current).toMatchObject({ text: "", editing: true });
    // a key typed here and not yet answered by the engine: no fingerprint shown for it
    rerender(config({ enhancement_gemini_api_key: "sk-new", enhancement_gemini_api_key_fingerprint: "sha256:0123456789ab" }));
    expect(result.current.fingerprint).toBe("");
  });

  it("removes a key: emptied, cleanup off, consent read again; a refusal says so and changes nothing", async () => {
    const { result, onConfigChange, removeKey, setStatus, onConsentChanged } = setup(
      config({ enhancement_gemini_api_key: "sha256:0123456789ab", enhancement_gemini_api_key_fingerprint: "sha256:0123456789ab" }),
    );
    removeKey.mockRejectedValueOnce(new Error("500: disk on fire"));
    await act(() => result.current.remove());
    expect(setStatus).toHaveBeenLastCalledWith({ kind: "error", message: "Remove failed: 500: disk on fire" });
    expect(onConfigChange).not.toHaveBeenCalled();
    await act(() => result.current.remove());
    expect(onConfigChange.mock.calls).toEqual([[{ enhancement_api_key: "", enhancement_gemini_api_key: "", enhancement_enabled: false }]]);
    expect(setStatus).toHaveBeenLastCalledWith({ kind: "idle" });
    expect(onConsentChanged).toHaveBeenCalledTimes(1);
  });
});

describe("the endpoint fields", () => {
  it("save 1,000 ms after the last keystroke or at once when left, and follow a setting changed elsewhere", () => {
    const onConfigChange = vi.fn();
    const base: EngineConfig = { enhancement_custom_base_url: "", enhancement_custom_model: "m", enhancement_ollama_endpoint: "" };
    const { result, rerender } = renderHook((c: EngineConfig) => useEndpointFields(c, onConfigChange), { initialProps: base });
    expect(result.current.texts).toMatchObject({ customBaseUrl: "", customModel: "m", ollamaEndpoint: "http://localhost:11434", ollamaModel: "llama3.2" });
    act(() => result.current.change("customBaseUrl", "https://a"));
    act(() => vi.advanceTimersByTime(600));
    act(() => result.current.change("customBaseUrl", "https://ab"));
    act(() => vi.advanceTimersByTime(999));
    expect(onConfigChange).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(onConfigChange.mock.calls).toEqual([[{ enhancement_custom_base_url: "https://ab" }]]);

    act(() => result.current.change("customModel", "m2"));
    act(() => result.current.leave("customModel"));
    act(() => vi.advanceTimersByTime(5000));
    expect(onConfigChange.mock.calls.slice(1)).toEqual([[{ enhancement_custom_model: "m2" }]]);

    // its own save does not reset the field; a change from elsewhere does
    rerender({ ...base, enhancement_custom_base_url: "https://ab", enhancement_custom_model: "m2" });
    expect(result.current.texts.customBaseUrl).toBe("https://ab");
    rerender({ ...base, enhancement_custom_base_url: "https://elsewhere", enhancement_custom_model: "m2" });
    expect(result.current.texts.customBaseUrl).toBe("https://elsewhere");
  });
});
