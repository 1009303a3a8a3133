// The licence agreement: the first acceptance, updated terms that must be
// accepted before the engine processes anything, and a re-acknowledgement of
// terms already accepted. Declining ends the application. Shown inline by the
// settings window (its consent gate and overlays) and in the window
// "popup-eula".

import { useCallback, useEffect, useRef, useState, type CSSProperties, type KeyboardEvent, type ReactNode } from "react";
import { acceptEula, getEulaStatus, type EulaStatus } from "../../foundation/api";
import { EULA_ACCEPTED_EVENT, EULA_DATA_EVENT } from "../../foundation/bus";
import { errorTypeName } from "../../foundation/errors";
import { flushFrontendLogs } from "../../foundation/log-capture";
import { PopupShell } from "../../foundation/popup-frame";
import {
  emitEvent,
  exitApplication,
  hideCurrentWindow,
  saveTextFile,
  subscribeEvent,
} from "../../foundation/shell-bridge";
import {
  eulaCopyFileName,
  eulaViewForMode,
  isAcceptable,
  payloadFromEulaStatus,
  readEulaPayload,
  type EulaPayload,
} from "./eula-payload";
import { PrimaryButton } from "../../ui/primary-button";
import { SecondaryButton } from "../../ui/secondary-button";
import { ScrollableTextWell } from "./ScrollableTextWell";

export type { EulaPayload } from "./eula-payload";

/** The settings window's backdrop behind its inline agreement overlays. */
export const EULA_INLINE_BACKDROP_STYLE: CSSProperties = Object.freeze({
  position: "fixed",
  inset: 0,
  zIndex: 50,
  background: "rgba(0, 0, 0, 0.14)",
  display: "flex",
  alignItems: "center",
  justifyContent: "center",
});

export const EULA_ACCEPT_ERROR = "Couldn't save acceptance. Try again in a moment.";
export const EULA_UPDATED_ACCEPT_ERROR = "Couldn't save your acceptance. Nothing was accepted. Try again.";

const INLINE_CARD_WIDTH = 540;
const WINDOW_CARD_WIDTH = 560;

export interface EulaPopupProps {
  inline?: boolean;
  initialPayload?: EulaPayload;
  /** Awaited after a successful acceptance (the host refreshes what it shows). */
  onAccepted?: () => void | Promise<void>;
}

/** The payload: the host's, else the latest "eula-data", else one built from the engine's status. */
function useEulaPayload(initialPayload: EulaPayload | undefined): EulaPayload | null {
  const [received, setReceived] = useState<EulaPayload | null>(null);
  const [fromStatus, setFromStatus] = useState<EulaPayload | null>(null);
  const hasInitial = initialPayload !== undefined;

  useEffect(() => {
    if (hasInitial) return;
    let live = true;
    const stop = subscribeEvent<unknown>(
      EULA_DATA_EVENT,
      (value) => {
        const payload = readEulaPayload(value);
        if (payload && live) setReceived(payload);
      },
      "current-window",
    );
    getEulaStatus().then(
      (status: EulaStatus) => live && setFromStatus(payloadFromEulaStatus(status)),
      () => undefined,
    );
    return () => {
      live = false;
      stop();
    };
  }, [hasInitial]);

  return initialPayload ?? received ?? fromStatus;
}

export function EulaPopup({ inline = false, initialPayload, onAccepted }: EulaPopupProps) {
  const payload = useEulaPayload(initialPayload);
  const content = payload ? (
    <EulaContent key={payload.mode} payload={payload} inline={inline} onAccepted={onAccepted} />
  ) : (
    <div data-testid="eula-popup-loading" className="min-h-40" />
  );

  if (!inline) {
    return (
      <PopupShell width={WINDOW_CARD_WIDTH}>
        <div data-view="popup-eula">{content}</div>
      </PopupShell>
    );
  }
  return (
    <div data-slot="eula-inline" className="flex h-full w-full items-center justify-center bg-transparent">
      <div
        data-slot="eula-card"
        className="rounded-3xl border border-[var(--border-emphasis)] bg-[var(--surface-overlay)] p-7 text-slate"
        style={{ width: INLINE_CARD_WIDTH, boxShadow: "inset 0 1px 0 var(--rim-specular), var(--shadow-glass)" }}
      >
        {content}
      </div>
    </div>
  );
}

