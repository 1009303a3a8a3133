// The endpoints the settings window calls, driven as the window drives them,
// with the socket messages they push.
import { beforeEach, describe, expect, it } from "vitest";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { readZip } from "../zip.js";
import { startStandin, useStandin, type TestWindow } from "../test-support.js";

const engine = useStandin("standin-sw-");
const call = engine.call;
let socket: TestWindow;
let frames: any[];

/** Waits for a pushed message of a type (and a predicate), with a deadline. */
const pushed = (type: string, where?: (m: any) => boolean, ms?: number): Promise<any> => socket.first(type, where, ms);

beforeEach(async () => {
  socket = await engine.connect();
  frames = socket.frames;
  await call("POST", "/__standin/downloads", { steps: 4, step_ms: 5 });
});

describe("log export", () => {
  it("answers a ZIP of every window's shipped lines plus the exporting window's buffer", async () => {
    await call("POST", "/api/logs/frontend", { source: "main", frontend_logs: ["[t] [INFO] a", "[t] [INFO] b"] });
    await call("POST", "/api/logs/frontend", { source: "main", frontend_logs: ["[t] [INFO] b", "[t] [INFO] c"] });
    await call("POST", "/api/logs/frontend", { source: "hud", frontend_logs: ["[t] [WARN] h"] });
    const r = await call("POST", "/api/logs/export", { frontend_logs: ["[t] [INFO] own"] }, { Origin: "tq://localhost" });
    expect(r.status).toBe(200);
    expect(r.headers.get("content-type")).toBe("application/zip");
    expect(r.headers.get("access-control-allow-origin")).toBe("tq://localhost");
    const files = readZip(r.bytes);
    expect(files.get("frontend/main.log")!.toString()).toBe("[t] [INFO] a\n[t] [INFO] b\n[t] [INFO] c\n");
    expect(files.get("frontend/hud.log")!.toString()).toBe("[t] [WARN] h\n");
    expect(files.get("frontend/export-window.log")!.toString()).toBe("[t] [INFO] own\n");
    expect(files.has("about.txt")).toBe(true);
  });

  it("refuses a body without lines", async () => {
    const r = await call("POST", "/api/logs/export", { source: "main" });
    expect(r.status).toBe(400);
    expect(r.json.error_code).toBe("invalid_field");
  });
});

