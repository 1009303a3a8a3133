// Line icons of the Enhancement tab, and the small privacy mark beside each
// provider: a shield where the text stays on this computer, a cloud where it
// leaves, with the provider's privacy hint as its tooltip.
import { Icon, ShieldCheckIcon, Tooltip } from "../../../../../ui";

export function CloudIcon({ size = 14, className }: { size?: number; className?: string }) {
  return (
    <Icon size={size} className={className} data-icon="cloud">
      <path d="M7.5 18.5h9.8a3.7 3.7 0 0 0 .5-7.37A5.5 5.5 0 0 0 7.2 9.6 4.45 4.45 0 0 0 7.5 18.5z" />
    </Icon>
  );
}

export function GlobeIcon({ size = 28, className }: { size?: number; className?: string }) {
  return (
    <Icon size={size} className={className} data-icon="globe" strokeWidth={1.5}>
      <circle cx="12" cy="12" r="8.5" />
      <path d="M3.5 12h17" />
      <path d="M12 3.5c2.3 2.4 3.4 5.2 3.4 8.5s-1.1 6.1-3.4 8.5c-2.3-2.4-3.4-5.2-3.4-8.5S9.7 5.9 12 3.5z" />
    </Icon>
  );
}

/** The privacy mark; the hint is also in the control's accessible name, so the mark itself is hidden. */
export function PrivacyMark({ provider, hint, size = 14 }: { provider: string; hint: string; size?: number }) {
  return (
    <Tooltip content={hint} side="auto" width={240}>
      <span data-privacy-mark={provider === "local" ? "shield" : "cloud"} className="inline-flex shrink-0 text-steel">
        {provider === "local" ? <ShieldCheckIcon size={size} className="text-mint" /> : <CloudIcon size={size} />}
      </span>
    </Tooltip>
  );
}