interface ContentProps {
  payload: EulaPayload;
  inline: boolean;
  onAccepted: EulaPopupProps["onAccepted"];
}

/** Busy flag, error text and the three actions shared by the views. */
function useEulaActions({ payload, inline, onAccepted }: ContentProps, initialError: string | null = null) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(initialError);

  const accept = useCallback(
    async (errorText: string) => {
      setBusy(true);
      setError(null);
      try {
        await acceptEula({ eula_version: payload.eulaVersion, eula_sha256: payload.eulaSha256 });
      } catch (err) {
        console.error(`[EULA] accept write failed error_type=${errorTypeName(err)}`);
        setError(errorText);
        setBusy(false);
        return;
      }
      await flushFrontendLogs().catch(() => undefined);
      await emitEvent(EULA_ACCEPTED_EVENT).catch(() => undefined);
      // The acceptance is recorded from here on: a failure of the host's own
      // refresh must not say otherwise.
      try {
        await onAccepted?.();
      } catch (err) {
        console.error(`[EULA] post-accept refresh failed error_type=${errorTypeName(err)}`);
        setBusy(false);
        return;
      }
      if (!inline) await hideCurrentWindow().catch(() => undefined);
    },
    [payload.eulaVersion, payload.eulaSha256, inline, onAccepted],
  );

  const decline = useCallback(async (logLine: string | null) => {
    setBusy(true);
    if (logLine) console.log(logLine);
    await flushFrontendLogs().catch(() => undefined);
    try {
      await exitApplication(0);
    } catch {
      setBusy(false);
    }
  }, []);

  return { busy, setBusy, error, accept, decline };
}

/** The agreement cannot be dismissed without a choice. */
function swallowEscape(e: KeyboardEvent) {
  if (e.key === "Escape") {
    e.preventDefault();
    e.stopPropagation();
  }
}

function EulaContent(props: ContentProps) {
  const view = eulaViewForMode(props.payload.mode);
  if (view === "updated-terms") return <UpdatedTermsView {...props} />;
  if (view === "reacknowledge") return <ReacknowledgeView {...props} />;
  return <FirstRunView {...props} />;
}

function FirstRunView(props: ContentProps) {
  const { payload, inline } = props;
  const { busy, error, accept, decline } = useEulaActions(props);
  const well = useRef<HTMLDivElement>(null);
  useEffect(() => well.current?.focus(), []);

  return (
    <div role="dialog" aria-modal="true" aria-labelledby="eula-heading" aria-describedby="eula-subtitle" onKeyDown={swallowEscape}>
      <h1 id="eula-heading" className="font-display text-xl font-medium text-slate">
        End User License Agreement
      </h1>
      <p id="eula-subtitle" className="mt-1.5 text-[13px] text-steel">
        Review the Talvenquirrel End User License Agreement below, then choose.
      </p>
      <div className="mt-5">
        <ScrollableTextWell ref={well} height={inline ? 300 : 420} ariaLabel="End User License Agreement, scrollable">
          {payload.eulaText}
        </ScrollableTextWell>
      </div>
      <div className="mt-5 flex gap-3">
        <EulaButton variant="neutral" disabled={busy} onClick={() => void decline("[EULA] decline clicked action=exit")}>
          Decline
        </EulaButton>
        <EulaButton
          variant="primary"
          disabled={busy}
          onClick={() => {
            console.log("[EULA] accept clicked");
            void accept(EULA_ACCEPT_ERROR);
          }}
        >
          I agree
        </EulaButton>
      </div>
      <ErrorLine error={error} />
      <p className="mt-3 text-[11px] leading-relaxed text-steel">
        If you chose Decline and want to remove Talvenquirrel, uninstall via Windows Settings &gt; Apps.
      </p>
    </div>
  );
}

