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

function without(patch: EngineConfig, keys: readonly string[]): EngineConfig {
  const out: EngineConfig = { ...patch };
  for (const key of keys) delete out[key];
  return out;
}

export function createConfigStore(options: ConfigStoreOptions): ConfigStore {
  const queue = createConfigSaveQueue(options.save);
  const listeners = new Set<() => void>();
  let snapshot: ConfigStoreSnapshot = { config: null, saveRevision: 0 };
  let pending: EngineConfig = {};
  // Patches handed to saves that have not settled yet, oldest first.
  const inFlight: EngineConfig[] = [];
  let generation = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let armedBy: string[] = [];

  const publish = (next: Partial<ConfigStoreSnapshot>) => {
    snapshot = { ...snapshot, ...next };
    for (const listener of [...listeners]) listener();
  };

  /** What the user changed and the engine has not confirmed yet. */
  const unsettled = (): EngineConfig => Object.assign({}, ...inFlight, pending);

  const cancelTimer = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };

  /** Runs one patch through the queue, keeping it among the unsettled keys until it settles. */
  const send = async (patch: EngineConfig): Promise<EngineConfig> => {
    inFlight.push(patch);
    try {
      return await queue.save(patch);
    } finally {
      inFlight.splice(inFlight.indexOf(patch), 1);
    }
  };

  /** A save reply: replaces the copy when no local change came since `noted`. */
  const acceptReply = (reply: EngineConfig, noted: number) => {
    if (generation !== noted) return;
    publish({ config: { ...reply, ...pending } });
  };

  const flush = async () => {
    timer = null;
    const keys = armedBy;
    const taken = pending;
    pending = {};
    if (isEmpty(taken)) return;
    const noted = generation;
    try {
      const reply = await send(taken);
      acceptReply(reply, noted);
      publish({ saveRevision: snapshot.saveRevision + 1 });
      console.log(`[Config] save result=success keys_changed=${keys.join(",")}`);
      void options.flushLogs().catch(() => undefined);
    } catch (err) {
      pending = { ...taken, ...pending };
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

  /** A direct save of everything pending plus `patch`; `putBack` decides what returns on failure. */
  const saveDirect = async (
    patch: EngineConfig,
    putBack: (taken: EngineConfig) => EngineConfig,
  ): Promise<EngineConfig> => {
    cancelTimer();
    const taken = pending;
    pending = {};
    generation += 1;
    const noted = generation;
    try {
      const reply = await send({ ...taken, ...patch });
      acceptReply(reply, noted);
      publish({ saveRevision: snapshot.saveRevision + 1 });
      return reply;
    } catch (err) {
      pending = { ...putBack(taken), ...pending };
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
      const config = await options.load();
      if (snapshot.config === null || generation === noted) {
        publish({ config: { ...config, ...unsettled() } });
      }
    },

    applyChange(patch) {
      if (snapshot.config === null) return;
      pending = { ...pending, ...patch };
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
      return saveDirect(patch, (taken) => without(taken, Object.keys(patch)));
    },

    async saveConsent(patch) {
      await queue.idle();
      return saveDirect(patch, (taken) => taken);
    },

    async reload() {
      try {
        const config = await options.load();
        publish({ config: { ...config, ...unsettled() } });
      } catch (err) {
        console.error(`[Config] reload failed error_type=${errorTypeName(err)}`);
      }
    },

    replace(config) {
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
