// A transcript's recording: play and pause, its waveform as a seek slider
// (pointer or arrow keys), the time, the playback speed, and saving a copy
// of the WAV where the person chooses.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type PointerEvent } from "react";
import { LONG_REQUEST_TIMEOUT_MS, withTimeout } from "../../../../foundation/api";
import { errorTypeName } from "../../../../foundation/errors";
import { Spinner, cn } from "../../../../ui";
import { PauseIcon, PlayIcon, SaveIcon } from "./transcript-icons";
import {
  BAR_GAP_PX,
  BAR_WIDTH_PX,
  PLAYBACK_SPEEDS,
  SEEK_STEP_S,
  audioCopyFileName,
  barHeight,
  clamp01,
  downsamplePeaks,
  formatPlayerTime,
  waveformBarCount,
  waveformPeaks,
} from "./transcripts-model";

export interface TranscriptAudioPlayerProps {
  peaks: unknown;
  src: string;
  durationMs: number;
  createdAt: string;
}

/**
 * Saves the recording where the person chooses: the save dialog first (a
 * dismissed dialog does nothing), then the bytes from the engine, written
 * to exactly that path. The bytes grow with the recording: they get the
 * long time-out, after which the save fails like any other.
 */
export async function saveAudioCopy(src: string, createdAt: string): Promise<"saved" | "cancelled"> {
  const [dialog, fs] = await Promise.all([import("@appshell/dialog"), import("@appshell/fs")]);
  const path = await dialog.save({ defaultPath: audioCopyFileName(createdAt), filters: [{ name: "Audio", extensions: ["wav"] }] });
  if (path === null) return "cancelled";
  const bytes = await withTimeout(LONG_REQUEST_TIMEOUT_MS, async (signal) => {
    const reply = await fetch(src, { cache: "no-store", credentials: "omit", signal });
    if (reply.status < 200 || reply.status > 299) throw new Error(`audio fetch ${reply.status}`);
    return new Uint8Array(await reply.arrayBuffer());
  });
  await fs.writeFile(path, bytes);
  return "saved";
}