function ReacknowledgeView(props: ContentProps) {
  const { payload, inline } = props;
  const { busy, error, accept, decline } = useEulaActions(props);
  const bullets = payload.changeBullets ?? [];

  return (
    <div role="dialog" aria-modal="true" aria-labelledby="eula-heading" aria-describedby="eula-subtitle" onKeyDown={swallowEscape}>
      <h1 id="eula-heading" className="font-display text-xl font-medium text-slate">
        We've updated our terms
      </h1>
      <p id="eula-subtitle" className="mt-1.5 text-[13px] text-steel">
        Please review and acknowledge the current terms to continue.
      </p>
      {bullets.length > 0 && (
        <div className="mt-4">
          <p className="text-[11px] font-semibold uppercase tracking-[0.08em] text-steel">What's changed</p>
          <Bullets items={bullets} />
        </div>
      )}
      <div className="mt-4">
        <ScrollableTextWell height={inline ? 220 : 320} ariaLabel="End User License Agreement, scrollable">
          {payload.eulaText}
        </ScrollableTextWell>
      </div>
      <div className="mt-5 flex gap-3">
        <EulaButton
          variant="neutral"
          disabled={busy}
          onClick={() => void decline("[EULA] reacknowledge decline clicked action=exit")}
        >
          Decline
        </EulaButton>
        <EulaButton
          variant="primary"
          disabled={busy}
          onClick={() => {
            console.log("[EULA] reacknowledge accept clicked");
            void accept(EULA_ACCEPT_ERROR);
          }}
        >
          I agree
        </EulaButton>
      </div>
      <ErrorLine error={error} />
      <p className="mt-3 text-[11px] leading-relaxed text-steel">
        Declining closes Talvenquirrel; your current terms stay in effect, and we'll ask again next time you open it.
      </p>
    </div>
  );
}

// The intro and two of the summary's fixed paragraphs have no text; an empty
// text renders no element.
const UPDATED_TERMS_INTRO = "";
const UPDATED_TERMS_PARAGRAPHS = [
  "",
  "Accepting updated terms does not change the agreement that governed an earlier release or rights that already accrued.",
  "",
];

