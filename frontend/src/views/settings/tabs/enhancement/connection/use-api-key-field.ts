// The API key field's state. A stored key is never put back into the field
// (the engine answers with its fingerprint); what is typed is saved 1,000 ms
// after the last keystroke, or at once when the field is left, always to the
// provider that was selected when the typing began. The typed text is
// dropped once it is saved, when the provider changes and when the tab goes.
import { useCallback, useEffect, useRef, useState } from "react";
import { removeEnhancementKey, type EngineConfig } from "../../../../../foundation/api";
import { PROVIDER_KEY_FIELDS, storedKey } from "../providers";
import type { EnhancementStatus } from "../status";
import { FIELD_SAVE_DELAY_MS } from "./use-endpoint-fields";

export interface ApiKeyFieldState {
  /** What is typed (never a stored key). */
  text: string;
  /** The password input is in use (typing, or "Replace API key" pressed). */
  editing: boolean;
  /** The configured provider holds a key that is not blank. */
  hasStoredKey: boolean;
  /** The engine's fingerprint of the stored key, or "" when it has not answered one for it. */
  fingerprint: string;
  /** "Remove key" is offered. */
  removable: boolean;
  change(text: string): void;
  leave(): void;
  beginReplace(): void;
  remove(): Promise<void>;
}

interface Typing {
  /** The setting the typed key goes to: the provider's when the typing began. */
  field: string;
  timer: ReturnType<typeof setTimeout> | null;
  unsaved: boolean;
}

export interface ApiKeyFieldOptions {
  config: EngineConfig;
  /** The configured provider. */
  provider: string;
  onConfigChange: (patch: EngineConfig) => void;
  setStatus: (status: EnhancementStatus) => void;
  onConsentChanged: () => void;
  removeKey?: () => Promise<unknown>;
}

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function useApiKeyField(options: ApiKeyFieldOptions): ApiKeyFieldState {
  const { config, provider } = options;
  const field = PROVIDER_KEY_FIELDS[provider];
  const stored = storedKey(config, provider);
  const fingerprintValue = field ? config[`${field}_fingerprint`] : undefined;
  // The fingerprint belongs to the key when the settings hold the engine's answer, not a key typed here.
  const fingerprint = typeof fingerprintValue === "string" && fingerprintValue !== "" && fingerprintValue === stored ? fingerprintValue : "";

  const [text, setTextState] = useState("");
  const [editing, setEditing] = useState(false);
  const textRef = useRef("");
  const typing = useRef<Typing | null>(null);
  const latest = useRef(options);
  latest.current = options;

  const setText = (value: string) => {
    textRef.current = value;
    setTextState(value);
  };

  /** Saves what is typed to the setting noted when the typing began. */
  const save = useCallback(() => {
    const t = typing.current;
    if (!t) return;
    if (t.timer !== null) clearTimeout(t.timer);
    t.timer = null;
    if (!t.unsaved) return;
    t.unsaved = false;
    latest.current.onConfigChange({ [t.field]: textRef.current });
  }, []);

  const end = useCallback(() => {
    save();
    typing.current = null;
    setText("");
    setEditing(false);
  }, [save]);

  // Another provider: what was typed goes to the one it was typed for, and editing ends.
  const providerSeen = useRef(provider);
  useEffect(() => {
    if (providerSeen.current === provider) return;
    providerSeen.current = provider;
    end();
  }, [provider, end]);

  // The stored key changed (saved, removed, or from elsewhere): nothing typed is left in the field.
  const storedSeen = useRef(stored);
  useEffect(() => {
    if (storedSeen.current === stored) return;
    storedSeen.current = stored;
    if (typing.current === null) setText("");
  }, [stored]);

  // Leaving the tab saves what waits for its timer.
  useEffect(() => () => save(), [save]);

  const change = useCallback(
    (value: string) => {
      const target = PROVIDER_KEY_FIELDS[latest.current.provider];
      if (!target) return;
      if (typing.current === null) typing.current = { field: target, timer: null, unsaved: false };
      const t = typing.current;
      setText(value);
      setEditing(true);
      t.unsaved = true;
      if (t.timer !== null) clearTimeout(t.timer);
      t.timer = setTimeout(save, FIELD_SAVE_DELAY_MS);
    },
    [save],
  );

  const leave = useCallback(() => end(), [end]);

  const beginReplace = useCallback(() => {
    setText("");
    setEditing(true);
  }, []);

  const remove = useCallback(async () => {
    const { provider: p, setStatus, onConsentChanged, removeKey = removeEnhancementKey } = latest.current;
    const target = PROVIDER_KEY_FIELDS[p];
    if (!target) return;
    // a key still waiting for its timer is not written after the removal
    if (typing.current?.timer) clearTimeout(typing.current.timer);
    typing.current = null;
    try {
      await removeKey();
    } catch (error) {
      setStatus({ kind: "error", message: `Remove failed: ${errorText(error)}` });
      return;
    }
    setText("");
    setEditing(false);
    setStatus({ kind: "idle" });
    latest.current.onConfigChange({ enhancement_api_key: "", [target]: "", enhancement_enabled: false });
    onConsentChanged();
  }, []);

  const hasStoredKey = stored.trim() !== "";
  return {
    text,
    editing,
    hasStoredKey,
    fingerprint,
    removable: text !== "" || stored !== "",
    change,
    leave,
    beginReplace,
    remove,
  };
}
