// The coding agents Vadov Ivivu listens to (Codex, then Claude Code) with
// their connect, update and disconnect buttons, and the managed command-line
// program that starts agent sessions the HUD can answer at any time. Shown by
// the settings dialog and the wizard's first step.
import { useEffect, useRef, useState } from "react";
import {
  getManagedCliStatus,
  installManagedCli,
  uninstallManagedCli,
  type ManagedCliStatus,
} from "../../../../foundation/api";
import { QuietButton, cn } from "../../../../ui";
import {
  PROVIDER_NAMES,
  PROVIDERS,
  failedCliStatus,
  managedCliStatusLine,
  providerInPlace,
  providerMark,
  providerRowStatus,
  type Provider,
  type ProviderFlags,
  type ProviderResults,
  type ProviderRowInput,
} from "./model";
import { StatusLine } from "./parts";

export interface AgentConnectionListProps {
  connected: ProviderFlags;
  enabled: ProviderFlags;
  pending: ProviderFlags;
  verified: ProviderFlags;
  results: ProviderResults;
  onToggle: (provider: Provider, on: boolean) => void;
  onUpdate: (provider: Provider) => void;
  /** "setup" only adds vertical space. */
  density: "configure" | "setup";
}

export function AgentConnectionList({ connected, enabled, pending, verified, results, onToggle, onUpdate, density }: AgentConnectionListProps) {
  const rowClass = density === "setup" ? "py-4" : "py-3";
  return (
    <ul aria-label="Coding agent connections" data-slot="agent-connections" className="divide-y divide-frost/15">
      {PROVIDERS.map((provider) => (
        <li key={provider} className={rowClass} data-provider={provider}>
          <AgentProviderRow
            provider={provider}
            row={{ result: results[provider], pending: pending[provider], connected: connected[provider], verified: verified[provider], enabled: enabled[provider] }}
            onToggle={onToggle}
            onUpdate={onUpdate}
          />
        </li>
      ))}
      <li className={rowClass} data-provider="cli">
        <ManagedCliRow connected={connected} />
      </li>
    </ul>
  );
}

function Mark({ label, name, tone }: { label: string; name: string; tone: "mint" | "gold" }) {
  return (
    <span
      role="img"
      aria-label={name}
      data-slot="row-mark"
      className={cn(
        "inline-flex items-center rounded-full border px-1.5 py-[3px] font-display text-[9px] leading-none font-semibold tracking-[0.08em] uppercase",
        tone === "mint" ? "border-mint/35 bg-mint/12 text-mint" : "border-gold/35 bg-gold/14 text-gold-deep",
      )}
    >
      {label}
    </span>
  );
}

const ROW_BUTTON = "px-3 py-1.5 text-[12px]";

function AgentProviderRow({
  provider,
  row,
  onToggle,
  onUpdate,
}: {
  provider: Provider;
  row: ProviderRowInput;
  onToggle: (provider: Provider, on: boolean) => void;
  onUpdate: (provider: Provider) => void;
}) {
  const name = PROVIDER_NAMES[provider];
  const mark = providerMark(provider, row);
  const status = providerRowStatus(provider, row);
  const inPlace = providerInPlace(provider, row);
  const trustPending = mark === "trust";
  return (
    <div className="flex items-start justify-between gap-4">
      <div className="min-w-0">
        <div className="flex items-center gap-2">
          <span className="text-[14px] font-semibold text-slate">{name}</span>
          {mark === "connected" && <Mark label="Connected" name={`${name} connected`} tone="mint" />}
          {trustPending && <Mark label="Trust pending" name="Codex trust pending" tone="gold" />}
        </div>
        <StatusLine status={status} className="mt-0.5" />
      </div>
      <div className="flex shrink-0 items-center gap-2">
        {inPlace ? (
          <>
            {!trustPending && (
              <QuietButton className={ROW_BUTTON} aria-label={`Check for updates for ${name}`} disabled={row.pending} onClick={() => onUpdate(provider)}>
                Check for updates
              </QuietButton>
            )}
            <QuietButton className={ROW_BUTTON} aria-label={`Disconnect ${name}`} disabled={row.pending} onClick={() => onToggle(provider, false)}>
              Disconnect
            </QuietButton>
          </>
        ) : (
          <QuietButton className={ROW_BUTTON} aria-label={`Connect ${name}`} disabled={row.pending} onClick={() => onToggle(provider, true)}>
            Connect
          </QuietButton>
        )}
      </div>
    </div>
  );
}

/** The managed command-line program: its status at mount, and install or uninstall. */
function ManagedCliRow({ connected }: { connected: ProviderFlags }) {
  const [status, setStatus] = useState<ManagedCliStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const statusRef = useRef(status);
  statusRef.current = status;
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    getManagedCliStatus().then(
      (s) => mounted.current && setStatus(s),
      () => mounted.current && setStatus({ ok: false, status: "failed", available: false, installed: false }),
    );
    return () => {
      mounted.current = false;
    };
  }, []);

  const installed = status?.installed === true;
  const act = async () => {
    setBusy(true);
    try {
      const reply = await (installed ? uninstallManagedCli() : installManagedCli());
      if (mounted.current) setStatus(reply);
    } catch {
      if (mounted.current) setStatus(failedCliStatus(statusRef.current));
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  return (
    <div className="flex items-start justify-between gap-4">
      <div className="min-w-0">
        <div className="flex items-center gap-2">
          <span className="text-[14px] font-semibold text-slate">Talvenquirrel CLI</span>
          {installed && <Mark label="Installed" name="Talvenquirrel CLI installed" tone="mint" />}
        </div>
        <StatusLine status={managedCliStatusLine(status, busy, connected)} className="mt-0.5" />
      </div>
      <QuietButton
        className={cn(ROW_BUTTON, "shrink-0")}
        aria-label={installed ? "Uninstall Talvenquirrel CLI" : "Install Talvenquirrel CLI"}
        disabled={busy || status === null}
        onClick={() => void act()}
      >
        {installed ? "Uninstall" : "Install"}
      </QuietButton>
    </div>
  );
}
