// The small square mark of an enhancement profile: a line glyph, the first
// letter of the profile's name, or a dot. Shared by the HUD and the settings
// window; it imports nothing else of either.
import type { CSSProperties, ReactNode } from "react";
import { profileMarkContent, type ProfileIconKey } from "./profile-icons";

export type ProfileMarkSize = 16 | 20 | 24 | 32;

export const PROFILE_MARK_SIZES: Readonly<Record<ProfileMarkSize, { radius: number; glyph: number; stroke: number; letter: number }>> =
  Object.freeze({
    16: { radius: 5, glyph: 10, stroke: 1.25, letter: 9 },
    20: { radius: 6, glyph: 13, stroke: 1.4, letter: 11 },
    24: { radius: 7, glyph: 15, stroke: 1.5, letter: 13 },
    32: { radius: 9, glyph: 18, stroke: 1.6, letter: 15 },
  });

export interface ProfileMarkAppearance {
  background?: string;
  border?: string;
  boxShadow?: string;
  ink?: string;
}

export interface ProfileMarkProps {
  profileId?: string | null;
  name?: string | null;
  iconKey?: string | null;
  size: ProfileMarkSize;
  testId?: string;
  appearance?: ProfileMarkAppearance;
}

// Line drawings on a 24-unit grid.
const GLYPHS: Readonly<Record<ProfileIconKey, ReactNode>> = {
  chat: <path d="M6.5 4h11A2.5 2.5 0 0 1 20 6.5v7a2.5 2.5 0 0 1-2.5 2.5H11l-4.5 4v-4A2.5 2.5 0 0 1 4 13.5v-7A2.5 2.5 0 0 1 6.5 4z" />,
  code: <path d="M9 7l-5 5 5 5M15 7l5 5-5 5" />,
  mail: (
    <>
      <rect x="3" y="5.5" width="18" height="13" rx="2.5" />
      <path d="M3.8 7.2l8.2 6 8.2-6" />
    </>
  ),
  document: <path d="M14 3H7.5A1.5 1.5 0 0 0 6 4.5v15A1.5 1.5 0 0 0 7.5 21h9a1.5 1.5 0 0 0 1.5-1.5V7zM14 3v4h4" />,
  note: (
    <>
      <rect x="4" y="4" width="16" height="16" rx="3" />
      <path d="M8 10h8M8 14h5" />
    </>
  ),
  terminal: <path d="M5 7l5 5-5 5M12.5 18H19" />,
  checklist: (
    <>
      <rect x="4" y="4" width="16" height="16" rx="3" />
      <path d="M8.5 12.5l2.5 2.5 4.5-5" />
    </>
  ),
  calendar: (
    <>
      <rect x="4" y="5.5" width="16" height="14.5" rx="2.5" />
      <path d="M4 10h16M8.5 3.5v4M15.5 3.5v4" />
    </>
  ),
  people: (
    <>
      <circle cx="9" cy="8.5" r="3.2" />
      <path d="M3.5 19.5c0-3.3 2.4-5.5 5.5-5.5s5.5 2.2 5.5 5.5M15.5 5.6a3 3 0 0 1 0 5.8M17 14.3c2 .7 3.5 2.5 3.5 5.2" />
    </>
  ),
  sparkle: (
    <path d="M12 3l1.9 5.6a2 2 0 0 0 1.3 1.3L21 12l-5.8 2.1a2 2 0 0 0-1.3 1.3L12 21l-1.9-5.6a2 2 0 0 0-1.3-1.3L3 12l5.8-2.1a2 2 0 0 0 1.3-1.3z" />
  ),
  search: (
    <>
      <circle cx="10.5" cy="10.5" r="6" />
      <path d="M15 15l5 5" />
    </>
  ),
  pen: <path d="M15.5 4.5l4 4L9 19l-5 1 1-5zM13.5 6.5l4 4" />,
  book: <path d="M12 6.5C10 5 7 4.5 4 5v13c3-.5 6 0 8 1.5 2-1.5 5-2 8-1.5V5c-3-.5-6 0-8 1.5zM12 6.5v13" />,
  globe: (
    <>
      <circle cx="12" cy="12" r="8.5" />
      <path d="M3.5 12h17M12 3.5c2.4 2.3 3.6 5.1 3.6 8.5s-1.2 6.2-3.6 8.5c-2.4-2.3-3.6-5.1-3.6-8.5s1.2-6.2 3.6-8.5z" />
    </>
  ),
};

export function ProfileMark({ profileId, name, iconKey, size, testId = "profile-mark", appearance }: ProfileMarkProps) {
  const dims = PROFILE_MARK_SIZES[size];
  const content = profileMarkContent(profileId, iconKey, name);
  const ink = appearance?.ink ?? "var(--color-slate)";
  const style: CSSProperties = {
    width: size,
    height: size,
    borderRadius: dims.radius,
    background: appearance?.background ?? "var(--surface-control)",
    border: appearance?.border ?? "1px solid var(--border-hairline)",
    boxShadow: appearance?.boxShadow ?? "inset 0 1px 0 var(--rim-specular)",
    color: ink,
    flexShrink: 0,
    display: "inline-flex",
    alignItems: "center",
    justifyContent: "center",
    boxSizing: "border-box",
    transition: "background-color 200ms, border-color 200ms, color 200ms, box-shadow 200ms",
  };
  return (
    <span
      aria-hidden="true"
      data-testid={testId}
      data-profile-icon={content.kind === "glyph" ? content.key : content.kind}
      style={style}
    >
      {content.kind === "glyph" && (
        <svg
          width={dims.glyph}
          height={dims.glyph}
          viewBox="0 0 24 24"
          fill="none"
          stroke="currentColor"
          strokeWidth={(dims.stroke * 24) / dims.glyph}
          strokeLinecap="round"
          strokeLinejoin="round"
        >
          {GLYPHS[content.key]}
        </svg>
      )}
      {content.kind === "letter" && (
        <span style={{ fontFamily: "var(--font-body)", fontWeight: 600, lineHeight: 1, fontSize: dims.letter, letterSpacing: 0 }}>
          {content.letter}
        </span>
      )}
      {content.kind === "empty" && <span style={{ width: 4, height: 4, borderRadius: 2, background: ink }} />}
    </span>
  );
}
