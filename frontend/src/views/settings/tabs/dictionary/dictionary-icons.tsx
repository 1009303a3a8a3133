// The Dictionary tab's small line marks, drawn through the kit's icon frame.
import { Icon } from "../../../../ui";

type MarkProps = { size?: number; className?: string };

export function MinusIcon({ size = 12, className }: MarkProps) {
  return (
    <Icon size={size} className={className} strokeWidth={2.2}>
      <path d="M6 12h12" />
    </Icon>
  );
}

export function ArrowIcon({ size = 12, className }: MarkProps) {
  return (
    <Icon size={size} className={className} strokeWidth={2}>
      <path d="M5 12h13M13 7l5 5-5 5" />
    </Icon>
  );
}

export function CheckIcon({ size = 12, className }: MarkProps) {
  return (
    <Icon size={size} className={className} strokeWidth={2.2}>
      <path d="M5 12.5l4.5 4.5L19 7.5" />
    </Icon>
  );
}

export function PencilIcon({ size = 12, className }: MarkProps) {
  return (
    <Icon size={size} className={className}>
      <path d="M4 20h4L19 9l-4-4L4 16v4z" />
      <path d="M13.5 6.5l4 4" />
    </Icon>
  );
}

