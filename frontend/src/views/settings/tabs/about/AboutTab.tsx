// The About tab: the engine's version, a manual update check, the notice
// that version 1 receives critical fixes only with the link to the
// open-source version, help and feedback, the log export, and the maker's
// pages; "Get help" turns the tab into a three-step support flow.
import { useEffect, useState } from "react";
import { open as openInBrowser } from "@appshell/shell";
import { getVersion } from "../../../../foundation/api";
import { errorTypeName } from "../../../../foundation/errors";
import { openSourceDownloadUrl } from "../../../../updater";
import { PrimaryButton, SecondaryButton, Spinner, cn } from "../../../../ui";
import type { UpdatePopupPayload } from "../../popups";
import { ABOUT_LINKS, FEATURE_BOARD_URL, updateButtonLabel, updateStatusLine } from "./about-model";
import { SupportFlow } from "./SupportFlow";
import { ExportLogsButton } from "./ExportLogsButton";
import { useLogExport } from "./use-log-export";
import { useUpdateCheck } from "./use-update-check";

export interface AboutTabProps {
  onOpenFeedback: () => void;
  onShowUpdatePopup: (payload: UpdatePopupPayload) => void;
  onUpToDate: () => void;
  /** Opens a web page or the mail client (the shell's browser opener by default). */
  openUrl?: (url: string) => Promise<void>;
}

export const EXPORT_SAVED_SHOWN_MS = 1500;

/** Opens a link; a failure is only logged, as `what`. */
function openLogged(openUrl: (url: string) => Promise<void>, url: string, what: string): void {
  openUrl(url).catch((err) => console.warn(`[About] ${what} failed error_type=${errorTypeName(err)}`));
}

/** The engine's version, read once per showing; null until it arrives or when it fails. */
function useEngineVersion(): string | null {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    getVersion().then(
      (reply) => {
        if (live && typeof reply?.version === "string" && reply.version !== "") setVersion(reply.version);
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);
  return version;
}

export function AboutTab({ onOpenFeedback, onShowUpdatePopup, onUpToDate, openUrl = openInBrowser }: AboutTabProps) {
  const version = useEngineVersion();
  const update = useUpdateCheck({ onShowUpdatePopup, onUpToDate });
  const logs = useLogExport(EXPORT_SAVED_SHOWN_MS);
  const [face, setFace] = useState<"about" | "support">("about");

  if (face === "support") {
    return (
      <div data-tab-content="about" data-face="support" className="px-8 pt-1 pb-10">
        <SupportFlow version={version} openUrl={openUrl} onLeave={() => setFace("about")} />
      </div>
    );
  }

  const status = updateStatusLine(update.state, update.lastCheckedAt, update.now);
  const checking = update.state === "checking";
  return (
    <div data-tab-content="about" data-face="about" className="px-8 pt-1 pb-10">
      <header className="flex items-start justify-between gap-6">
        <h1 className="pt-1 font-display text-[34px] leading-none font-light tracking-tight text-slate">talvenquirrel</h1>
        <div className="flex flex-col items-end gap-2 text-right">
          <div data-testid="about-version" className="text-[13px] font-semibold text-slate tabular-nums">
            Version {version ?? "—"}
          </div>
          <SecondaryButton
            disabled={checking}
            aria-busy={checking || undefined}
            onClick={() => void update.check()}
            className="px-3.5 py-1.5 text-[12.5px]"
          >
            {checking && <Spinner />}
            {updateButtonLabel(update.state)}
          </SecondaryButton>
          <p
            role="status"
            aria-live="polite"
            data-testid="update-status"
            className={cn("min-h-[18px] text-[12px]", update.state === "error" ? "text-rose/90" : "text-steel")}
          >
            {status}
          </p>
        </div>
      </header>

      <section className="mt-6 flex items-center justify-between gap-4 rounded-(--radius-row) border border-(--border-hairline) bg-(--surface-control) px-5 py-4">
        <p className="text-[13px] font-medium text-slate">Version 1 will receive critical fixes only.</p>
        <button
          type="button"
          aria-label="Get the free open-source version (v2), opens an external site"
          onClick={() => {
            console.log("[About] open_source_download_clicked");
            openLogged(openUrl, openSourceDownloadUrl("about"), "open download page");
          }}
          className="shrink-0 text-[13px] font-semibold text-frost-deep underline-offset-4 transition-colors hover:text-slate hover:underline"
        >
          Get the free open-source version (v2)
        </button>
      </section>

      <section aria-label="Help and feedback" className="mt-6 flex flex-wrap items-center gap-2.5">
        <PrimaryButton onClick={() => setFace("support")}>Get help</PrimaryButton>
        <SecondaryButton
          aria-label="Request on Featurebase, opens an external site"
          onClick={() => openLogged(openUrl, FEATURE_BOARD_URL, "open featurebase")}
        >
          Request on Featurebase
        </SecondaryButton>
        <SecondaryButton
          onClick={() => {
            console.log("[About] feedback opened source=about-button");
            onOpenFeedback();
          }}
        >
          Send feedback
        </SecondaryButton>
      </section>

      <section className="mt-5">
        <ExportLogsButton state={logs.state} onClick={() => void logs.start()} busyLabel="Preparing…" />
        <p className="mt-1.5 max-w-[520px] text-[12px] leading-relaxed text-steel">
          In Lockdown, the bundle contains technical status only, never transcript or audio content. Talvenquirrel does
          not upload it. Other apps may sync the folder you choose.
        </p>
      </section>

      <footer className="mt-10 flex flex-wrap items-center gap-x-2 gap-y-1 text-[12px] text-steel">
        {ABOUT_LINKS.map((link, i) => (
          <span key={link.label} className="inline-flex items-center gap-2">
            {i > 0 && <span aria-hidden="true">·</span>}
            <button
              type="button"
              aria-label={`${link.label}, opens in your browser`}
              onClick={() => openLogged(openUrl, link.url, "open link")}
              className="rounded-sm transition-colors hover:text-slate hover:underline"
            >
              {link.label}
            </button>
          </span>
        ))}
      </footer>
    </div>
  );
}
