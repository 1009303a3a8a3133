// The privacy notice the engine composes for a provider connection, and the
// consent to it. A notice is shown only for the connection asked about and
// only when it is whole (its lines are its text, it carries a token); an
// answer to an earlier request is dropped. "Allow connection" hands the
// shown notice to the window root, which records the consent and saves the
// connection.
import { useCallback, useEffect, useId, useMemo, useRef, useState } from "react";
import { getByokConsentContext, type ConsentContext } from "../../../foundation/api";
import { ModalDialog, PrimaryButton, QuietButton, ShieldCheckIcon, VISIBLE_EDGE } from "../../../ui";
import { consentErrorMessage } from "../consent-errors";
import { ExternalLink } from "../tabs/enhancement/connection/ConnectionControls";
import { acceptedContext, consentRequest, isWebUrl, noticeLayout, requestKey } from "./consent-notice";

export const SAVE_PERMISSION_FAILED = "Could not save permission. Try again. No request was sent.";

export interface ByokConsentDialogProps {
  provider: string;
  ollamaEndpoint?: string | null;
  customBaseUrl?: string | null;
  model?: string | null;
  /** Records the consent; may fail with an error carrying `errorCode`. The root closes the dialog on success. */
  onConfirm: (context: ConsentContext) => Promise<void>;
  onCancel: () => void;
  loadContext?: typeof getByokConsentContext;
}

const LINK_CLASSES = "text-[12.5px] font-medium break-all text-frost-deep underline-offset-2 hover:underline";

export function ByokConsentDialog({
  provider,
  ollamaEndpoint,
  customBaseUrl,
  model,
  onConfirm,
  onCancel,
  loadContext = getByokConsentContext,
}: ByokConsentDialogProps) {
  const ids = { title: useId(), cancel: useId() };
  const request = useMemo(
    () => consentRequest({ provider, model, ollamaEndpoint, customBaseUrl }),
    [provider, model, ollamaEndpoint, customBaseUrl],
  );
  const key = requestKey(request);
  const [shown, setShown] = useState<{ key: string; context: ConsentContext } | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [saveError, setSaveError] = useState<string | null>(null);
  const loads = useRef(0);
  const latest = useRef({ request, key, loadContext });
  latest.current = { request, key, loadContext };
  const bodyRef = useRef<HTMLDivElement | null>(null);

  const load = useCallback(() => {
    const seq = ++loads.current;
    const { request: asked, key: askedKey, loadContext: fetchContext } = latest.current;
    setShown(null);
    setLoadError(null);
    fetchContext(asked).then(
      (reply) => {
        if (seq !== loads.current) return;
        const context = acceptedContext(reply);
        if (context) setShown({ key: askedKey, context });
        else setLoadError(consentErrorMessage(null));
      },
      (error: unknown) => {
        if (seq === loads.current) setLoadError(consentErrorMessage(error));
      },
    );
  }, []);

  // Once per request: an effect run again for the same request (the page's
  // framework may do that) asks nothing more.
  const requested = useRef<string | null>(null);
  useEffect(() => {
    if (requested.current === key) return;
    requested.current = key;
    load();
  }, [key, load]);

  // The notice opens at its top.
  useEffect(() => {
    if (bodyRef.current) bodyRef.current.scrollTop = 0;
  }, []);

  const context = shown !== null && shown.key === key ? shown.context : null;
  const layout = context ? noticeLayout(context) : null;

  const allow = async () => {
    if (context === null || saving) return;
    setSaving(true);
    setSaveError(null);
    try {
      await onConfirm(context);
    } catch (error) {
      if ((error as { errorCode?: unknown } | null)?.errorCode === "consent_changed") load();
      setSaveError(consentErrorMessage(error, SAVE_PERMISSION_FAILED));
    } finally {
      setSaving(false);
    }
  };

  return (
    <ModalDialog
      open
      onDismiss={onCancel}
      dismissible={!saving}
      labelledBy={ids.title}
      width={460}
      initialFocus={() => document.getElementById(ids.cancel)}
      padded={false}
      className="flex max-h-[92%] flex-col"
      testId="byok-consent-dialog"
    >
      <div ref={bodyRef} data-slot="consent-body" aria-busy={saving || undefined} className="min-h-0 flex-1 overflow-y-auto px-7 pt-7 pb-1">
        <div className="flex flex-col items-center text-center">
          <span className="inline-flex size-12 items-center justify-center rounded-full bg-(--halo-frost) text-frost-deep">
            <ShieldCheckIcon size={24} />
          </span>
          <h2 id={ids.title} className="mt-3 font-display text-[19px] font-medium text-slate">
            {layout?.heading ?? "Privacy notice"}
          </h2>
        </div>

        {layout ? (
          <div data-testid="consent-notice" className="mt-3 text-[12.5px] leading-relaxed text-steel">
            {layout.intro !== null && <p className="text-center text-slate">{layout.intro}</p>}
            {layout.boxed.length > 0 && (
              <div
                className="mt-3 space-y-1 rounded-(--radius-input) border bg-(--surface-control) px-3.5 py-2.5 font-medium break-all text-slate"
                style={{ borderColor: VISIBLE_EDGE }}
              >
                {layout.boxed.map((line, i) => (
                  <p key={i}>{line}</p>
                ))}
              </div>
            )}
            {layout.blocks.map((block, i) =>
              block.kind === "heading" ? (
                <h3 key={i} className="mt-4 text-[12px] font-semibold tracking-[0.06em] text-slate uppercase">
                  {block.text}
                </h3>
              ) : block.kind === "policy" ? (
                <p key={i} className="mt-2">
                  <ExternalLink url={block.url} className={LINK_CLASSES}>{`${block.label}: ${block.url}`}</ExternalLink>
                </p>
              ) : (
                <p key={i} className={block.lead ? "mt-2 text-[13px] text-slate" : "mt-2"}>
                  {block.text}
                </p>
              ),
            )}
            {layout.links.length > 0 && (
              <ul className="mt-3 space-y-1">
                {layout.links.map((link, i) => (
                  <li key={i}>
                    {isWebUrl(link.url) ? (
                      <ExternalLink url={link.url} className={LINK_CLASSES}>{`${link.label}: ${link.url}`}</ExternalLink>
                    ) : (
                      <span className="break-all">{`${link.label}: ${link.url}`}</span>
                    )}
                  </li>
                ))}
              </ul>
            )}
          </div>
        ) : loadError !== null ? (
          <div className="mt-4 flex flex-col items-center gap-3 text-center">
            <p role="alert" className="text-[12.5px] font-medium text-rose">
              {loadError}
            </p>
            <QuietButton onClick={load}>Try again</QuietButton>
          </div>
        ) : (
          <p role="status" className="mt-4 text-center text-[12.5px] text-steel">
            Loading privacy notice…
          </p>
        )}

        {saveError !== null && (
          <p role="alert" className="mt-3 text-[12.5px] font-medium text-rose">
            {saveError}
          </p>
        )}
      </div>
      <div className="flex shrink-0 justify-end gap-2.5 border-t border-(--divider) px-7 pt-4 pb-6">
        <QuietButton id={ids.cancel} disabled={saving} onClick={onCancel}>
          Cancel
        </QuietButton>
        <PrimaryButton disabled={context === null || saving} onClick={() => void allow()}>
          {saving ? "Saving permission…" : "Allow connection"}
        </PrimaryButton>
      </div>
      <span role="status" className="sr-only">
        {saving ? "Saving permission…" : ""}
      </span>
    </ModalDialog>
  );
}