describe("transcripts", () => {
  it("pages newest first with a cursor, searches, and answers the detail and the audio", async () => {
    await call("POST", "/api/transcripts/clear");
    const store = (await import("./transcripts.js")).transcriptStores.get(engine.standin)!;
    for (let i = 0; i < 5; i++) store.add(`note number ${i}${i % 2 ? " apple" : ""}`, { created_at: new Date(Date.UTC(2026, 0, 1, 0, i)).toISOString() });

    const first = await call("GET", "/api/transcripts?limit=2");
    expect(first.json.items.map((x: any) => x.snippet)).toEqual(["note number 4", "note number 3 apple"]);
    const second = await call("GET", `/api/transcripts?before=${first.json.next_cursor}&limit=2`);
    expect(second.json.items.map((x: any) => x.snippet)).toEqual(["note number 2", "note number 1 apple"]);
    const last = await call("GET", `/api/transcripts?before=${second.json.next_cursor}&limit=2`);
    expect(last.json.items).toHaveLength(1);
    expect(last.json.next_cursor).toBeNull();
    const search = await call("GET", "/api/transcripts?q=APPLE");
    expect(search.json.items.map((x: any) => x.snippet)).toEqual(["note number 3 apple", "note number 1 apple"]);

    const id = first.json.items[0].id;
    const detail = await call("GET", `/api/transcripts/${encodeURIComponent(id)}`);
    expect(Object.keys(detail.json).sort()).toEqual(
      ["created_at", "duration_ms", "enhanced_text", "enhancement_provenance", "has_audio", "id", "peaks", "raw_text"],
    );
    const audio = await call("GET", `/api/transcripts/${id}/audio`);
    expect(audio.headers.get("content-type")).toBe("audio/wav");
    expect(audio.bytes.subarray(0, 4).toString()).toBe("RIFF");
  });

  it.each([
    ["/api/transcripts?limit=0", 400, "invalid_limit"],
    ["/api/transcripts?limit=abc", 400, "invalid_limit"],
    ["/api/transcripts?before=nope", 400, "invalid_cursor"],
    ["/api/transcripts/nope", 404, "not_found"],
  ])("answers %s with %s %s", async (path, status, code) => {
    const r = await call("GET", path);
    expect(r.status).toBe(status);
    expect(r.json.error_code).toBe(code);
  });

  it("pushes transcripts.changed when entries are deleted, cleared or purged", async () => {
    const list = await call("GET", "/api/transcripts");
    const [one] = list.json.items;
    expect((await call("DELETE", `/api/transcripts/${one.id}`)).json).toEqual({ ok: true });
    await pushed("transcripts.changed");
    expect((await call("DELETE", `/api/transcripts/${one.id}`)).status).toBe(404);
    frames.length = 0;
    expect((await call("POST", "/api/transcripts/purge", { retention_days: 0 })).json.removed).toBe(0);
    expect((await call("POST", "/api/transcripts/clear")).json.removed).toBe(list.json.items.length - 1);
    await pushed("transcripts.changed");
    expect((await call("GET", "/api/stats")).json).toEqual({ total_words: 0, total_recording_ms: 0, total_transcriptions: 0 });
  });

  it("imports files one after another with progress", async () => {
    const r = await call("POST", "/api/import", { paths: ["/nowhere/a.wav", "/nowhere/b.txt"] });
    expect(r.json).toEqual({ ok: true, queued: 2 });
    expect((await call("POST", "/api/import", { paths: ["/x.wav"] })).status).toBe(409);
    await pushed("import.progress", (m) => m.file === "/nowhere/b.txt" && m.status === "failed");
    const statuses = frames.filter((f) => f.type === "import.progress").map((f) => `${f.file} ${f.status} ${f.reason ?? ""}`.trim());
    expect(statuses).toEqual([
      "/nowhere/a.wav waiting",
      "/nowhere/b.txt waiting",
      "/nowhere/a.wav transcribing",
      "/nowhere/a.wav failed The file could not be found.",
      "/nowhere/b.txt transcribing",
      "/nowhere/b.txt failed The file could not be found.",
    ]);
  });
});

