// The Transcripts tab's line marks, drawn through the kit's icon frame.
import { Icon } from "../../../../ui";

type MarkProps = { size?: number; className?: string };

export function CopyIcon({ size = 14, className }: MarkProps) {
  return (
    <Icon size={size} className={className}>
      <rect x="8.5" y="8.5" width="11" height="11" rx="2.2" />
      <path d="M15.5 8.5V6.7a2.2 2.2 0 0 0-2.2-2.2H6.7a2.2 2.2 0 0 0-2.2 2.2v6.6a2.2 2.2 0 0 0 2.2 2.2h1.8" />
    </Icon>
  );
}

export function CheckIcon({ size = 14, className }: MarkProps) {
  return (
    <Icon size={size} className={className} strokeWidth={2.2}>
      <path d="M5 12.5l4.5 4.5L19 7.5" />
    </Icon>
  );
}

export function TrashIcon({ size = 14, className }: MarkProps) {
  return (
    <Icon size={size} className={className}>
      <path d="M4.5 7h15M9.5 7V5h5v2M6.5 7l1 12.5h9l1-12.5M10.2 11v5.5M13.8 11v5.5" />
    </Icon>
  );
}

export function SparkleIcon({ size = 11, className }: MarkProps) {
  return (
    <Icon size={size} className={className} strokeWidth={1.6}>
      <path d="M12 3.5l1.9 5.1 5.1 1.9-5.1 1.9L12 17.5l-1.9-5.1L5 10.5l5.1-1.9L12 3.5z" />
      <path d="M18.5 16l.7 1.8 1.8.7-1.8.7-.7 1.8-.7-1.8-1.8-.7 1.8-.7.7-1.8z" />
    </Icon>
  );
}

export function GearIcon({ size = 16, className }: MarkProps) {
  return (
    <Icon size={size} className={className}>
      <circle cx="12" cy="12" r="3" />
      <path d="M19.4 15a1.7 1.7 0 0 0 .3 1.8l.1.1a2 2 0 1 1-2.8 2.8l-.1-.1a1.7 1.7 0 0 0-1.8-.3 1.7 1.7 0 0 0-1 1.5V21a2 2 0 1 1-4 0v-.1a1.7 1.7 0 0 0-1.1-1.5 1.7 1.7 0 0 0-1.8.3l-.1.1a2 2 0 1 1-2.8-2.8l.1-.1a1.7 1.7 0 0 0 .3-1.8 1.7 1.7 0 0 0-1.5-1H3a2 2 0 1 1 0-4h.1a1.7 1.7 0 0 0 1.5-1.1 1.7 1.7 0 0 0-.3-1.8l-.1-.1a2 2 0 1 1 2.8-2.8l.1.1a1.7 1.7 0 0 0 1.8.3H9a1.7 1.7 0 0 0 1-1.5V3a2 2 0 1 1 4 0v.1a1.7 1.7 0 0 0 1 1.5 1.7 1.7 0 0 0 1.8-.3l.1-.1a2 2 0 1 1 2.8 2.8l-.1.1a1.7 1.7 0 0 0-.3 1.8V9a1.7 1.7 0 0 0 1.5 1H21a2 2 0 1 1 0 4h-.1a1.7 1.7 0 0 0-1.5 1z" />
    </Icon>
  );
}

export function PlayIcon({ size = 14, className }: MarkProps) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" aria-hidden="true" focusable="false" className={className}>
      <path d="M8 5.5v13l10.5-6.5L8 5.5z" fill="currentColor" />
    </svg>
  );
}

export function PauseIcon({ size = 14, className }: MarkProps) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" aria-hidden="true" focusable="false" className={className}>
      <rect x="6.5" y="5" width="4" height="14" rx="1.2" fill="currentColor" />
      <rect x="13.5" y="5" width="4" height="14" rx="1.2" fill="currentColor" />
    </svg>
  );
}

export function SaveIcon({ size = 14, className }: MarkProps) {
  return (
    <Icon size={size} className={className}>
      <path d="M12 4.5v10M7.5 10.5L12 15l4.5-4.5M5 19.5h14" />
    </Icon>
  );
}

export function PlusIcon({ size = 14, className }: MarkProps) {
  return (
    <Icon size={size} className={className} strokeWidth={2}>
      <path d="M12 5.5v13M5.5 12h13" />
    </Icon>
  );
}

export function BackIcon({ size = 14, className }: MarkProps) {
  return (
    <Icon size={size} className={className} strokeWidth={2}>
      <path d="M19 12H5.5M11 6l-6 6 6 6" />
    </Icon>
  );
}

export function UploadIcon({ size = 22, className }: MarkProps) {
  return (
    <Icon size={size} className={className}>
      <path d="M12 15.5V5M7.5 9.5L12 5l4.5 4.5M5 15v3.5a1.5 1.5 0 0 0 1.5 1.5h11a1.5 1.5 0 0 0 1.5-1.5V15" />
    </Icon>
  );
}

export function LockSmallIcon({ size = 11, className }: MarkProps) {
  return (
    <Icon size={size} className={className} strokeWidth={2}>
      <rect x="5.5" y="10.5" width="13" height="9.5" rx="2" />
      <path d="M8.5 10.5V8a3.5 3.5 0 0 1 7 0v2.5" />
    </Icon>
  );
}
