// The settings window's copy of the engine's settings and the one path by
// which it is written back. Framework-free: the root reads it through
// useSyncExternalStore, handlers that must see the newest copy call
// getConfig().
//
// Rules:
// - A change is applied to the copy at once and saved 500 ms after the last
//   change, in one write holding every key changed meanwhile; a change of the
//   input device is saved at once. All writes go through one queue, so at most
//   one is in flight and they reach the engine in the order they started.
// - Every local change and every direct save raises the generation. A save
//   reply replaces the copy only while the generation is the one noted when
//   that save started; an older reply is dropped (a later save carries the
//   newer values).
// - Keys still waiting to be saved are laid over every reply and every reload,
//   so a reply never shows an older value for a key the user has changed.
// - A failed debounced save puts its keys back in front of what is pending
//   now; they go out with the next save. Nothing retries by itself.
// - A value older than one the engine has confirmed for the same key (a newer
//   save wrote it) is neither put back nor sent: it would undo the newer one.
// - The copy is only ever a settings object: a save whose reply is anything
//   else (null, a list) has failed, and such a read or replacement is refused.

import type { EngineConfig } from "../../../foundation/api";
import { errorTypeName } from "../../../foundation/errors";

export const CONFIG_SAVE_DEBOUNCE_MS = 500;

/** A change holding this key is saved at once. */
export const IMMEDIATE_SAVE_KEY = "audio_input_device";

export interface ConfigSaveQueue {
  /** Runs `save(patch)` after every earlier save; its own failure reaches only this caller. */
  save(patch: EngineConfig): Promise<EngineConfig>;
  /** Settles when every save started so far has finished. */
  idle(): Promise<void>;
}

/** One promise chain of saves: a failed step is absorbed by the chain, not by its caller. */
export function createConfigSaveQueue(save: (patch: EngineConfig) => Promise<EngineConfig>): ConfigSaveQueue {
  let tail: Promise<unknown> = Promise.resolve();
  return {
    save(patch) {
      const step = tail.then(() => save(patch));
      tail = step.catch(() => undefined);
      return step;
    },
    idle() {
      return tail.then(() => undefined);
    },
  };
}

export interface ConfigStoreSnapshot {
  /** The window's copy; null until the first read succeeded. */
  config: EngineConfig | null;
  /** Raised after every successful save through the queue. */
  saveRevision: number;
}

export interface ConfigStoreOptions {
  load: () => Promise<EngineConfig>;
  save: (patch: EngineConfig) => Promise<EngineConfig>;
  /** Uploads the captured log lines; never fails. */
  flushLogs: () => Promise<void>;
  /** A debounced save failed (the root shows its status message). */
  onSaveFailed?: (error: unknown) => void;
}

export interface ConfigStore {
  getSnapshot(): ConfigStoreSnapshot;
  subscribe(listener: () => void): () => void;
  /** The newest copy (for handlers that must not read a stale one). */
  getConfig(): EngineConfig | null;
  /**
   * Reads the settings at start or reconnect. The reply is taken while there
   * is no copy, or when nothing changed locally since the read began. Fails
   * when the read fails.
   */
  load(): Promise<void>;
  /** Applies a partial change to the copy and schedules its save. Nothing happens without a copy. */
  applyChange(patch: EngineConfig): void;
  /** A local change that the caller has saved itself (finishing onboarding): no write of its own. */
  applyLocal(patch: EngineConfig): void;
  /** Saves what is pending plus `patch` at once; null without a copy. Failures reach the caller. */
  saveNow(patch: EngineConfig): Promise<EngineConfig | null>;
  /** Waits for the queue, then saves what is pending plus `patch` (provider consent). */
  saveConsent(patch: EngineConfig): Promise<EngineConfig>;
  /** Reads the whole settings again; a failure is logged and leaves the copy. */
  reload(): Promise<void>;
  /** Replaces the copy with settings a view received from the engine. */
  replace(config: EngineConfig): void;
  /** Settles when every save started so far has finished. */
  idle(): Promise<void>;
  /** Sends what waits for the debounce now (the root goes away); the store stays usable. */
  dispose(): void;
}

const isEmpty = (patch: EngineConfig) => Object.keys(patch).length === 0;