function UpdatedTermsView(props: ContentProps) {
  const { payload, inline } = props;
  const configError = payload.mode === "configuration-error";
  const { busy, setBusy, error, accept, decline } = useEulaActions(props, configError ? EULA_UPDATED_ACCEPT_ERROR : null);
  const [showTerms, setShowTerms] = useState(false);
  const [saving, setSaving] = useState(false);
  const [saveStatus, setSaveStatus] = useState<string | null>(null);
  const heading = useRef<HTMLHeadingElement>(null);
  const termsWell = useRef<HTMLDivElement>(null);

  const hasText = payload.eulaText !== "";
  const acceptable = isAcceptable(payload);
  const wellHeight = inline ? 246 : 340;

  // The heading takes the focus when the view opens and whenever the summary
  // comes back; the full text takes it when shown.
  useEffect(() => {
    if (showTerms) termsWell.current?.focus();
    else heading.current?.focus();
  }, [showTerms]);

  const saveCopy = async () => {
    if (busy || !hasText) return;
    setBusy(true);
    setSaving(true);
    setSaveStatus("Saving...");
    let status: string | null;
    try {
      const result = await saveTextFile(payload.eulaText, {
        fileName: eulaCopyFileName(payload.eulaVersion),
        filter: { name: "Text", extensions: ["txt"] },
      });
      status = result === "saved" ? "Terms saved." : null;
    } catch {
      status = "Couldn't save the terms. Try again.";
    }
    setSaveStatus(status);
    setSaving(false);
    setBusy(false);
  };

  return (
    <div
      role="dialog"
      aria-modal="true"
      aria-labelledby="eula-updated-heading"
      aria-describedby={UPDATED_TERMS_INTRO ? "eula-updated-intro" : undefined}
      data-testid="eula-substantive-update"
      onKeyDown={swallowEscape}
    >
      <h1 id="eula-updated-heading" ref={heading} tabIndex={-1} className="font-display text-xl font-medium text-slate outline-none">
        Review updated terms
      </h1>
      {UPDATED_TERMS_INTRO && (
        <p id="eula-updated-intro" className="mt-1.5 text-[13px] text-steel">
          {UPDATED_TERMS_INTRO}
        </p>
      )}
      {payload.eulaVersion !== "" && (
        <p className="mt-1.5 text-[12px] text-steel">End User License Agreement, version {payload.eulaVersion}</p>
      )}

      <div className="mt-4">
        {showTerms ? (
          <div data-testid="eula-terms-view">
            <ScrollableTextWell
              ref={termsWell}
              height={wellHeight}
              ariaLabel={`End User License Agreement, version ${payload.eulaVersion}`}
            >
              {payload.eulaText}
            </ScrollableTextWell>
          </div>
        ) : (
          <div data-testid="eula-summary-view">
            <ScrollableTextWell height={wellHeight} ariaLabel="Summary of updated terms, scrollable">
              <span className="block whitespace-normal">
                <span className="block font-display text-[13px] font-medium text-slate">What changed</span>
                <Bullets items={payload.changeBullets ?? []} />
                {UPDATED_TERMS_PARAGRAPHS.filter((p) => p !== "").map((p) => (
                  <span key={p} className="mt-3 block text-steel">
                    {p}
                  </span>
                ))}
              </span>
            </ScrollableTextWell>
          </div>
        )}
      </div>

      <div className="mt-5 grid grid-cols-2 gap-3">
        <EulaButton variant="neutral" disabled={!hasText || busy} onClick={() => setShowTerms((v) => !v)}>
          {showTerms ? "Back to summary" : "Read complete terms"}
        </EulaButton>
        <EulaButton variant="neutral" disabled={!hasText || busy} onClick={() => void saveCopy()}>
          {saving ? "Saving..." : "Save a copy"}
        </EulaButton>
        <EulaButton
          variant="primary"
          disabled={busy || !acceptable}
          onClick={() => void accept(EULA_UPDATED_ACCEPT_ERROR)}
        >
          Accept updated terms
        </EulaButton>
        <EulaButton variant="destructive" disabled={busy} onClick={() => void decline(null)}>
          Decline and quit
        </EulaButton>
      </div>
      <p aria-live="polite" className="mt-3 min-h-4 text-[12px] text-steel">
        {saveStatus}
      </p>
      <ErrorLine error={error} />
      <p className="mt-2 text-[11px] leading-relaxed text-steel">
        Declining or closing Talvenquirrel does not accept these terms or create an acceptance record.
      </p>
    </div>
  );
}

function Bullets({ items }: { items: string[] }) {
  if (items.length === 0) return null;
  return (
    <ul className="mt-2 list-disc space-y-1 pl-5 text-[13px] text-slate">
      {items.map((item, i) => (
        <li key={i}>{item}</li>
      ))}
    </ul>
  );
}

function ErrorLine({ error }: { error: string | null }) {
  return (
    <p role="alert" className="mt-3 min-h-4 text-[12px] text-rose">
      {error}
    </p>
  );
}

/** The views' buttons: the accent for acceptance, quiet ones for the rest. */
function EulaButton({
  variant,
  disabled,
  onClick,
  children,
}: {
  variant: "primary" | "neutral" | "destructive";
  disabled?: boolean;
  onClick: () => void;
  children: ReactNode;
}) {
  if (variant === "primary") {
    return (
      <PrimaryButton className="flex-1" disabled={disabled} onClick={onClick}>
        {children}
      </PrimaryButton>
    );
  }
  // on the licence's near-white card the kit's hairline border would vanish
  const style = variant === "neutral" ? { borderColor: "color-mix(in srgb, var(--color-steel) 28%, transparent)" } : undefined;
  return (
    <SecondaryButton className="flex-1 py-2.5" style={style} variant={variant} disabled={disabled} onClick={onClick}>
      {children}
    </SecondaryButton>
  );
}