describe("speech models, downloads and model storage", () => {
  const QWEN = "qwen3-asr-0.6b-int8";
  const V3 = "nemo-parakeet-tdt-0.6b-v3";
  const types = () => frames.filter((f) => f.type.startsWith("download.")).map((f) => f.type);

  it("downloads the configured speech model with progress, the first before its size is known, then lists it as loaded", async () => {
    await call("PUT", "/api/config", { stt_backend: "qwen", language: "ja" });
    const before = await call("GET", "/api/stt/status");
    expect(before.json.configured_artifact_id).toBe(QWEN);
    // A model that is not on the device takes no space there.
    expect(before.json.artifacts.find((a: any) => a.id === QWEN)).toEqual({ id: QWEN, downloaded: false, size_bytes: 0 });

    expect((await call("POST", "/api/download/start")).status).toBe(200);
    expect((await call("GET", "/api/stt/status")).json.current_download).toBe(QWEN);
    const busy = await call("POST", "/api/download/start");
    expect(busy.status).toBe(409);
    expect(busy.json.error_code).toBe("operation_busy");
    await pushed("download.complete");
    const progress = frames.filter((f) => f.type === "download.progress");
    const size = (await call("GET", "/api/stt/status")).json.artifacts.find((a: any) => a.id === QWEN).size_bytes;
    expect(size).toBeGreaterThan(0);
    expect(progress.map((m) => m.total)).toEqual([0, size, size, size]);
    expect(progress.every((m) => !("kind" in m))).toBe(true);
    expect(progress.at(-1).downloaded).toBe(size);
    expect(progress.map((m) => m.downloaded)).toEqual([...progress.map((m) => m.downloaded)].sort((a, b) => a - b));

    const after = await call("GET", "/api/stt/status");
    expect(after.json).toMatchObject({ loaded_artifact_id: QWEN, current_download: null });
    expect(after.json.unused_size_bytes).toBe(before.json.artifacts.find((a: any) => a.id === V3).size_bytes);
    expect((await call("POST", "/api/stt/delete-unused")).json.removed_model_ids).toEqual([V3]);
    expect((await call("GET", "/api/stt/status")).json.unused_size_bytes).toBe(0);
  });

  it("loads a model that is on disk without transferring it", async () => {
    await call("POST", "/__standin/models", { downloaded: [V3, QWEN], loaded: V3 });
    await call("PUT", "/api/config", { stt_backend: "qwen" });
    await call("POST", "/api/download/start");
    expect((await call("POST", "/api/download/start")).json.error_code).toBe("operation_busy");
    await pushed("download.complete");
    expect(types()).toEqual(["download.complete"]);
    expect((await call("GET", "/api/stt/status")).json.loaded_artifact_id).toBe(QWEN);
  });

  it("fails the loading of a model on disk when a failure is scripted, and puts the loaded model's settings back", async () => {
    await call("POST", "/__standin/models", { downloaded: [V3, QWEN], loaded: V3 });
    await call("POST", "/__standin/downloads", { fail_next: "load_failed", fail_message: "The model could not be loaded." });
    await call("PUT", "/api/config", { stt_backend: "qwen" });
    await call("POST", "/api/download/start");
    expect(await pushed("download.error")).toEqual({
      type: "download.error",
      message: "The model could not be loaded.",
      reason: "load_failed",
      restored: true,
    });
    expect(types()).toEqual(["download.error"]);
    expect((await call("GET", "/api/stt/status")).json).toMatchObject({ loaded_artifact_id: V3, current_download: null });
    expect((await call("GET", "/api/config")).json.stt_backend).toBe("parakeet");
    // The failure was used up: the next activation loads.
    await call("PUT", "/api/config", { stt_backend: "qwen" });
    await call("POST", "/api/download/start");
    await pushed("download.complete");
    expect((await call("GET", "/api/stt/status")).json.loaded_artifact_id).toBe(QWEN);
  });

  it("cancels a running download, says so while it stops, and puts the loaded model's settings back", async () => {
    // The cancel is held in "cancelling" until the checks of that state are done.
    await call("POST", "/__standin/downloads", { steps: 100, step_ms: 20, cancel_ms: 50, hold_cancel: true });
    await call("PUT", "/api/config", { stt_backend: "qwen", language: "ja" });
    await call("POST", "/api/download/start");
    await pushed("download.progress");
    expect((await call("POST", "/api/download/cancel")).json).toEqual({ status: "cancelling" });
    expect((await call("POST", "/api/download/cancel")).json).toEqual({ status: "cancelling" });
    expect((await call("POST", "/api/download/start")).status).toBe(409);
    await call("POST", "/__standin/downloads", { hold_cancel: false });
    expect(await pushed("download.cancelled")).toEqual({ type: "download.cancelled" });
    expect((await call("POST", "/api/download/cancel")).json).toEqual({ status: "not_running" });
    expect((await call("GET", "/api/config")).json).toMatchObject({ stt_backend: "parakeet", language: "en" });
    expect((await call("GET", "/api/stt/status")).json.loaded_artifact_id).toBe(V3);
  });

  it.each([
    ["download_failed", {}, { reason: "download_failed", restored: true }],
    ["dictation_active", { fail_restored: false, fail_message: "Stopped for a dictation." }, {
      reason: "dictation_active",
      restored: false,
      message: "Stopped for a dictation.",
    }],
  ])("fails a download with %s after some progress when scripted", async (reason, extra, expected) => {
    await call("POST", "/__standin/downloads", { fail_next: reason, fail_at_step: 3, ...extra });
    await call("PUT", "/api/config", { stt_backend: "cohere" });
    await call("POST", "/api/download/start");
    expect(await pushed("download.error")).toMatchObject({ type: "download.error", ...expected });
    expect(types()).toEqual(["download.progress", "download.progress", "download.error"]);
    expect((await call("GET", "/api/config")).json.stt_backend).toBe("parakeet");
    expect((await call("GET", "/api/stt/status")).json.artifacts.find((a: any) => a.id === "cohere-transcribe-03-2026-int8").downloaded).toBe(false);
  });

  it("refuses model work while a dictation runs", async () => {
    await call("POST", "/__standin/downloads", { dictation_active: true });
    await call("PUT", "/api/config", { stt_backend: "qwen" });
    for (const [path, body] of [
      ["/api/download/start", undefined],
      ["/api/stt/delete", { model_id: V3 }],
      ["/api/stt/delete-unused", undefined],
      ["/api/models/relocate", { destination: mkdtempSync(join(tmpdir(), "standin-models-")) }],
    ] as const) {
      const r = await call("POST", path, body);
      expect([path, r.status, r.json.error_code]).toEqual([path, 409, "dictation_active"]);
    }
    await call("POST", "/__standin/downloads", { dictation_active: false });
    expect((await call("POST", "/api/download/start")).status).toBe(200);
  });

  it("checks a destination for room and writability, with a scripted shortage of free space", async () => {
    const dest = mkdtempSync(join(tmpdir(), "standin-models-"));
    const check = (destination: string) => call("POST", "/api/models/relocate/check", { destination }).then((r) => r.json);
    expect(await check(dest)).toMatchObject({ outcome: "ok", total_bytes: 670 * 1024 * 1024 });
    expect(await check("relative/dir")).toMatchObject({ outcome: "blocked", reason: "unwritable" });
    expect(await check(join(dest, "missing"))).toMatchObject({ outcome: "blocked", reason: "unwritable" });
    expect(await check((await call("GET", "/api/config")).json.data_dir)).toMatchObject({ outcome: "reuse" });

    await call("POST", "/__standin/models", { free_bytes: 100 * 1024 * 1024 });
    expect(await check(dest)).toEqual({ outcome: "blocked", total_bytes: 670 * 1024 * 1024, free_bytes: 100 * 1024 * 1024, reason: "no_room" });
    expect((await call("GET", "/api/models/disk-free")).json).toMatchObject({ free_mb: 100, sufficient: true });
    const refused = await call("POST", "/api/models/relocate", { destination: dest });
    expect([refused.status, refused.json.error_code]).toEqual([400, "no_room"]);
    expect(frames).toEqual([]);
  });

  it("moves the models with progress, refuses a second move, and moves back to the default place", async () => {
    const dest = mkdtempSync(join(tmpdir(), "standin-models-"));
    await call("POST", "/api/models/relocate", { destination: dest });
    const again = await call("POST", "/api/models/relocate", { destination: dest });
    expect([again.status, again.json.error_code]).toEqual([409, "relocation_in_progress"]);
    expect((await call("POST", "/api/download/start")).json.error_code).toBe("operation_busy");
    await pushed("download.complete", (m) => m.kind === "relocate");
    expect(frames.filter((f) => f.type === "download.progress").every((f) => f.kind === "relocate")).toBe(true);
    const config = (await call("GET", "/api/config")).json;
    expect(config.model_storage_dir).toBe(dest);

    frames.length = 0;
    await call("POST", "/api/models/relocate", { destination: config.data_dir });
    await pushed("download.complete", (m) => m.kind === "relocate");
    expect((await call("GET", "/api/config")).json.model_storage_dir).toBeNull();
  });

  it("reports a failed move and keeps the old place", async () => {
    await call("POST", "/__standin/downloads", { fail_next: "download_failed", fail_at_step: 2 });
    const dest = mkdtempSync(join(tmpdir(), "standin-models-"));
    await call("POST", "/api/models/relocate", { destination: dest });
    expect(await pushed("download.error")).toMatchObject({ kind: "relocate", reason: "download_failed", restored: true });
    expect((await call("GET", "/api/config")).json.model_storage_dir).toBeNull();
  });

  it("cancels another kind of download through the shared cancel request", async () => {
    await call("POST", "/__standin/downloads", { steps: 100, step_ms: 50 });
    await call("POST", "/api/enhancement/local-download/start", { model_id: "quirrel-1" });
    await pushed("download.progress", (m) => m.kind === "local_llm");
    expect((await call("POST", "/api/download/cancel")).json).toEqual({ status: "cancelling" });
    await pushed("download.cancelled", (m) => m.kind === "local_llm");
    expect((await call("POST", "/api/download/cancel")).json).toEqual({ status: "not_running" });
  });

  it("lists the microphones, as scripted", async () => {
    const names = (await call("GET", "/api/devices")).json.map((d: any) => d.name);
    expect(names).toHaveLength(3);
    expect(names.some((n: string) => /[^\x00-\x7f]/.test(n))).toBe(true);
    await call("PUT", "/__standin/devices", { devices: ["Only one"] });
    expect((await call("GET", "/api/devices")).json).toEqual([{ name: "Only one" }]);
  });
});

