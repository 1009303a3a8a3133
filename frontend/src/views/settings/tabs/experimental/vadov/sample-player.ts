// The voice-sample player: one audio element for every voice picker of the
// settings window, so starting one sample stops any other. Its rate and
// volume follow the speech settings while a sample plays.
import { useEffect, useMemo, useSyncExternalStore } from "react";
import { clampRate, clampVolume, sampleKey, sampleUrl } from "./voice";

export interface SamplePlayerState {
  /** "<engine>/<voice id>" of the sample playing, or null. */
  playingKey: string | null;
  /** The last sample failed to play. */
  error: boolean;
}

/** The part of an audio element the player uses. */
export interface SampleAudio {
  src: string;
  currentTime: number;
  playbackRate: number;
  volume: number;
  play(): Promise<void>;
  pause(): void;
  addEventListener(type: "ended" | "error", listener: () => void): void;
}

export class SamplePlayer {
  private audio: SampleAudio | null = null;
  private loadedKey: string | null = null;
  private state: SamplePlayerState = { playingKey: null, error: false };
  private readonly listeners = new Set<() => void>();

  constructor(private readonly makeAudio: () => SampleAudio = () => new Audio()) {}

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  getState = (): SamplePlayerState => this.state;

  private set(patch: Partial<SamplePlayerState>): void {
    this.state = { ...this.state, ...patch };
    for (const l of this.listeners) l();
  }

  private element(): SampleAudio {
    if (!this.audio) {
      const audio = this.makeAudio();
      audio.addEventListener("ended", () => {
        audio.currentTime = 0;
        this.loadedKey = null;
        this.set({ playingKey: null });
      });
      audio.addEventListener("error", () => {
        this.loadedKey = null;
        this.set({ playingKey: null, error: true });
      });
      this.audio = audio;
    }
    return this.audio;
  }

  /** Plays a voice's sample, or pauses it when it is the one playing. */
  toggle(engine: string, voiceId: string, speed: unknown, volume: unknown): void {
    const key = sampleKey(engine, voiceId);
    const audio = this.element();
    if (this.state.playingKey === key) {
      audio.pause();
      this.set({ playingKey: null });
      return;
    }
    audio.pause();
    audio.currentTime = 0;
    const url = sampleUrl(engine, voiceId);
    if (url === null) {
      this.set({ playingKey: null, error: true });
      return;
    }
    if (this.loadedKey !== key) {
      audio.src = url;
      this.loadedKey = key;
    }
    audio.playbackRate = clampRate(speed);
    audio.volume = clampVolume(volume);
    this.set({ playingKey: key, error: false });
    let started: Promise<void>;
    try {
      started = audio.play();
    } catch {
      this.refused(key);
      return;
    }
    Promise.resolve(started).catch(() => this.refused(key));
  }

  /** A refused start counts only while that sample is still the one wanted (a newer one pauses it). */
  private refused(key: string): void {
    if (this.state.playingKey !== key) return;
    this.set({ playingKey: null, error: true });
  }

  /** Follows the speech settings while a sample plays. */
  follow(speed: unknown, volume: unknown): void {
    if (!this.audio || this.state.playingKey === null) return;
    this.audio.playbackRate = clampRate(speed);
    this.audio.volume = clampVolume(volume);
  }

  stopAll(): void {
    if (this.audio) {
      this.audio.pause();
      this.audio.currentTime = 0;
    }
    this.loadedKey = null;
    if (this.state.playingKey !== null) this.set({ playingKey: null });
  }
}

/** The settings window's one player. */
export const samplePlayer = new SamplePlayer();

export interface VoiceSamplePlayer extends SamplePlayerState {
  toggle: (engine: string, voiceId: string) => void;
  stopAll: () => void;
}

/** The shared player for a surface; it stops every sample when the surface goes away. */
export function useVoiceSamplePlayer(speed: unknown, volume: unknown, player: SamplePlayer = samplePlayer): VoiceSamplePlayer {
  const state = useSyncExternalStore(player.subscribe, player.getState);
  useEffect(() => {
    player.follow(speed, volume);
  }, [player, speed, volume]);
  useEffect(() => () => player.stopAll(), [player]);
  return useMemo(
    () => ({
      ...state,
      toggle: (engine: string, voiceId: string) => player.toggle(engine, voiceId, speed, volume),
      stopAll: () => player.stopAll(),
    }),
    [state, player, speed, volume],
  );
}
