// Cancel, the level meter and Finish, for a dictation started in the HUD.
import { useState } from "react";
import { CheckGlyph, CrossGlyph } from "../../../overlay/glyphs";
import type { AudioLevel } from "../dictation/controller";
import { LevelMeter } from "./LevelMeter";

export interface RecordingControlsProps {
  disabled: boolean;
  level: AudioLevel;
  onCancel(): void;
  onFinish(): void;
  reducedMotion: boolean;
  testId?: string;
}

export function RecordingControls({ disabled, level, onCancel, onFinish, reducedMotion, testId = "hud-recording-controls" }: RecordingControlsProps) {
  return (
    <div
      data-testid={testId}
      style={{ display: "flex", alignItems: "center", justifyContent: "space-between", width: "100%", height: "100%", padding: "0 4px", boxSizing: "border-box" }}
    >
      <RoundButton kind="cancel" disabled={disabled} onPress={onCancel} reducedMotion={reducedMotion} />
      <LevelMeter running level={level} reducedMotion={reducedMotion} />
      <RoundButton kind="finish" disabled={disabled} onPress={onFinish} reducedMotion={reducedMotion} />
    </div>
  );
}

function RoundButton({ kind, disabled, onPress, reducedMotion }: { kind: "cancel" | "finish"; disabled: boolean; onPress(): void; reducedMotion: boolean }) {
  const [hover, setHover] = useState(false);
  const [pressed, setPressed] = useState(false);
  const cancel = kind === "cancel";
  const hot = !disabled && (hover || pressed);
  const style = cancel
    ? {
        color: hot ? "var(--color-rose)" : "var(--color-steel)",
        background: hot
          ? `color-mix(in srgb, var(--surface-control), var(--color-rose) ${pressed ? 22 : 15}%)`
          : "var(--surface-control)",
        border: `1px solid color-mix(in srgb, ${hot ? "var(--color-rose)" : "var(--color-steel)"} ${hot ? (pressed ? 48 : 38) : 22}%, transparent)`,
      }
    : {
        color: "#fff",
        background: "var(--accent-fill)",
        border: `1px solid ${hot ? "color-mix(in srgb, var(--color-frost) 55%, transparent)" : "var(--border-accent)"}`,
        filter: hot ? `brightness(${pressed ? 0.94 : 1.08})` : undefined,
      };
  return (
    <button
      type="button"
      aria-label={cancel ? "Cancel dictation" : "Finish and type"}
      tabIndex={-1}
      data-hud-interactive=""
      disabled={disabled}
      onPointerDown={(e) => {
        e.stopPropagation();
        setPressed(true);
      }}
      onPointerUp={() => setPressed(false)}
      onPointerEnter={() => setHover(true)}
      onPointerLeave={() => {
        setHover(false);
        setPressed(false);
      }}
      onClick={() => {
        if (!disabled) onPress();
      }}
      className={reducedMotion ? undefined : "tq-press"}
      style={{
        width: 24,
        height: 24,
        borderRadius: 999,
        padding: 0,
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
        flexShrink: 0,
        boxSizing: "border-box",
        cursor: disabled ? "default" : "pointer",
        opacity: disabled ? 0.45 : 1,
        transition: "color 140ms, background 140ms, border-color 140ms, filter 140ms, transform 140ms",
        ...style,
      }}
    >
      {cancel ? <CrossGlyph size={12} /> : <CheckGlyph size={12} />}
    </button>
  );
}