describe("Lockdown Mode", () => {
  it("turns on with a password, locks, unlocks after a lockout by recovery code, and turns off", async () => {
    const enable = await call("POST", "/api/lockdown/enable", { password: "correct horse", history_enabled: true, idle_lock_seconds: 300 });
    expect(enable.json.recovery_code).toMatch(/^[A-Z0-9]{4}(-[A-Z0-9]{4}){4}$/);
    expect(enable.json.config).toMatchObject({ lockdown_mode: true, lockdown_idle_lock_seconds: 300 });
    expect(await pushed("lockdown.changed")).toEqual({ type: "lockdown.changed", enabled: true });
    expect((await call("POST", "/api/lockdown/enable", {})).status).toBe(409);

    await call("POST", "/__standin/lockdown/lock");
    await pushed("transcripts.locked");
    expect((await call("GET", "/api/transcripts")).status).toBe(423);
    for (let i = 1; i <= 4; i++) {
      expect((await call("POST", "/api/lockdown/unlock", { password: "wrong" })).json).toEqual({ ok: false, lockout_remaining_seconds: 0 });
    }
    const locked = await call("POST", "/api/lockdown/unlock", { password: "wrong" });
    expect(locked.json.lockout_remaining_seconds).toBeGreaterThan(0);
    const during = await call("POST", "/api/lockdown/unlock", { password: "correct horse" });
    expect(during.json.ok).toBe(false);

    // The lockout is the engine's clock: move past it.
    const realNow = Date.now;
    Date.now = () => realNow() + 31_000;
    try {
      const code = ` ${enable.json.recovery_code.toLowerCase()} `;
      expect((await call("POST", "/api/lockdown/unlock", { recovery_code: code })).json).toEqual({ ok: true, lockout_remaining_seconds: 0 });
    } finally {
      Date.now = realNow;
    }
    expect((await call("GET", "/api/transcripts")).status).toBe(200);

    expect((await call("POST", "/api/lockdown/disable", { password: "wrong" })).json.ok).toBe(false);
    frames.length = 0;
    const off = await call("POST", "/api/lockdown/disable", { password: "correct horse" });
    expect(off.json).toMatchObject({ ok: true, config: { lockdown_mode: false } });
    expect(await pushed("lockdown.changed")).toEqual({ type: "lockdown.changed", enabled: false });
    expect((await call("GET", "/api/lockdown/status")).json).toMatchObject({ enabled: false, locked: false, has_envelope: false });
  });

  it("replaces the recovery code and the password only with the current password", async () => {
    await call("POST", "/api/lockdown/enable", { password: "one" });
    expect((await call("POST", "/api/lockdown/view-recovery", { password: "two" })).json).toEqual({ ok: false, recovery_code: "" });
    const shown = await call("POST", "/api/lockdown/view-recovery", { password: "one" });
    expect(shown.json.recovery_code).toMatch(/^[A-Z0-9]{4}(-[A-Z0-9]{4}){4}$/);
    expect((await call("POST", "/api/lockdown/change-password", { current_password: "two", new_password: "three" })).json.ok).toBe(false);
    expect((await call("POST", "/api/lockdown/change-password", { current_password: "one", new_password: "three" })).json.ok).toBe(true);
    expect((await call("POST", "/api/lockdown/disable", { password: "one" })).json.ok).toBe(false);
    expect((await call("POST", "/api/lockdown/disable", { password: "three" })).json.ok).toBe(true);
  });

  it.each([
    ["disable", "/api/lockdown/disable", {}],
    ["reset", "/api/lockdown/reset", { confirm: "DELETE" }],
  ])("refuses to %s on a managed device", async (_what, path, body) => {
    await call("POST", "/api/lockdown/enable", {});
    await call("PUT", "/__standin/state", { lockdown: { managed: true } });
    const r = await call("POST", path, body);
    expect(r.status).toBe(403);
    expect(r.bytes.toString()).toContain("managed_by_organization");
  });

  it("resets only with the typed confirmation (any case, blanks around it) and clears the history", async () => {
    await call("POST", "/api/lockdown/enable", { password: "pw" });
    for (const confirm of ["DELET", "DELETE IT", ""]) {
      expect((await call("POST", "/api/lockdown/reset", { confirm })).status).toBe(400);
    }
    expect((await call("GET", "/api/lockdown/status")).json.enabled).toBe(true);
    frames.length = 0;
    expect((await call("POST", "/api/lockdown/reset", { confirm: " delete " })).json).toMatchObject({ ok: true, config: { lockdown_mode: false } });
    expect(await pushed("lockdown.changed")).toEqual({ type: "lockdown.changed", enabled: false });
    expect((await call("GET", "/api/transcripts")).json.items).toEqual([]);
  });

  it("starts saving history later for Lockdown Mode without one, but sets up a password only once", async () => {
    const plain = await call("POST", "/api/lockdown/enable", { history_enabled: false });
    expect(plain.json.recovery_code).toBe("");
    expect((await call("GET", "/api/lockdown/status")).json).toMatchObject({ enabled: true, has_envelope: false, history_enabled: false });
    frames.length = 0;
    const keep = await call("POST", "/api/lockdown/enable", { password: "pw-longer", history_enabled: true, save_audio: true, transcript_retention_days: 30 });
    expect(keep.json.recovery_code).toMatch(/^[A-Z0-9]{4}(-[A-Z0-9]{4}){4}$/);
    expect(keep.json.config).toMatchObject({ lockdown_mode: true, save_audio: true, transcript_retention_days: 30 });
    expect((await call("GET", "/api/lockdown/status")).json).toMatchObject({ enabled: true, has_envelope: true, history_enabled: true });
    // already on: no second "lockdown.changed"
    await new Promise((r) => setTimeout(r, 50));
    expect(frames.filter((f) => f.type === "lockdown.changed")).toEqual([]);
    expect((await call("POST", "/api/lockdown/enable", { password: "again-pw" })).status).toBe(409);
  });

  it("keeps secrets out of everything it answers and logs", async () => {
    const lines: string[] = [];
    const own = await startStandin("standin-ld-", { log: (l) => lines.push(l) });
    try {
      const at = (path: string, body: unknown) =>
        fetch(`http://127.0.0.1:${own.port}${path}`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });
      const enabled = (await (await at("/api/lockdown/enable", { password: "hunter2-secret" })).json()) as { recovery_code: string };
      const replies = [
        await (await fetch(`http://127.0.0.1:${own.port}/api/lockdown/status`)).text(),
        await (await fetch(`http://127.0.0.1:${own.port}/api/config`)).text(),
        await (await at("/api/lockdown/change-password", { current_password: "hunter2-secret", new_password: "n3w-secret-pw" })).text(),
      ];
      for (const text of [...replies, ...lines]) {
        expect(text).not.toContain("hunter2-secret");
        expect(text).not.toContain("n3w-secret-pw");
        expect(text).not.toContain(enabled.recovery_code);
      }
    } finally {
      await own.close();
    }
  });

  it("locks the history after the idle time and reports the lockout's seconds left in the status", async () => {
    await call("PUT", "/api/config", { lockdown_idle_lock_seconds: 1 });
    await call("PUT", "/__standin/lockdown", { max_failures: 2, lockout_seconds: 90 });
    await call("POST", "/api/lockdown/enable", { password: "pw-longer", history_enabled: true });
    await pushed("transcripts.locked", () => true, 3000);
    expect((await call("GET", "/api/lockdown/status")).json).toMatchObject({ locked: true, lockout_remaining_seconds: 0 });
    expect((await call("POST", "/api/lockdown/unlock", { password: "nope" })).json).toEqual({ ok: false, lockout_remaining_seconds: 0 });
    expect((await call("POST", "/api/lockdown/unlock", { password: "nope" })).json).toEqual({ ok: false, lockout_remaining_seconds: 90 });
    expect((await call("GET", "/api/lockdown/status")).json.lockout_remaining_seconds).toBe(90);
    // a password with blanks around it is a different password: sent as typed
    const realNow = Date.now;
    Date.now = () => realNow() + 91_000;
    try {
      expect((await call("POST", "/api/lockdown/unlock", { password: " pw-longer " })).json.ok).toBe(false);
      expect((await call("POST", "/api/lockdown/unlock", { password: "pw-longer" })).json.ok).toBe(true);
    } finally {
      Date.now = realNow;
    }
  });

  it("is required by an organisation when managed, through test control", async () => {
    frames.length = 0;
    const set = await call("PUT", "/__standin/lockdown", { managed: true });
    expect(set.json.lockdown).toMatchObject({ managed: true, enabled: true });
    expect(await pushed("lockdown.changed")).toEqual({ type: "lockdown.changed", enabled: true });
    expect((await call("GET", "/api/config")).json.lockdown_mode).toBe(true);
    expect((await call("POST", "/api/lockdown/disable", {})).status).toBe(403);
    await call("PUT", "/__standin/lockdown", { reset: true });
    expect((await call("GET", "/api/lockdown/status")).json).toMatchObject({ managed: false, enabled: false, acknowledged_version: null });
  });

  it("needs a password for saved history", async () => {
    const r = await call("POST", "/api/lockdown/enable", { history_enabled: true });
    expect(r.status).toBe(400);
    expect(r.json.error_code).toBe("password_required");
  });
});

