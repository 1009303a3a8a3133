import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { EngineConfig } from "../../../foundation/api";
import { createConfigSaveQueue, createConfigStore, type ConfigStore } from "./config-store";

// The engine as the store sees it: every write waits until the test settles
// it, so the order of replies and changes is the test's to choose.
class FakeEngine {
  config: EngineConfig = { theme: "light", language: "en", audio_input_device: null, setup_completed: true };
  writes: Array<{ patch: EngineConfig; resolve: () => void; reject: (e: unknown) => void }> = [];
  loads: Array<{ resolve: (c?: EngineConfig) => void; reject: (e: unknown) => void }> = [];
  inFlight = 0;
  maxInFlight = 0;

  save = (patch: EngineConfig) =>
    new Promise<EngineConfig>((resolve, reject) => {
      this.inFlight += 1;
      this.maxInFlight = Math.max(this.maxInFlight, this.inFlight);
      const done = () => (this.inFlight -= 1);
      this.writes.push({
        patch,
        resolve: () => {
          done();
          this.config = { ...this.config, ...patch };
          resolve({ ...this.config });
        },
        reject: (e) => {
          done();
          reject(e);
        },
      });
    });

  load = () =>
    new Promise<EngineConfig>((resolve, reject) => {
      this.loads.push({ resolve: (c) => resolve({ ...(c ?? this.config) }), reject });
    });

  patches() {
    return this.writes.map((w) => w.patch);
  }
}

let engine: FakeEngine;
let store: ConfigStore;
let failures: unknown[];
let lines: string[];

const httpFailure = (code: string) => Object.assign(new Error(`400: {"error_code":"${code}"}`), { errorCode: code });

async function loaded(): Promise<void> {
  const done = store.load();
  engine.loads.shift()!.resolve();
  await done;
}

