// Line icons of the Home tab (currentColor, hidden from assistive technology).
import type { ReactNode } from "react";
import { Icon as KitIcon } from "../../../../ui";

const Icon = ({ size = 14, ...rest }: { size?: number; className?: string; children: ReactNode }) => <KitIcon size={size} {...rest} />;

export const InfoIcon = (p: { size?: number; className?: string }) => (
  <Icon {...p}>
    <circle cx="12" cy="12" r="9" />
    <path d="M12 11v5" />
    <path d="M12 7.5h.01" />
  </Icon>
);

export const DownloadIcon = (p: { size?: number; className?: string }) => (
  <Icon {...p}>
    <path d="M12 4v11" />
    <path d="M7.5 10.5L12 15l4.5-4.5" />
    <path d="M5 19h14" />
  </Icon>
);

export const TrashIcon = (p: { size?: number; className?: string }) => (
  <Icon {...p}>
    <path d="M5 7h14" />
    <path d="M10 7V5h4v2" />
    <path d="M7 7l1 12h8l1-12" />
  </Icon>
);

export const CheckIcon = (p: { size?: number; className?: string }) => (
  <Icon {...p}>
    <path d="M5 12.5l4.5 4.5L19 7.5" />
  </Icon>
);

export const FolderIcon = (p: { size?: number; className?: string }) => (
  <Icon {...p}>
    <path d="M3.5 7.5a2 2 0 012-2h4l2 2h7a2 2 0 012 2v8a2 2 0 01-2 2h-13a2 2 0 01-2-2z" />
  </Icon>
);

export const GlobeIcon = (p: { size?: number; className?: string }) => (
  <Icon {...p}>
    <circle cx="12" cy="12" r="9" />
    <path d="M3 12h18" />
    <path d="M12 3c2.5 2.6 3.8 5.6 3.8 9s-1.3 6.4-3.8 9c-2.5-2.6-3.8-5.6-3.8-9S9.5 5.6 12 3z" />
  </Icon>
);

/** The spinning arc of a model switch; still when the person prefers reduced motion. */
export function SwitchingArc({ still }: { still: boolean }) {
  return (
    <svg width={14} height={14} viewBox="0 0 24 24" aria-hidden="true" focusable="false" className={still ? undefined : "animate-spin"}>
      <circle cx="12" cy="12" r="9" fill="none" stroke="currentColor" strokeOpacity={0.2} strokeWidth={2.4} />
      <path d="M21 12a9 9 0 00-9-9" fill="none" stroke="currentColor" strokeWidth={2.4} strokeLinecap="round" />
    </svg>
  );
}
