// The recording control's vessel: a thin bar at rest that opens into a Start
// dictation button under the pointer (the recording control window), and the
// same vessel grown to hold the arming glyph and the recording controls (the
// HUD). One component, so the HUD's arming control takes over the launcher's
// shape in the same place.
import { useState, type ReactNode } from "react";
import {
  RECORDING_CONTROL_ACTIVE_W,
  RECORDING_CONTROL_H,
  RECORDING_CONTROL_LAUNCHER_W,
  RECORDING_CONTROL_SEED_H,
  RECORDING_CONTROL_SEED_W,
} from "./geometry";
import { MicrophoneGlyph } from "./glyphs";
import { CrossFade, useAnimatedStyle, type MotionSpec } from "./motion";

export interface PersistentRecordingControlProps {
  expanded: boolean;
  active?: boolean;
  /** What the active vessel holds; it cross-fades when `activeKey` changes. */
  activeContent?: ReactNode;
  activeKey?: string;
  parked?: boolean;
  returningFromActive?: boolean;
  desktopBorder: string;
  desktopHighlight: string;
  connected: boolean;
  pending: boolean;
  onStart?: () => void;
  reducedMotion: boolean;
}

const REST_SPRING: MotionSpec = { kind: "spring", damping: 26, stiffness: 420 };
const GROW_SPRING: MotionSpec = { kind: "spring", damping: 20, stiffness: 300 };
const RETURN_SPRING: MotionSpec = { kind: "spring", damping: 24, stiffness: 260 };

function sizeOf(active: boolean, expanded: boolean) {
  if (active) return { width: RECORDING_CONTROL_ACTIVE_W, height: RECORDING_CONTROL_H };
  if (expanded) return { width: RECORDING_CONTROL_LAUNCHER_W, height: RECORDING_CONTROL_H };
  return { width: RECORDING_CONTROL_SEED_W, height: RECORDING_CONTROL_SEED_H };
}

export function PersistentRecordingControl(props: PersistentRecordingControlProps) {
  const { expanded, active = false, parked = false, returningFromActive = false, reducedMotion } = props;
  const returning = active && returningFromActive;
  // The HUD's control grows out of the launcher (or, coming back from a dictation, starts at its full width).
  const [initial] = useState(() =>
    active ? { width: returning ? RECORDING_CONTROL_ACTIVE_W : RECORDING_CONTROL_LAUNCHER_W, height: RECORDING_CONTROL_H } : undefined,
  );
  const vessel = useAnimatedStyle<HTMLDivElement>(
    sizeOf(active, expanded),
    active ? (returning ? RETURN_SPRING : GROW_SPRING) : REST_SPRING,
    reducedMotion,
    initial,
  );
  return (
    <div
      ref={vessel}
      data-testid="persistent-recording-vessel"
      data-parked={String(parked)}
      data-returning-from-active={String(returning)}
      data-active={String(active)}
      style={{
        position: "relative",
        borderRadius: 999,
        background: "var(--surface-overlay)",
        border: `1px solid ${props.desktopBorder}`,
        boxShadow: props.desktopHighlight,
        boxSizing: "border-box",
        overflow: "hidden",
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
        flexShrink: 0,
      }}
    >
      {active ? (
        <CrossFade id={props.activeKey ?? "content"} reducedMotion={reducedMotion}>
          {props.activeContent}
        </CrossFade>
      ) : expanded ? (
        <Launcher {...props} />
      ) : (
        <span data-testid="recording-control-seed" aria-hidden="true" />
      )}
    </div>
  );
}

function Launcher({ connected, pending, onStart, reducedMotion }: PersistentRecordingControlProps) {
  const [hovered, setHovered] = useState(false);
  const disabled = !connected || pending;
  return (
    <div data-testid="recording-control-launcher" style={{ display: "flex", alignItems: "center", justifyContent: "center" }}>
      <button
        type="button"
        aria-label="Start dictation"
        tabIndex={-1}
        data-hud-interactive=""
        disabled={disabled}
        className={reducedMotion ? undefined : "tq-press"}
        onPointerDown={(e) => e.stopPropagation()}
        onPointerEnter={() => setHovered(true)}
        onPointerLeave={() => setHovered(false)}
        onClick={() => {
          if (!disabled) onStart?.();
        }}
        style={{
          width: 32,
          height: 32,
          borderRadius: 999,
          border: "none",
          padding: 0,
          background: "transparent",
          display: "flex",
          alignItems: "center",
          justifyContent: "center",
          cursor: disabled ? "default" : "pointer",
          opacity: disabled ? 0.4 : 1,
          color: hovered && !disabled ? "var(--color-slate)" : "var(--color-steel)",
          transition: "color 140ms, transform 140ms",
        }}
      >
        <MicrophoneGlyph size={18} />
      </button>
    </div>
  );
}
