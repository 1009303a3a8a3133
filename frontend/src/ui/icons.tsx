// Line icons of the kit (currentColor, hidden from assistive technology).
import type { SVGProps } from "react";

export type IconProps = SVGProps<SVGSVGElement> & { size?: number };

/** A 24-unit line icon drawn in the current colour; its paths are the children. */
export function Icon({ size = 16, children, ...rest }: IconProps) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.8}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
      {...rest}
    >
      {children}
    </svg>
  );
}

export function ShieldCheckIcon({ size = 16, className }: { size?: number; className?: string }) {
  return (
    <Icon size={size} className={className} data-icon="shield-check">
      <path d="M12 3l7 3v5c0 4.6-3 8.4-7 10-4-1.6-7-5.4-7-10V6l7-3z" />
      <path d="M8.8 12.2l2.3 2.3 4.3-4.6" />
    </Icon>
  );
}

/** The cross of a close or remove button. */
export function CrossIcon({ size = 12, strokeWidth = 2, className }: { size?: number; strokeWidth?: number; className?: string }) {
  return (
    <Icon size={size} className={className} strokeWidth={strokeWidth}>
      <path d="M6 6l12 12M18 6L6 18" />
    </Icon>
  );
}

export function ChevronDownIcon({ size = 14, className }: { size?: number; className?: string }) {
  return (
    <Icon size={size} className={className}>
      <path d="M6 9l6 6 6-6" />
    </Icon>
  );
}

export function ChevronRightIcon({ size = 12, className }: { size?: number; className?: string }) {
  return (
    <Icon size={size} className={className}>
      <path d="M9 6l6 6-6 6" />
    </Icon>
  );
}

export function SearchIcon({ size = 14, className }: { size?: number; className?: string }) {
  return (
    <Icon size={size} className={className}>
      <circle cx="11" cy="11" r="6.5" />
      <path d="M16 16l4 4" />
    </Icon>
  );
}
