// The pill: a small rounded vessel with the level meter, the processing
// spinner, the profile mark or a notice. Its width follows its content.
import { useState, type ReactNode } from "react";
import { PILL_SPRING, useAnimatedStyle } from "../../../overlay/motion";
import { ProfileMark } from "../../../overlay/profile-mark/ProfileMark";
import { CLAUDE_PERMISSION_PILL_W } from "../../../overlay/geometry";
import type { AudioLevel } from "../dictation/controller";
import type { DictationState, HudPresentation } from "../dictation/model";
import { LevelMeter } from "./LevelMeter";
import { BlockedNotice, EnhanceErrorNotice, EnhanceTimeoutNotice, PinBadge } from "./Notices";
import { ProcessingSpinner } from "./ProcessingSpinner";

export { PILL_SPRING } from "../../../overlay/motion";
export const PILL_WIDTH_PROFILE = 100;

export type PillPresentation = Extract<HudPresentation, { mode: "pill" }>;

/** The profile the pill marks: a dictation that records or processes with a profile, and no pin badge. */
export function pillProfile(p: PillPresentation, d: DictationState) {
  if (p.pin !== null || (p.state !== "recording" && p.state !== "processing")) return null;
  if (!d.authoritative || d.recordingId === null || (d.phase !== "recording" && d.phase !== "processing")) return null;
  return d.profile;
}

/** The vessel's width for its content. */
export function pillWidth(p: PillPresentation, d: DictationState, hudOriginOrHold: boolean): number {
  if (hudOriginOrHold) return 112;
  if (p.pin === "pinned" || p.pin === "unpinned") return 120;
  if (p.pin === "routed") return 80;
  if (p.state === "permission") return CLAUDE_PERMISSION_PILL_W;
  if (p.state === "blocked" || p.state === "pin_failed" || p.state === "enhance_timeout" || p.state === "enhance_error") return 120;
  return pillProfile(p, d) ? PILL_WIDTH_PROFILE : 80;
}

export interface PillContentProps {
  presentation: PillPresentation;
  dictation: DictationState;
  level: AudioLevel;
  reducedMotion: boolean;
  /** The agent's permission pill, for the state "permission". */
  permission?: ReactNode;
}

export function PillContent({ presentation: p, dictation, level, reducedMotion, permission }: PillContentProps) {
  if (p.pin !== null) return <PinBadge variant={p.pin} reducedMotion={reducedMotion} />;
  switch (p.state) {
    case "pin_failed":
      return <PinBadge variant="failed" reducedMotion={reducedMotion} />;
    case "enhance_timeout":
      return <EnhanceTimeoutNotice provider={p.timeoutProvider ?? "custom"} reducedMotion={reducedMotion} />;
    case "enhance_error":
      return <EnhanceErrorNotice provider={p.errorProvider ?? "custom"} reducedMotion={reducedMotion} />;
    case "blocked":
      return <BlockedNotice reason={p.blockedReason ?? null} reducedMotion={reducedMotion} />;
    case "permission":
      return permission ?? null;
    default: {
      const indicator =
        p.state === "processing" ? (
          <ProcessingSpinner reducedMotion={reducedMotion} />
        ) : (
          <LevelMeter running={p.state === "recording"} level={level} reducedMotion={reducedMotion} />
        );
      const profile = pillProfile(p, dictation);
      if (!profile) return indicator;
      return (
        <div style={{ display: "flex", alignItems: "center", gap: 8 }}>
          <ProfileMark profileId={profile.profileId} name={profile.name} iconKey={profile.icon} size={16} testId="hud-profile-mark" />
          {indicator}
        </div>
      );
    }
  }
}

export interface PillVesselProps extends PillContentProps {
  shown: boolean;
  width: number;
  desktopBorder: string;
  elevation: string;
}

/**
 * The vessel. Mounted afresh for each showing, it enters at its content's width
 * (only scale and opacity animate in); while shown, its width follows its content.
 */
export function PillVessel({ shown, width, desktopBorder, elevation, ...content }: PillVesselProps) {
  const bare = content.presentation.state === "permission";
  const [entry] = useState(() => (shown ? { width, scale: 0.9, opacity: 0 } : undefined));
  const ref = useAnimatedStyle<HTMLDivElement>({ width, scale: shown ? 1 : 0.9, opacity: shown ? 1 : 0 }, PILL_SPRING, content.reducedMotion, entry);
  return (
    <div
      ref={ref}
      data-testid="hud-pill-vessel"
      data-state={content.presentation.pin ? `pin-${content.presentation.pin}` : content.presentation.state}
      style={{
        height: bare ? "auto" : 36,
        borderRadius: bare ? 0 : 999,
        boxSizing: "border-box",
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
        // the permission pill draws its own surface, corners and shadow
        overflow: bare ? "visible" : "hidden",
        flexShrink: 0,
        ...(bare
          ? {}
          : { background: "var(--surface-overlay)", border: `1px solid ${desktopBorder}`, boxShadow: elevation }),
      }}
    >
      <PillContent {...content} />
    </div>
  );
}