describe("enhancement", () => {
  it("asks for consent before a cloud provider connects and records exactly what was shown", async () => {
    await call("PUT", "/api/config", { enhancement_enabled: true, enhancement_provider: "openai", enhancement_openai_api_key: "sk-test" });
    const check = await call("POST", "/api/enhancement/check");
    expect(check.status).toBe(403);
    expect(check.json).toMatchObject({ connected: false, error_code: "consent_required" });

    const context = (await call("POST", "/api/byok-consent/context", { provider: "openai" })).json;
    expect(context.lines.join("\n")).toBe(context.dialog_body_text);
    const consent = { provider: "openai", endpoint: context.endpoint, model: null, context_token: context.context_token };
    const changed = await call("POST", "/api/byok-consent", { ...consent, dialog_body_text: "something else" });
    expect(changed.status).toBe(409);
    expect(changed.json.error_code).toBe("consent_changed");
    const recorded = await call("POST", "/api/byok-consent", { ...consent, dialog_body_text: context.dialog_body_text });
    expect(recorded.status).toBe(200);
    // A context is used once.
    expect((await call("POST", "/api/byok-consent", { ...consent, dialog_body_text: context.dialog_body_text })).status).toBe(409);
    expect((await call("GET", "/api/byok-consent")).json).toEqual({ acknowledged_providers: ["openai"] });
    expect((await call("POST", "/api/enhancement/check")).json).toEqual({ connected: true, error_code: null, message: null });
    expect((await call("POST", "/api/enhancement/preview", { text: "  hello   there ", system_prompt: "p" })).json).toEqual({ output: "Hello there." });
  });

  it("activates only a downloaded local model and reports the model server", async () => {
    expect((await call("POST", "/api/enhancement/local-activate", { model_id: "quirrel-1" })).status).toBe(409);
    await call("POST", "/api/enhancement/local-download/start", { model_id: "quirrel-1" });
    await pushed("download.complete", (m) => m.kind === "local_llm");
    expect((await call("POST", "/api/enhancement/local-activate", { model_id: "quirrel-1" })).json).toEqual({ model_id: "quirrel-1" });
    const models = (await call("GET", "/api/enhancement/models?provider=local")).json;
    expect(models.active_id).toBe("quirrel-1");
    expect(models.installed_ids.sort()).toEqual(["quirrel-1", "quirrel-1-lite"]);
    expect((await call("GET", "/api/llama/status")).json).toMatchObject({ state: "dormant", model: "quirrel-1" });
    await call("PUT", "/api/config", { enhancement_enabled: true });
    await pushed("llama.status", (m) => m.state === "ready" && m.model === "quirrel-1");
    expect((await call("GET", "/api/llama/status")).json).toMatchObject({ state: "ready", model: "quirrel-1" });
  });
});