beforeEach(() => {
  vi.useFakeTimers();
  engine = new FakeEngine();
  failures = [];
  lines = [];
  for (const level of ["log", "error"] as const) {
    vi.spyOn(console, level).mockImplementation((...args: unknown[]) => void lines.push(String(args[0])));
  }
  store = createConfigStore({
    load: engine.load,
    save: engine.save,
    flushLogs: () => Promise.resolve(),
    onSaveFailed: (e) => failures.push(e),
  });
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("debounced saves", () => {
  it("sends three quick changes as one write 500 ms after the last, naming the last change's keys", async () => {
    await loaded();
    store.applyChange({ theme: "dark" });
    await vi.advanceTimersByTimeAsync(200);
    store.applyChange({ language: "de" });
    await vi.advanceTimersByTimeAsync(200);
    store.applyChange({ show_recording_control: false });
    expect(store.getConfig()).toMatchObject({ theme: "dark", language: "de", show_recording_control: false });

    await vi.advanceTimersByTimeAsync(499);
    expect(engine.writes).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(engine.patches()).toEqual([{ theme: "dark", language: "de", show_recording_control: false }]);

    engine.writes[0]!.resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.getSnapshot().saveRevision).toBe(1);
    expect(lines).toContain("[Config] save result=success keys_changed=show_recording_control");
  });

  it("saves a change of the input device at once, with what was waiting", async () => {
    await loaded();
    store.applyChange({ theme: "dark" });
    await vi.advanceTimersByTimeAsync(100);
    store.applyChange({ audio_input_device: "USB Microphone" });
    await vi.advanceTimersByTimeAsync(0);
    expect(engine.patches()).toEqual([{ theme: "dark", audio_input_device: "USB Microphone" }]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(engine.writes).toHaveLength(1);
  });

  it("does nothing before the settings are loaded", async () => {
    store.applyChange({ theme: "dark" });
    await vi.advanceTimersByTimeAsync(1000);
    expect(engine.writes).toHaveLength(0);
    expect(store.getConfig()).toBeNull();
    expect(await store.saveNow({ language: "fr" })).toBeNull();
  });
});

describe("writes in flight", () => {
  it("keeps one write at a time, drops the older reply and sends the newer change next", async () => {
    await loaded();
    store.applyChange({ theme: "dark" });
    await vi.advanceTimersByTimeAsync(500);
    expect(engine.writes).toHaveLength(1);

    store.applyChange({ theme: "light", language: "sv" });
    await vi.advanceTimersByTimeAsync(500);
    // the second write waits for the first
    expect(engine.writes).toHaveLength(1);

    engine.writes[0]!.resolve(); // the engine answers theme "dark", older than the copy
    await vi.advanceTimersByTimeAsync(0);
    expect(store.getConfig()).toMatchObject({ theme: "light", language: "sv" });
    expect(engine.patches()).toEqual([{ theme: "dark" }, { theme: "light", language: "sv" }]);
    expect(engine.maxInFlight).toBe(1);

    engine.config.server_side = "kept";
    engine.writes[1]!.resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.getConfig()).toMatchObject({ theme: "light", language: "sv", server_side: "kept" });
    expect(store.getSnapshot().saveRevision).toBe(2);
  });
});

describe("failed saves", () => {
  it("keeps the failed keys pending and sends them with the next change; nothing retries by itself", async () => {
    await loaded();
    store.applyChange({ enhancement_custom_base_url: "ftp://x" });
    await vi.advanceTimersByTimeAsync(500);
    const error = httpFailure("invalid_endpoint");
    engine.writes[0]!.reject(error);
    await vi.advanceTimersByTimeAsync(0);

    expect(failures).toEqual([error]);
    expect(lines).toContain("[Config] save failed error_type=Error");
    expect(store.getConfig()).toMatchObject({ enhancement_custom_base_url: "ftp://x" });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(engine.writes).toHaveLength(1);

    store.applyChange({ theme: "dark" });
    await vi.advanceTimersByTimeAsync(500);
    expect(engine.patches()[1]).toEqual({ enhancement_custom_base_url: "ftp://x", theme: "dark" });
  });

  it("a newer change of a failed key wins over the failed value", async () => {
    await loaded();
    store.applyChange({ language: "de" });
    await vi.advanceTimersByTimeAsync(500);
    store.applyChange({ language: "fr" });
    engine.writes[0]!.reject(new Error("500: "));
    await vi.advanceTimersByTimeAsync(500);
    expect(engine.patches()[1]).toEqual({ language: "fr" });
  });
});

// Pending changes lie over every reply and reload; finishing onboarding is a
// local change; a failed direct save gives back what it took along.
describe("what is pending survives replies", () => {
  it("a later write's reply does not hide keys an earlier failed write put back", async () => {
    await loaded();
    store.applyChange({ theme: "dark" });
    await vi.advanceTimersByTimeAsync(500);
    // a direct save (language routing) is queued behind the debounced write
    const direct = store.saveNow({ language: "ja" });
    engine.writes[0]!.reject(new Error("500: "));
    await vi.advanceTimersByTimeAsync(0);
    engine.writes[1]!.resolve(); // the engine still has theme "light"
    await direct;
    expect(store.getConfig()).toMatchObject({ theme: "dark", language: "ja" });

    store.applyChange({ show_recording_control: false });
    await vi.advanceTimersByTimeAsync(500);
    expect(engine.patches()[2]).toEqual({ theme: "dark", show_recording_control: false });
  });

  it("a failed older write does not bring back a key that a newer direct save wrote", async () => {
    await loaded();
    store.applyChange({ qwen_force_language: true });
    await vi.advanceTimersByTimeAsync(500); // the debounced write is in flight
    // routing writes the key again, queued behind it
    const direct = store.saveNow({ qwen_force_language: false, language: "de" });
    engine.writes[0]!.reject(new Error("500: "));
    await vi.advanceTimersByTimeAsync(0);
    engine.writes[1]!.resolve();
    await direct;
    expect(store.getConfig()).toMatchObject({ qwen_force_language: false, language: "de" });

    store.applyChange({ theme: "dark" });
    await vi.advanceTimersByTimeAsync(500);
    expect(engine.patches()[2]).toEqual({ theme: "dark" });
  });

  it("a put-back value waiting behind a newer direct save is not sent once that save succeeded", async () => {
    await loaded();
    store.applyChange({ qwen_force_language: true });
    await vi.advanceTimersByTimeAsync(500);
    const direct = store.saveNow({ qwen_force_language: false });
    engine.writes[0]!.reject(new Error("500: "));
    await vi.advanceTimersByTimeAsync(0);
    // another change: its write takes the put-back value along and waits for the direct save
    store.applyChange({ theme: "dark" });
    await vi.advanceTimersByTimeAsync(500);
    engine.writes[1]!.resolve();
    await direct;
    await vi.advanceTimersByTimeAsync(0);
    expect(engine.patches()[2]).toEqual({ theme: "dark" });

    // and when that write fails, the old value does not come back either
    engine.writes[2]!.reject(new Error("500: "));
    await vi.advanceTimersByTimeAsync(0);
    store.applyChange({ language: "sv" });
    await vi.advanceTimersByTimeAsync(500);
    expect(engine.patches()[3]).toEqual({ theme: "dark", language: "sv" });
    expect(store.getConfig()).toMatchObject({ qwen_force_language: false });
  });

  it("a key put back by a failure stays pending when the newer save that wrote it fails too", async () => {
    await loaded();
    store.applyChange({ qwen_force_language: true });
    await vi.advanceTimersByTimeAsync(500);
    const direct = store.saveNow({ qwen_force_language: false });
    engine.writes[0]!.reject(new Error("500: "));
    await vi.advanceTimersByTimeAsync(0);
    engine.writes[1]!.reject(new Error("409: "));
    await expect(direct).rejects.toThrow("409");

    // the direct save gives back nothing of its own; the older change is still owed
    store.applyChange({ theme: "dark" });
    await vi.advanceTimersByTimeAsync(500);
    expect(engine.patches()[2]).toEqual({ qwen_force_language: true, theme: "dark" });
  });

  it("a reload keeps the values of changes not yet confirmed", async () => {
    await loaded();
    store.applyChange({ theme: "dark" });
    await vi.advanceTimersByTimeAsync(500); // in flight
    store.applyChange({ language: "it" }); // waiting for the debounce
    const reload = store.reload();
    engine.loads.shift()!.resolve({ theme: "light", language: "en", setup_completed: true, lockdown_mode: true });
    await reload;
    expect(store.getConfig()).toMatchObject({ theme: "dark", language: "it", lockdown_mode: true });
  });

  it("a failed reload is logged and changes nothing", async () => {
    await loaded();
    const before = store.getConfig();
    const reload = store.reload();
    engine.loads.shift()!.reject(new TypeError("Failed to fetch"));
    await reload;
    expect(store.getConfig()).toBe(before);
    expect(lines).toContain("[Config] reload failed error_type=TypeError");
  });

  it("finishing onboarding drops the reply of an older write that still says set-up is not done", async () => {
    engine.config.setup_completed = false;
    await loaded();
    store.applyChange({ audio_input_device: "Headset Microphone" }); // saved at once, in flight
    store.applyLocal({ setup_completed: true });
    await vi.advanceTimersByTimeAsync(0);
    engine.writes[0]!.resolve(); // carries setup_completed false
    await vi.advanceTimersByTimeAsync(0);
    expect(store.getConfig()).toMatchObject({ setup_completed: true, audio_input_device: "Headset Microphone" });
    expect(engine.writes).toHaveLength(1);
  });

  it("a failed direct save gives back the pending keys of other changes, not its own", async () => {
    await loaded();
    store.applyChange({ theme: "dark" });
    store.applyChange({ language: "de" });
    const direct = store.saveNow({ language: "ja", stt_backend: "qwen3-asr" });
    await vi.advanceTimersByTimeAsync(0);
    expect(engine.patches()).toEqual([{ theme: "dark", language: "ja", stt_backend: "qwen3-asr" }]);
    const error = new Error('409: {"error_code":"operation_busy"}');
    engine.writes[0]!.reject(error);
    await expect(direct).rejects.toBe(error);

    store.applyChange({ show_recording_indicator: false });
    await vi.advanceTimersByTimeAsync(500);
    expect(engine.patches()[1]).toEqual({ theme: "dark", show_recording_indicator: false });
  });

  it("the first load applies whenever it comes; a second one only when nothing changed meanwhile", async () => {
    const start = store.load();
    const reconnect = store.load();
    engine.loads[1]!.resolve({ theme: "dark", language: "en" });
    await reconnect;
    store.applyChange({ language: "pl" });
    engine.loads[0]!.resolve({ theme: "light", language: "en" });
    await start;
    expect(store.getConfig()).toMatchObject({ theme: "dark", language: "pl" });
  });
});

describe("direct and consent saves", () => {
  it("a direct save sends what is pending with its own keys at once and returns the engine's reply", async () => {
    await loaded();
    store.applyChange({ theme: "dark" });
    const direct = store.saveNow({ language: "ja" });
    await vi.advanceTimersByTimeAsync(0);
    expect(engine.patches()).toEqual([{ theme: "dark", language: "ja" }]);
    engine.writes[0]!.resolve();
    expect(await direct).toMatchObject({ theme: "dark", language: "ja" });
    await vi.advanceTimersByTimeAsync(1000);
    expect(engine.writes).toHaveLength(1);
    expect(store.getSnapshot().saveRevision).toBe(1);
  });

  it("a consent save waits for the queue and keeps the taken keys pending when it fails", async () => {
    await loaded();
    store.applyChange({ theme: "dark" });
    await vi.advanceTimersByTimeAsync(500);
    store.applyChange({ language: "nl" });
    const consent = store.saveConsent({ enhancement_provider: "openai", enhancement_enabled: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(engine.writes).toHaveLength(1);
    engine.writes[0]!.resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(engine.patches()[1]).toEqual({ language: "nl", enhancement_provider: "openai", enhancement_enabled: true });

    engine.writes[1]!.reject(httpFailure("consent_changed"));
    await expect(consent).rejects.toMatchObject({ errorCode: "consent_changed" });
    store.applyChange({ theme: "light" });
    await vi.advanceTimersByTimeAsync(500);
    expect(engine.patches()[2]).toEqual({ language: "nl", theme: "light" });
  });
});

describe("what must not be lost or undone", () => {
  it("dispose sends the change waiting for the debounce at once, and only once", async () => {
    await loaded();
    store.dispose(); // nothing waits: nothing is sent
    await vi.advanceTimersByTimeAsync(0);
    expect(engine.writes).toHaveLength(0);

    store.applyChange({ theme: "dark" });
    store.dispose();
    await vi.advanceTimersByTimeAsync(0);
    expect(engine.patches()).toEqual([{ theme: "dark" }]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(engine.writes).toHaveLength(1);
  });

  it("a consent save carries the keys that a failure put back while it waited", async () => {
    await loaded();
    store.applyChange({ enhancement_openai_model: "gpt-4o-mini" });
    await vi.advanceTimersByTimeAsync(500); // in flight
    const consent = store.saveConsent({ enhancement_provider: "openai", enhancement_enabled: true });
    engine.writes[0]!.reject(new Error("500: "));
    await vi.advanceTimersByTimeAsync(0);
    expect(engine.patches()[1]).toEqual({
      enhancement_openai_model: "gpt-4o-mini",
      enhancement_provider: "openai",
      enhancement_enabled: true,
    });
    engine.writes[1]!.resolve();
    await consent;
    expect(store.getConfig()).toMatchObject({ enhancement_openai_model: "gpt-4o-mini", enhancement_provider: "openai" });
  });

  it("drops the reply of a write that was in flight when a direct save started", async () => {
    await loaded();
    store.applyChange({ theme: "dark" });
    await vi.advanceTimersByTimeAsync(500);
    const direct = store.saveNow({ language: "ja" });
    const before = store.getConfig();
    engine.config.language = "fr"; // what the engine answers the older write is already out of date
    engine.writes[0]!.resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.getConfig()).toBe(before);

    engine.writes[1]!.resolve();
    await direct;
    expect(store.getConfig()).toMatchObject({ theme: "dark", language: "ja" });
  });
});

describe("createConfigSaveQueue", () => {
  it("runs saves in order past a failure, which reaches only its own caller", async () => {
    vi.useRealTimers();
    const order: string[] = [];
    const queue = createConfigSaveQueue(async (patch) => {
      order.push(String(patch.n));
      if (patch.n === 1) throw new Error("boom");
      return patch;
    });
    const first = queue.save({ n: 1 });
    const second = queue.save({ n: 2 });
    await expect(first).rejects.toThrow("boom");
    await expect(second).resolves.toEqual({ n: 2 });
    await queue.idle();
    expect(order).toEqual(["1", "2"]);
  });
});

describe("replies that are not settings", () => {
  it.each<[string, unknown]>([
    ["null", null],
    ["a list", []],
    ["a text", "ok"],
  ])("a save answered with %s has failed: the copy keeps its values and the keys go out again", async (_what, odd) => {
    await loaded();
    const saved: EngineConfig[] = [];
    let answer: unknown = odd;
    const oddStore = createConfigStore({
      load: () => Promise.resolve({ ...engine.config }),
      save: (patch) => {
        saved.push(patch);
        return Promise.resolve(answer as EngineConfig);
      },
      flushLogs: () => Promise.resolve(),
      onSaveFailed: (e) => failures.push(e),
    });
    await oddStore.load();
    oddStore.applyChange({ theme: "dark" });
    await vi.advanceTimersByTimeAsync(500);
    expect(oddStore.getConfig()).toEqual({ ...engine.config, theme: "dark" });
    expect(failures).toHaveLength(1);
    expect(lines).toContain("[Config] save failed error_type=TypeError");

    answer = { ...engine.config, theme: "dark", language: "de" };
    oddStore.applyChange({ language: "de" });
    await vi.advanceTimersByTimeAsync(500);
    expect(saved).toEqual([{ theme: "dark" }, { theme: "dark", language: "de" }]);
    expect(oddStore.getConfig()).toMatchObject({ theme: "dark", language: "de", setup_completed: true });
  });

  it("refuses a read or a replacement that is not a settings object", async () => {
    const reads: unknown[] = [null, { ...engine.config }, "x"];
    const oddStore = createConfigStore({
      load: () => Promise.resolve(reads.shift() as EngineConfig),
      save: engine.save,
      flushLogs: () => Promise.resolve(),
    });
    await expect(oddStore.load()).rejects.toBeInstanceOf(TypeError);
    expect(oddStore.getConfig()).toBeNull();
    await oddStore.load();
    oddStore.replace([] as never);
    await oddStore.reload();
    expect(oddStore.getConfig()).toEqual(engine.config);
    expect(lines).toContain("[Config] replace refused reason=not_an_object");
    expect(lines).toContain("[Config] reload failed error_type=TypeError");
  });
});
