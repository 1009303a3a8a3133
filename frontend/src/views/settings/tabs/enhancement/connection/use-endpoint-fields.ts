// The endpoint and model fields of Custom and Ollama: each holds its own
// text, saved 1,000 ms after the last keystroke (one timer per provider's
// pair of fields) and at once when the field is left. A change of the
// setting from elsewhere puts the field back to it.
import { useCallback, useEffect, useRef, useState } from "react";
import type { EngineConfig } from "../../../../../foundation/api";
import { DEFAULT_OLLAMA_ENDPOINT, DEFAULT_OLLAMA_MODEL } from "../providers";

export const FIELD_SAVE_DELAY_MS = 1000;

export type EndpointFieldName = "customBaseUrl" | "customModel" | "ollamaEndpoint" | "ollamaModel";
type Pair = "custom" | "ollama";

const FIELDS: Readonly<Record<EndpointFieldName, { key: string; fallback: string; pair: Pair }>> = Object.freeze({
  customBaseUrl: { key: "enhancement_custom_base_url", fallback: "", pair: "custom" },
  customModel: { key: "enhancement_custom_model", fallback: "", pair: "custom" },
  ollamaEndpoint: { key: "enhancement_ollama_endpoint", fallback: DEFAULT_OLLAMA_ENDPOINT, pair: "ollama" },
  ollamaModel: { key: "enhancement_ollama_model", fallback: DEFAULT_OLLAMA_MODEL, pair: "ollama" },
});

const NAMES = Object.keys(FIELDS) as EndpointFieldName[];

export type EndpointFieldTexts = Record<EndpointFieldName, string>;

/** The text a field starts from: the setting, or the shown default when it is empty. */
function shown(config: EngineConfig, name: EndpointFieldName): string {
  const value = config[FIELDS[name].key];
  return typeof value === "string" && value !== "" ? value : FIELDS[name].fallback;
}

export interface EndpointFields {
  texts: EndpointFieldTexts;
  change(name: EndpointFieldName, text: string): void;
  leave(name: EndpointFieldName): void;
  /** Cancels both timers and saves the texts of a provider's fields now (the consent flow); nothing typed is dropped. */
  commit(provider: string): void;
}

export function useEndpointFields(config: EngineConfig, onConfigChange: (patch: EngineConfig) => void): EndpointFields {
  const [texts, setTexts] = useState<EndpointFieldTexts>(() =>
    Object.fromEntries(NAMES.map((n) => [n, shown(config, n)])) as EndpointFieldTexts,
  );
  const textsRef = useRef(texts);
  const pending = useRef<Record<Pair, EngineConfig>>({ custom: {}, ollama: {} });
  const timers = useRef<Record<Pair, ReturnType<typeof setTimeout> | null>>({ custom: null, ollama: null });
  // The value each setting had when last seen, or was last given by a field.
  const seen = useRef<Record<string, unknown>>(Object.fromEntries(NAMES.map((n) => [FIELDS[n].key, config[FIELDS[n].key]])));
  const changeRef = useRef(onConfigChange);
  changeRef.current = onConfigChange;

  const setText = (name: EndpointFieldName, text: string) => {
    textsRef.current = { ...textsRef.current, [name]: text };
    setTexts(textsRef.current);
  };

  const save = useCallback((pair: Pair, extra: EngineConfig = {}) => {
    const t = timers.current[pair];
    if (t !== null) clearTimeout(t);
    timers.current[pair] = null;
    const patch = { ...pending.current[pair], ...extra };
    pending.current[pair] = {};
    if (Object.keys(patch).length === 0) return;
    for (const [key, value] of Object.entries(patch)) seen.current[key] = value;
    changeRef.current(patch);
  }, []);

  // A setting changed from elsewhere puts its field back; the field's own saves do not.
  useEffect(() => {
    for (const name of NAMES) {
      const key = FIELDS[name].key;
      if (config[key] === seen.current[key]) continue;
      seen.current[key] = config[key];
      if (!(key in pending.current[FIELDS[name].pair])) setText(name, shown(config, name));
    }
  });

  // What waits for its timer is saved when the tab goes.
  useEffect(
    () => () => {
      save("custom");
      save("ollama");
    },
    [save],
  );

  const change = useCallback(
    (name: EndpointFieldName, text: string) => {
      const { key, pair } = FIELDS[name];
      setText(name, text);
      pending.current[pair] = { ...pending.current[pair], [key]: text };
      const t = timers.current[pair];
      if (t !== null) clearTimeout(t);
      timers.current[pair] = setTimeout(() => save(pair), FIELD_SAVE_DELAY_MS);
    },
    [save],
  );

  const leave = useCallback(
    (name: EndpointFieldName) => {
      const { key, pair } = FIELDS[name];
      if (!(key in pending.current[pair])) return;
      save(pair, { [key]: textsRef.current[name] });
    },
    [save],
  );

  const commit = useCallback(
    (provider: string) => {
      if (provider === "custom" || provider === "ollama") {
        const names = NAMES.filter((n) => FIELDS[n].pair === provider);
        pending.current[provider] = Object.fromEntries(names.map((n) => [FIELDS[n].key, textsRef.current[n]]));
      }
      save("custom");
      save("ollama");
    },
    [save],
  );

  return { texts, change, leave, commit };
}