const isSettings = (value: unknown): value is EngineConfig =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** The reply of a save or read when it is a settings object; a TypeError otherwise. */
function settingsOf(value: unknown): EngineConfig {
  if (!isSettings(value)) throw new TypeError("the engine's settings are not an object");
  return value;
}

function without(patch: EngineConfig, keys: readonly string[]): EngineConfig {
  const out: EngineConfig = { ...patch };
  for (const key of keys) delete out[key];
  return out;
}

/** Values on their way to the engine, each key with the time the user made its value. */
interface Stamped {
  values: EngineConfig;
  madeAt: Map<string, number>;
}

export function createConfigStore(options: ConfigStoreOptions): ConfigStore {
  const listeners = new Set<() => void>();
  let snapshot: ConfigStoreSnapshot = { config: null, saveRevision: 0 };
  // Every local change and every direct save takes the next tick; each value
  // on its way remembers the tick it was made at.
  let clock = 0;
  let pending: Stamped = { values: {}, madeAt: new Map() };
  // For each key, the tick of the newest value the engine confirmed.
  const confirmedAt = new Map<string, number>();
  // Saves that have not settled yet, oldest first.
  const inFlight: Stamped[] = [];
  let generation = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let armedBy: string[] = [];

  /** A value older than one the engine confirmed for its key would undo that one. */
  const outdated = (key: string, madeAt: number) => (confirmedAt.get(key) ?? -1) >= madeAt;

  // A write takes its values when its turn comes, so that a value confirmed
  // meanwhile by a newer save is not sent over it.
  const queue = createConfigSaveQueue((patch) => {
    const entry = inFlight.find((e) => e.values === patch);
    const live: EngineConfig = {};
    for (const [key, value] of Object.entries(patch)) {
      if (!entry || !outdated(key, entry.madeAt.get(key) ?? 0)) live[key] = value;
    }
    if (entry) entry.values = live;
    if (isEmpty(live) && !isEmpty(patch) && snapshot.config !== null) return Promise.resolve({ ...snapshot.config });
    return options.save(live);
  });

  const publish = (next: Partial<ConfigStoreSnapshot>) => {
    snapshot = { ...snapshot, ...next };
    for (const listener of [...listeners]) listener();
  };

  /** What the user changed and the engine has not confirmed yet. */
  const unsettled = (): EngineConfig => Object.assign({}, ...inFlight.map((e) => e.values), pending.values);

  const cancelTimer = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };

  /** Empties the pending patch into a save; returns what it held. */
  const takePending = (): Stamped => {
    const taken = pending;
    pending = { values: {}, madeAt: new Map() };
    return taken;
  };

  /**
   * Runs values through the queue, keeping them among the unsettled keys
   * until they settle. On success the engine holds them: a pending value of
   * the same key made earlier (put back by a failed save) is dropped, and a
   * key with no newer value on its way shows the value written (even when
   * the reply itself is dropped as older than a local change).
   */
  const send = async (entry: Stamped): Promise<EngineConfig> => {
    inFlight.push(entry);
    try {
      const reply = settingsOf(await queue.save(entry.values));
      const settled: EngineConfig = {};
      for (const [key, value] of Object.entries(entry.values)) {
        const madeAt = entry.madeAt.get(key) ?? 0;
        confirmedAt.set(key, Math.max(confirmedAt.get(key) ?? -1, madeAt));
        if ((pending.madeAt.get(key) ?? Infinity) < madeAt) {
          pending.values = without(pending.values, [key]);
          pending.madeAt.delete(key);
        }
        const newer =
          key in pending.values || inFlight.some((e) => e !== entry && key in e.values && (e.madeAt.get(key) ?? 0) > madeAt);
        if (!newer && snapshot.config !== null && !Object.is(snapshot.config[key], value)) settled[key] = value;
      }
      if (!isEmpty(settled)) publish({ config: { ...snapshot.config, ...settled } });
      return reply;
    } finally {
      inFlight.splice(inFlight.indexOf(entry), 1);
    }
  };

  /**
   * Puts the values of a failed save back in front of what is pending: not
   * over a newer pending value of the same key, nor over a newer value the
   * engine confirmed.
   */
  const putBack = (failed: Stamped, keys: readonly string[]) => {
    const back: EngineConfig = {};
    for (const key of keys) {
      if (!(key in failed.values)) continue;
      const madeAt = failed.madeAt.get(key) ?? 0;
      if ((pending.madeAt.get(key) ?? -1) >= madeAt || outdated(key, madeAt)) continue;
      back[key] = failed.values[key];
      pending.madeAt.set(key, madeAt);
    }
    pending.values = { ...back, ...without(pending.values, Object.keys(back)) };
  };

  /** A save reply: replaces the copy when no local change came since `noted`. */
  const acceptReply = (reply: EngineConfig, noted: number) => {
    if (generation !== noted) return;
    publish({ config: { ...reply, ...pending.values } });
  };

  const flush = async () => {
    timer = null;
    const keys = armedBy;
    const taken = takePending();
    if (isEmpty(taken.values)) return;
    const noted = generation;
    try {
      const reply = await send(taken);
      acceptReply(reply, noted);
      publish({ saveRevision: snapshot.saveRevision + 1 });
      console.log(`[Config] save result=success keys_changed=${keys.join(",")}`);
      void options.flushLogs().catch(() => undefined);
    } catch (err) {
      putBack(taken, Object.keys(taken.values));
      console.error(`[Config] save failed error_type=${errorTypeName(err)}`);
      void options.flushLogs().catch(() => undefined);
      options.onSaveFailed?.(err);
    }
  };

  const arm = (patch: EngineConfig) => {
    cancelTimer();
    armedBy = Object.keys(patch);
    if (IMMEDIATE_SAVE_KEY in patch) void flush();
    else timer = setTimeout(() => void flush(), CONFIG_SAVE_DEBOUNCE_MS);
  };

  /**
   * A direct save of everything pending plus `patch`; on failure the taken
   * values whose keys `giveBack` names return to the pending patch.
   */
  const saveDirect = async (patch: EngineConfig, giveBack: (taken: EngineConfig) => string[]): Promise<EngineConfig> => {
    cancelTimer();
    const taken = takePending();
    generation += 1;
    clock += 1;
    const noted = generation;
    const entry: Stamped = { values: { ...taken.values, ...patch }, madeAt: new Map(taken.madeAt) };
    for (const key of Object.keys(patch)) entry.madeAt.set(key, clock);
    try {
      const reply = await send(entry);
      acceptReply(reply, noted);
      publish({ saveRevision: snapshot.saveRevision + 1 });
      return reply;
    } catch (err) {
      putBack(taken, giveBack(taken.values));
      throw err;
    }
  };

  return {
    getSnapshot: () => snapshot,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    getConfig: () => snapshot.config,

    async load() {
      const noted = generation;
      const config = settingsOf(await options.load());
      if (snapshot.config === null || generation === noted) {
        publish({ config: { ...config, ...unsettled() } });
      }
    },

    applyChange(patch) {
      if (snapshot.config === null) return;
      clock += 1;
      pending.values = { ...pending.values, ...patch };
      for (const key of Object.keys(patch)) pending.madeAt.set(key, clock);
      generation += 1;
      publish({ config: { ...snapshot.config, ...patch } });
      arm(patch);
    },

    applyLocal(patch) {
      if (snapshot.config === null) return;
      generation += 1;
      publish({ config: { ...snapshot.config, ...patch } });
    },

    async saveNow(patch) {
      if (snapshot.config === null) return null;
      // Pending keys of other changes that were taken along go back on failure.
      return saveDirect(patch, (taken) => Object.keys(without(taken, Object.keys(patch))));
    },

    async saveConsent(patch) {
      await queue.idle();
      return saveDirect(patch, (taken) => Object.keys(taken));
    },

    async reload() {
      try {
        const config = settingsOf(await options.load());
        publish({ config: { ...config, ...unsettled() } });
      } catch (err) {
        console.error(`[Config] reload failed error_type=${errorTypeName(err)}`);
      }
    },

    replace(config) {
      if (!isSettings(config)) {
        console.error("[Config] replace refused reason=not_an_object");
        return;
      }
      publish({ config: { ...config, ...unsettled() } });
    },

    idle: () => queue.idle(),

    dispose() {
      if (timer !== null) {
        cancelTimer();
        void flush();
      }
    },
  };
}
