// Line glyphs of the HUD windows (24-unit grid, stroke in the current colour).
import type { ReactNode } from "react";

function Glyph({ size, strokePx = 1.6, children }: { size: number; strokePx?: number; children: ReactNode }) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={(strokePx * 24) / size}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      {children}
    </svg>
  );
}

export function MicrophoneGlyph({ size = 18 }: { size?: number }) {
  return (
    <Glyph size={size} strokePx={1.6}>
      <rect x="9" y="3" width="6" height="11" rx="3" />
      <path d="M5.5 11a6.5 6.5 0 0 0 13 0M12 17.5V21M9 21h6" />
    </Glyph>
  );
}

export function CrossGlyph({ size = 12 }: { size?: number }) {
  return (
    <Glyph size={size} strokePx={1.6}>
      <path d="M6 6l12 12M18 6L6 18" />
    </Glyph>
  );
}

export function CheckGlyph({ size = 12 }: { size?: number }) {
  return (
    <Glyph size={size} strokePx={1.6}>
      <path d="M5 12.5l4.5 4.5L19 7.5" />
    </Glyph>
  );
}

export function ExpandGlyph({ size = 12, collapse = false }: { size?: number; collapse?: boolean }) {
  return (
    <Glyph size={size} strokePx={1.4}>
      {collapse ? (
        <path d="M4 20l6-6M10 19v-5H5M20 4l-6 6M14 5v5h5" />
      ) : (
        <path d="M10 14l-6 6M4 15v5h5M14 10l6-6M20 9V4h-5" />
      )}
    </Glyph>
  );
}
