// The window root's side of a provider consent: which provider's notice is
// open, and confirming it. A confirmation records the consent with exactly
// the notice shown, then (once earlier saves are done) saves the pending
// changes together with that connection, cleanup on, in one write; then the
// Enhancement tab hears of it through the save revision and the
// acknowledged providers, and the notice closes. A failure of either step
// reaches the notice, and nothing pending is lost.
import { useCallback, useState } from "react";
import { recordByokConsent, type ConsentContext, type EngineConfig } from "../../../foundation/api";
import { consentProviderPatch } from "../tabs/enhancement/consent";

export interface ProviderConsent {
  /** The provider whose notice is open, or null. */
  provider: string | null;
  open: (provider: string) => void;
  cancel: () => void;
  confirm: (context: ConsentContext) => Promise<void>;
}

export function useProviderConsent(options: {
  saveConsent: (patch: EngineConfig) => Promise<EngineConfig>;
  reloadAcknowledged: () => Promise<void>;
  record?: typeof recordByokConsent;
}): ProviderConsent {
  const { saveConsent, reloadAcknowledged, record = recordByokConsent } = options;
  const [provider, setProvider] = useState<string | null>(null);

  const confirm = useCallback(
    async (context: ConsentContext) => {
      const { provider: p, endpoint, model, context_token, dialog_body_text } = context;
      await record({ provider: p, endpoint, model, context_token, dialog_body_text });
      await saveConsent(consentProviderPatch({ provider: p, endpoint, model }));
      await reloadAcknowledged();
      setProvider(null);
    },
    [record, saveConsent, reloadAcknowledged],
  );

  return {
    provider,
    open: setProvider,
    cancel: useCallback(() => setProvider(null), []),
    confirm,
  };
}
