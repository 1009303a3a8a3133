// The connection check after saves: asks the engine to try the saved
// connection once per distinct set of connection settings, and drops an
// answer that arrives after the settings or the connection moved on.
import { useEffect, useRef } from "react";
import { checkEnhancementConnection, type EngineConfig } from "../../../../foundation/api";
import { consentErrorMessage } from "../../consent-errors";
import { connectionFingerprint } from "./consent";
import { PROVIDER_KEY_FIELDS, configuredProvider, storedKey } from "./providers";
import type { EnhancementStatus } from "./status";

export const CONNECTION_FAILED = "Connection failed";

export interface ConnectionCheckInput {
  config: EngineConfig;
  tupleKey: string;
  allowed: boolean;
  lockdown: boolean;
  configSaveRevision: number;
  setStatus: (status: EnhancementStatus) => void;
  /** The engine says the connection has no consent after all. */
  onConsentRequired: (tupleKey: string) => void;
  check?: typeof checkEnhancementConnection;
}

export function useConnectionCheck(input: ConnectionCheckInput): void {
  const { allowed, tupleKey, configSaveRevision } = input;
  const generation = useRef(0);
  const remembered = useRef<string | null>(null);
  const latest = useRef(input);
  latest.current = input;
  // What the settings stand for now, for answers that arrive later.
  const currentFingerprint = useRef("");
  currentFingerprint.current = connectionFingerprint(input.config, input.tupleKey);

  useEffect(() => {
    const { config, lockdown, setStatus, onConsentRequired, check = checkEnhancementConnection } = latest.current;
    const provider = configuredProvider(config);
    // Under Lockdown Mode nothing but the on-device model is tried: checking
    // a provider would send text off the device.
    if (!allowed || (lockdown && provider !== "local")) {
      generation.current += 1;
      remembered.current = null;
      if (allowed) setStatus({ kind: "idle" });
      return;
    }
    const fingerprint = connectionFingerprint(config, tupleKey);
    if (fingerprint === remembered.current) return;
    remembered.current = fingerprint;
    const mine = ++generation.current;
    if (provider === "local") return; // the local model server sets the status
    if (config.enhancement_enabled !== true || (provider !== "ollama" && PROVIDER_KEY_FIELDS[provider] && storedKey(config, provider) === "")) {
      setStatus({ kind: "idle" });
      return;
    }
    if (provider === "ollama") setStatus({ kind: "ollama-loading" });
    const current = () => mine === generation.current && fingerprint === currentFingerprint.current;
    check().then(
      (reply) => {
        if (!current()) return;
        if (reply?.connected === true) {
          setStatus({ kind: "connected" });
        } else if (reply?.error_code === "consent_required" || reply?.error_code === "consent_changed") {
          // (a changed consent is a missing one: the banner offers the review again)
          onConsentRequired(tupleKey);
          setStatus({ kind: "idle" });
        } else {
          const fallback = typeof reply?.message === "string" && reply.message !== "" ? reply.message : CONNECTION_FAILED;
          setStatus({ kind: "error", message: consentErrorMessage({ errorCode: reply?.error_code ?? undefined }, fallback) });
        }
      },
      () => {
        if (current()) setStatus({ kind: "error", message: CONNECTION_FAILED });
      },
    );
  }, [allowed, tupleKey, configSaveRevision]);
}
