// Whether the engine holds a consent for the connection as it stands in the
// tab. Asked again whenever the connection, Lockdown Mode, a save or the
// acknowledged providers change; an answer for an earlier question never
// counts, so a connection is allowed only by an answer about itself.
import { useCallback, useEffect, useRef, useState } from "react";
import { getByokConsentContext } from "../../../../foundation/api";
import { consentErrorMessage } from "../../consent-errors";
import type { ConsentTuple } from "./consent";

export interface ConsentState {
  /** The connection key the answer is about. */
  key: string;
  allowed: boolean;
  error?: string;
}

export interface ConsentLookupInput {
  /** False under Lockdown Mode and for the on-device model: nothing is asked. */
  active: boolean;
  tuple: ConsentTuple;
  tupleKey: string;
  configuredProvider: string;
  lockdown: boolean;
  configSaveRevision: number;
  /** The root's acknowledged providers, as one text (a change asks again). */
  acknowledgedKey: string;
  /**
   * Sets the status back to "idle": at the start of a lookup about another
   * connection, and when an answer that stood is replaced by one that does
   * not allow the connection.
   */
  onLookupStart: () => void;
  lookup?: typeof getByokConsentContext;
}

export interface ConsentLookup {
  state: ConsentState | null;
  /** The engine refused the connection after all (the check said consent is required). */
  markNotAllowed: (key: string) => void;
}

export function useConsentLookup(input: ConsentLookupInput): ConsentLookup {
  const { active, tupleKey, configuredProvider, lockdown, configSaveRevision, acknowledgedKey } = input;
  const [state, setState] = useState<ConsentState | null>(null);
  const stateRef = useRef(state);
  stateRef.current = state;
  const run = useRef(0);
  const latest = useRef(input);
  latest.current = input;

  // The question last asked: an effect run again for the same one (a
  // development check of the page does that) asks nothing more.
  const asked = useRef<string | null>(null);

  useEffect(() => {
    const question = JSON.stringify([active, tupleKey, configuredProvider, lockdown, configSaveRevision, acknowledgedKey]);
    if (question === asked.current) return;
    asked.current = question;
    const seq = ++run.current;
    if (!active) return;
    const { tuple, onLookupStart, lookup = getByokConsentContext } = latest.current;
    // Asked again about the same connection (after a save, or when the
    // acknowledged providers change), the last answer stands until the new
    // one comes: the connection does not flap to "not allowed" and back,
    // which would start its check over after every save, and the status the
    // check set stays (it would not be set again: nothing the check depends
    // on changes). Only an answer that no longer allows it sets it back.
    const standing = stateRef.current !== null && stateRef.current.key === tupleKey && stateRef.current.allowed;
    setState((previous) => (previous !== null && previous.key === tupleKey ? previous : null));
    if (!standing) onLookupStart();
    const settle = (next: ConsentState) => {
      if (seq !== run.current) return;
      setState(next);
      if (standing && !next.allowed) latest.current.onLookupStart();
    };
    lookup(tuple).then(
      (reply) => settle({ key: tupleKey, allowed: reply?.has_consent === true && reply?.matches_config === true }),
      (error: unknown) => settle({ key: tupleKey, allowed: false, error: consentErrorMessage(error) }),
    );
  }, [active, tupleKey, configuredProvider, lockdown, configSaveRevision, acknowledgedKey]);

  const markNotAllowed = useCallback((key: string) => setState({ key, allowed: false }), []);
  return { state, markNotAllowed };
}
