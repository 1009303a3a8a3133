// The voice-sample player: one audio element for every voice picker of the
// settings window, so starting one sample stops any other. Its rate and
// volume follow the speech settings while a sample plays.
//
// The samples are the window's own files, but the desktop web view's media
// pipeline cannot read the window's own URL scheme: each sample is read with
// fetch and played from an object URL. A picker reads its list's samples
// ahead, so a click plays at once, still within the click's user gesture.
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
  /** The sample's own path, for whoever looks at the element. */
  dataset: { sample?: string };
  play(): Promise<void>;
  pause(): void;
  addEventListener(type: "ended" | "error", listener: () => void): void;
}

/** Reads a sample and gives a URL the audio element can play. */
export type SampleLoader = (url: string) => Promise<string>;

export async function loadAsObjectUrl(url: string): Promise<string> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: ${response.status}`);
  return URL.createObjectURL(await response.blob());
}

export class SamplePlayer {
  private audio: SampleAudio | null = null;
  private loadedKey: string | null = null;
  private state: SamplePlayerState = { playingKey: null, error: false };
  private readonly listeners = new Set<() => void>();
  /** Object URLs by sample path, kept for the window's life (a few hundred KB at most). */
  private readonly loaded = new Map<string, string>();
  private readonly loading = new Map<string, Promise<string>>();

  constructor(
    private readonly makeAudio: () => SampleAudio = () => new Audio(),
    private readonly load: SampleLoader = loadAsObjectUrl,
  ) {}

  private fetchSample(url: string): Promise<string> {
    let pending = this.loading.get(url);
    if (!pending) {
      pending = this.load(url).then(
        (playable) => {
          this.loaded.set(url, playable);
          this.loading.delete(url);
          return playable;
        },
        (error: unknown) => {
          // a later attempt reads it again
          this.loading.delete(url);
          throw error;
        },
      );
      this.loading.set(url, pending);
    }
    return pending;
  }

  /** Reads these voices' samples ahead of a click. */
  prefetch(engine: string, voiceIds: readonly string[]): void {
    for (const id of voiceIds) {
      const url = sampleUrl(engine, id);
      if (url !== null && !this.loaded.has(url)) this.fetchSample(url).catch(() => undefined);
    }
  }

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
    this.set({ playingKey: key, error: false });
    const playable = this.loaded.get(url);
    if (playable !== undefined) {
      this.start(audio, key, url, playable, speed, volume);
      return;
    }
    this.fetchSample(url).then(
      (loaded) => {
        // only while it is still the one wanted
        if (this.state.playingKey === key) this.start(audio, key, url, loaded, speed, volume);
      },
      () => this.refused(key),
    );
  }

  private start(audio: SampleAudio, key: string, url: string, playable: string, speed: unknown, volume: unknown): void {
    if (this.loadedKey !== key) {
      audio.src = playable;
      audio.dataset.sample = url;
      this.loadedKey = key;
    }
    audio.playbackRate = clampRate(speed);
    audio.volume = clampVolume(volume);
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
  prefetch: (engine: string, voiceIds: readonly string[]) => void;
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
      prefetch: (engine: string, voiceIds: readonly string[]) => player.prefetch(engine, voiceIds),
    }),
    [state, player, speed, volume],
  );
}

/** Reads the samples of a listed engine's voices ahead of a click. */
export function usePrefetchSamples(player: VoiceSamplePlayer, engine: string, voices: readonly { id: string }[]): void {
  const { prefetch } = player;
  useEffect(() => {
    if (voices.length > 0) prefetch(engine, voices.map((v) => v.id));
  }, [prefetch, engine, voices]);
}