export function TranscriptAudioPlayer({ peaks, src, durationMs, createdAt }: TranscriptAudioPlayerProps) {
  const audio = useRef<HTMLAudioElement | null>(null);
  const wave = useRef<HTMLDivElement | null>(null);
  const [playing, setPlaying] = useState(false);
  const [time, setTime] = useState(0);
  const [elementDuration, setElementDuration] = useState<number | null>(null);
  const [speed, setSpeed] = useState(0);
  const [saving, setSaving] = useState(false);
  const [width, setWidth] = useState<number | null>(null);
  const seeking = useRef(false);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const duration = elementDuration !== null && Number.isFinite(elementDuration) && elementDuration > 0 ? elementDuration : Math.max(0, durationMs / 1000);

  useLayoutEffect(() => {
    const el = wave.current;
    if (!el) return;
    setWidth(el.clientWidth);
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => setWidth(el.clientWidth));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  const allPeaks = useMemo(() => waveformPeaks(peaks), [peaks]);
  const bars = useMemo(() => downsamplePeaks(allPeaks, waveformBarCount(allPeaks.length, width)), [allPeaks, width]);
  const played = duration > 0 ? clamp01(time / duration) : 0;

  const seekTo = (fraction: number) => {
    const t = clamp01(fraction) * duration;
    const el = audio.current;
    if (el) {
      try {
        el.currentTime = t;
      } catch {
        // no media yet: the time shows where playback will start
      }
    }
    setTime(t);
  };
  const seekFromPointer = (e: PointerEvent<HTMLDivElement>) => {
    const rect = e.currentTarget.getBoundingClientRect();
    if (rect.width > 0) seekTo((e.clientX - rect.left) / rect.width);
  };
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key !== "ArrowLeft" && e.key !== "ArrowRight") return;
    e.preventDefault();
    if (duration <= 0) return;
    seekTo((time + (e.key === "ArrowRight" ? SEEK_STEP_S : -SEEK_STEP_S)) / duration);
  };

  const toggle = () => {
    const el = audio.current;
    if (!el) return;
    if (playing) {
      el.pause();
      return;
    }
    el.playbackRate = PLAYBACK_SPEEDS[speed]!;
    void el.play().catch(() => undefined);
  };

  const cycleSpeed = () => {
    const next = (speed + 1) % PLAYBACK_SPEEDS.length;
    setSpeed(next);
    if (audio.current) audio.current.playbackRate = PLAYBACK_SPEEDS[next]!;
  };

  const save = () => {
    if (saving) return;
    setSaving(true);
    saveAudioCopy(src, createdAt)
      .catch((err) => console.error(`[Transcripts] save audio failed error_type=${errorTypeName(err)}`))
      .finally(() => {
        if (live.current) setSaving(false);
      });
  };

  const rate = PLAYBACK_SPEEDS[speed]!;
  const wholeSeconds = Math.floor(duration);
  return (
    <div data-slot="audio-player" className="mt-3 flex items-center gap-3 rounded-(--radius-input) border border-(--border-hairline) bg-(--surface-control) px-3 py-2.5">
      <audio
        ref={audio}
        src={src}
        preload="metadata"
        onLoadedMetadata={(e) => setElementDuration(e.currentTarget.duration)}
        onDurationChange={(e) => setElementDuration(e.currentTarget.duration)}
        onPlay={() => setPlaying(true)}
        onPause={() => setPlaying(false)}
        onTimeUpdate={(e) => {
          if (!seeking.current) setTime(e.currentTarget.currentTime);
        }}
        onEnded={(e) => {
          setPlaying(false);
          e.currentTarget.currentTime = 0;
          setTime(0);
        }}
      />
      <button
        type="button"
        aria-label={playing ? "Pause" : "Play"}
        onClick={toggle}
        className="inline-flex size-8 shrink-0 items-center justify-center rounded-full bg-(image:--accent-fill) text-white shadow-[0_2px_10px_-2px_color-mix(in_srgb,var(--color-frost)_60%,transparent)] transition-shadow hover:shadow-frost-glow"
      >
        {playing ? <PauseIcon size={13} /> : <PlayIcon size={13} />}
      </button>
      <div
        ref={wave}
        role="slider"
        tabIndex={0}
        aria-label="Seek"
        aria-valuemin={0}
        aria-valuemax={wholeSeconds}
        aria-valuenow={Math.min(wholeSeconds, Math.floor(time))}
        aria-valuetext={`${formatPlayerTime(time)} of ${formatPlayerTime(duration)}`}
        data-slot="waveform"
        data-bars={bars.length}
        onKeyDown={onKeyDown}
        onPointerDown={(e) => {
          e.currentTarget.setPointerCapture?.(e.pointerId);
          seeking.current = true;
          seekFromPointer(e);
        }}
        onPointerMove={(e) => {
          if (seeking.current && e.currentTarget.hasPointerCapture?.(e.pointerId)) seekFromPointer(e);
        }}
        onPointerUp={() => {
          seeking.current = false;
        }}
        onPointerCancel={() => {
          seeking.current = false;
        }}
        className="flex h-8 min-w-0 flex-1 cursor-pointer touch-none items-center rounded-md outline-none focus-visible:ring-2 focus-visible:ring-frost/60"
        style={{ gap: BAR_GAP_PX }}
      >
        {bars.map((peak, i) => (
          <span
            key={i}
            aria-hidden="true"
            className="shrink-0 rounded-full"
            style={{
              width: BAR_WIDTH_PX,
              height: barHeight(peak),
              background: i / bars.length <= played ? "var(--accent-fill)" : "color-mix(in srgb, var(--color-steel) 35%, transparent)",
            }}
          />
        ))}
      </div>
      <span className="shrink-0 text-[11.5px] font-semibold text-steel tabular-nums">
        {formatPlayerTime(time)} / {formatPlayerTime(duration)}
      </span>
      <button
        type="button"
        aria-label={`Playback speed ${rate}x`}
        onClick={cycleSpeed}
        className="shrink-0 rounded-md px-1.5 py-0.5 text-[11.5px] font-bold text-steel tabular-nums transition-colors hover:bg-(--surface-hover) hover:text-slate"
      >
        {rate}x
      </button>
      <button
        type="button"
        aria-label="Save a copy"
        aria-busy={saving || undefined}
        onClick={save}
        className={cn(
          "inline-flex size-7 shrink-0 items-center justify-center rounded-full text-steel transition-colors hover:bg-(--surface-hover) hover:text-slate",
        )}
      >
        {saving ? <Spinner className="size-3" /> : <SaveIcon size={14} />}
      </button>
    </div>
  );
}
