// The tab icons: 16 by 16 line drawings in the current text colour.
import type { ReactNode, SVGProps } from "react";
import type { TabId } from "./tabs";

type IconProps = Omit<SVGProps<SVGSVGElement>, "children">;

function LineIcon({ children, ...props }: IconProps & { children: ReactNode }) {
  return (
    <svg
      width={16}
      height={16}
      viewBox="0 0 16 16"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.5}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
      {...props}
    >
      {children}
    </svg>
  );
}

/** Four rounded squares in a 2 by 2 grid. */
export function HomeIcon(props: IconProps) {
  return (
    <LineIcon {...props}>
      <rect x="2" y="2" width="5" height="5" rx="1.5" />
      <rect x="9" y="2" width="5" height="5" rx="1.5" />
      <rect x="2" y="9" width="5" height="5" rx="1.5" />
      <rect x="9" y="9" width="5" height="5" rx="1.5" />
    </LineIcon>
  );
}

/** A microphone on a stand. */
export function MicrophoneIcon(props: IconProps) {
  return (
    <LineIcon {...props}>
      <rect x="5.75" y="1.5" width="4.5" height="8" rx="2.25" />
      <path d="M3.5 7.75a4.5 4.5 0 0 0 9 0" />
      <path d="M8 12.25v2.25M5.75 14.5h4.5" />
    </LineIcon>
  );
}

/** A keyboard: three keys and a space bar. */
export function KeyboardIcon(props: IconProps) {
  return (
    <LineIcon {...props}>
      <rect x="1.5" y="3.75" width="13" height="8.5" rx="2" />
      <path d="M4.75 6.75h.01M8 6.75h.01M11.25 6.75h.01M5.25 9.5h5.5" />
    </LineIcon>
  );
}

/** An open book. */
export function BookIcon(props: IconProps) {
  return (
    <LineIcon {...props}>
      <path d="M8 4.25C6.6 3.2 4.6 2.75 2 2.75v9.5c2.6 0 4.6.45 6 1.5 1.4-1.05 3.4-1.5 6-1.5v-9.5c-2.6 0-4.6.45-6 1.5Z" />
      <path d="M8 4.25v9.5" />
    </LineIcon>
  );
}

/** A page with three lines of text. */
export function PageIcon(props: IconProps) {
  return (
    <LineIcon {...props}>
      <rect x="3" y="1.5" width="10" height="13" rx="1.75" />
      <path d="M5.5 5.25h5M5.5 8h5M5.5 10.75h3" />
    </LineIcon>
  );
}

/** Two four-pointed sparkles, a large and a small one. */
export function SparklesIcon(props: IconProps) {
  return (
    <LineIcon {...props}>
      <path d="M6.5 2c.35 2.6 1.4 3.65 4 4-2.6.35-3.65 1.4-4 4-.35-2.6-1.4-3.65-4-4 2.6-.35 3.65-1.4 4-4Z" />
      <path d="M12 9.5c.2 1.25.75 1.8 2 2-1.25.2-1.8.75-2 2-.2-1.25-.75-1.8-2-2 1.25-.2 1.8-.75 2-2Z" />
    </LineIcon>
  );
}

/** A laboratory flask with two bubbles. */
export function FlaskIcon(props: IconProps) {
  return (
    <LineIcon {...props}>
      <path d="M6 1.5h4M6.75 1.5v4.25L2.9 12.3a1.5 1.5 0 0 0 1.3 2.2h7.6a1.5 1.5 0 0 0 1.3-2.2L9.25 5.75V1.5" />
      <path d="M6.75 11h.01M9.25 12.25h.01" />
    </LineIcon>
  );
}

/** An information sign in a circle. */
export function InfoIcon(props: IconProps) {
  return (
    <LineIcon {...props}>
      <circle cx="8" cy="8" r="6.5" />
      <path d="M8 7.25v4M8 4.9h.01" />
    </LineIcon>
  );
}

/** A browser window with three dots. */
export function BrowserIcon(props: IconProps) {
  return (
    <LineIcon {...props}>
      <rect x="1.5" y="2.5" width="13" height="11" rx="2" />
      <path d="M1.5 5.75h13M3.75 4.1h.01M5.5 4.1h.01M7.25 4.1h.01" />
    </LineIcon>
  );
}

export const TAB_ICONS: Readonly<Record<TabId, (props: IconProps) => ReactNode>> = Object.freeze({
  home: HomeIcon,
  audio: MicrophoneIcon,
  controls: KeyboardIcon,
  dictionary: BookIcon,
  transcripts: PageIcon,
  enhancement: SparklesIcon,
  experimental: FlaskIcon,
  about: InfoIcon,
  "ui-test": BrowserIcon,
});
