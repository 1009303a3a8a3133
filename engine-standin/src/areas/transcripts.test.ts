// The stand-in's transcript history at size, its recordings and the rules
// around them, and the dictionary's save rules, through HTTP as the windows
// and the tests drive them.
import { beforeEach, describe, expect, it } from "vitest";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { until, useStandin } from "../test-support.js";
import { AUDIO_SAMPLE_RATE, PEAK_MS, peaksOf, recordingSamples, wavBytes } from "./transcript-store.js";
import { byteRange } from "./transcripts.js";

const engine = useStandin("standin-tr-");
const call = engine.call;
let frames: any[];

beforeEach(async () => {
  frames = (await engine.connect()).frames;
});

describe("a seeded history", () => {
  it("pages 100,000 transcripts with the cursor and searches them, every page as the engine's own order", { timeout: 30_000 }, async () => {
    const seeded = await call("POST", "/__standin/transcripts", { clear: true, count: 100_000 });
    expect(seeded.json.total).toBe(100_000);

    let cursor: string | null = null;
    const seen: string[] = [];
    for (let i = 0; i < 3; i++) {
      const page: any = await call("GET", `/api/transcripts?limit=20${cursor ? `&before=${cursor}` : ""}`);
      expect(page.json.items).toHaveLength(20);
      seen.push(...page.json.items.map((x: any) => x.created_at));
      cursor = page.json.next_cursor;
    }
    expect([...seen].sort().reverse()).toEqual(seen);
    expect(new Set(seen).size).toBe(60);

    const found = await call("GET", "/api/transcripts?limit=20&q=Invoice");
    expect(found.json.items.length).toBe(20);
    for (const item of found.json.items) {
      const detail = await call("GET", `/api/transcripts/${item.id}`);
      expect(`${detail.json.raw_text} ${detail.json.enhanced_text}`.toLowerCase()).toContain("invoice");
    }
    // the snippets are short, and enhanced text goes with its provenance
    const page = (await call("GET", "/api/transcripts?limit=100")).json.items;
    expect(Math.max(...page.map((x: any) => x.snippet.length))).toBeLessThanOrEqual(160);
    expect(page.some((x: any) => x.has_enhanced && x.enhancement_provenance?.outcome === "success")).toBe(true);
    expect(page.some((x: any) => !x.has_enhanced)).toBe(true);
  });

  it("keeps given records exactly as given, malformed provenance included", async () => {
    const odd = { outcome: "success", profile_id: "p", profile_name: "P", extra: 1 };
    const r = await call("POST", "/__standin/transcripts", {
      clear: true,
      records: [{ raw_text: "plain words", enhancement_provenance: odd, has_audio: false }],
    });
    const [id] = r.json.ids;
    const detail = await call("GET", `/api/transcripts/${id}`);
    expect(detail.json).toMatchObject({ raw_text: "plain words", enhanced_text: "", enhancement_provenance: odd, has_audio: false, peaks: [] });
    expect((await call("GET", `/api/transcripts/${id}/audio`)).status).toBe(404);
  });
});

describe("recordings", () => {
  it("answers a WAV whose samples give the detail's peaks, whole or by byte range", async () => {
    const r = await call("POST", "/__standin/transcripts", { clear: true, records: [{ raw_text: "one two three four five six", has_audio: true }] });
    const [id] = r.json.ids;
    const detail = (await call("GET", `/api/transcripts/${id}`)).json;
    const whole = await call("GET", `/api/transcripts/${id}/audio`);
    expect(whole.status).toBe(200);
    expect(whole.headers.get("accept-ranges")).toBe("bytes");
    expect(whole.headers.get("cache-control")).toBe("no-store");
    expect(whole.bytes.toString("ascii", 0, 4)).toBe("RIFF");
    expect(whole.bytes.readUInt32LE(24)).toBe(AUDIO_SAMPLE_RATE);
    const samples = new Int16Array(whole.bytes.buffer.slice(whole.bytes.byteOffset + 44, whole.bytes.byteOffset + whole.bytes.length));
    expect((samples.length / AUDIO_SAMPLE_RATE) * 1000).toBeCloseTo(detail.duration_ms, -1);
    expect(detail.peaks).toEqual(peaksOf(samples));
    expect(detail.peaks).toHaveLength(Math.ceil(detail.duration_ms / PEAK_MS));
    expect(Math.max(...detail.peaks)).toBeGreaterThan(0.3);
    expect(Math.min(...detail.peaks)).toBe(0);

    const part = await call("GET", `/api/transcripts/${id}/audio`, undefined, { Range: "bytes=44-99" });
    expect(part.status).toBe(206);
    expect(part.headers.get("content-range")).toBe(`bytes 44-99/${whole.bytes.length}`);
    expect(part.bytes.equals(whole.bytes.subarray(44, 100))).toBe(true);
  });

  it.each([
    ["bytes=0-9", 100, { start: 0, end: 9 }],
    ["bytes=90-", 100, { start: 90, end: 99 }],
    ["bytes=-10", 100, { start: 90, end: 99 }],
    ["bytes=50-500", 100, { start: 50, end: 99 }],
    ["bytes=100-", 100, "unsatisfiable"],
    ["items=0-1", 100, null],
    [undefined, 100, null],
  ])("reads the range %s of %i bytes", (header, size, expected) => {
    expect(byteRange(header, size)).toEqual(expected);
  });

  it("makes the same recording for the same seed", () => {
    expect(recordingSamples(7, 1000)).toEqual(recordingSamples(7, 1000));
    expect(recordingSamples(7, 1000)).not.toEqual(recordingSamples(8, 1000));
  });
});

describe("keeping and deleting", () => {
  it("purges what is older than the kept days and refuses reads and deletions while the history is locked", async () => {
    const day = 86_400_000;
    const now = Date.now();
    await call("POST", "/__standin/transcripts", {
      clear: true,
      records: [
        { raw_text: "today", created_at: new Date(now - 1000).toISOString() },
        { raw_text: "last week", created_at: new Date(now - 6 * day).toISOString() },
        { raw_text: "last month", created_at: new Date(now - 29 * day).toISOString() },
      ],
    });
    frames.length = 0;
    expect((await call("POST", "/api/transcripts/purge", { retention_days: 7 })).json.removed).toBe(1);
    await until(() => frames.some((f) => f.type === "transcripts.changed"));
    const left = (await call("GET", "/api/transcripts")).json.items;
    expect(left.map((x: any) => x.snippet)).toEqual(["today", "last week"]);

    await call("PUT", "/__standin/state", { lockdown: { enabled: true, locked: true } });
    for (const [method, path] of [
      ["GET", "/api/transcripts"],
      ["GET", `/api/transcripts/${left[0].id}`],
      ["DELETE", `/api/transcripts/${left[0].id}`],
      ["POST", "/api/transcripts/clear"],
    ] as const) {
      const r = await call(method, path);
      expect([method, path, r.status, r.json.error_code]).toEqual([method, path, 423, "transcripts_locked"]);
    }
  });

  it("imports a readable WAV and fails a file that only looks like one, with a reason a person can read", async () => {
    const dir = mkdtempSync(join(tmpdir(), "standin-import-"));
    const good = join(dir, "meeting.wav");
    const bad = join(dir, "broken.WAV");
    writeFileSync(good, wavBytes(recordingSamples(1, 500)));
    writeFileSync(bad, "not audio at all");
    await call("POST", "/api/import", { paths: [good, bad] });
    await until(() => frames.some((f) => f.type === "import.progress" && f.file === bad && f.status !== "waiting" && f.status !== "transcribing"));
    const rows = frames.filter((f) => f.type === "import.progress").map((f) => [f.file, f.status, f.reason]);
    expect(rows).toEqual([
      [good, "waiting", undefined],
      [bad, "waiting", undefined],
      [good, "transcribing", undefined],
      [good, "done", undefined],
      [bad, "transcribing", undefined],
      [bad, "failed", "This file is not audio that can be transcribed."],
    ]);
    expect((await call("GET", "/api/transcripts?q=meeting.wav")).json.items).toHaveLength(1);
  });
});

describe("dictionary saves", () => {
  it.each([
    ['{"word_filters": ["um", "%s"]}'.replace("%s", "x".repeat(64)), 200],
    ['{"word_filters": ["um", "%s"]}'.replace("%s", "x".repeat(65)), 400],
    ['{"word_filters": ["um", "  "]}', 400],
    ['{"word_filters": "um"}', 400],
    ['{"word_replacements": {"__proto__": "proto", "constructor": "c"}}', 200],
    ['{"word_replacements": {"teh": ""}}', 400],
    ['{"word_replacements": ["teh", "the"]}', 400],
  ])("%s answers %i", async (text, status) => {
    const r = await call("PUT", "/api/config", JSON.parse(text));
    expect(r.status).toBe(status);
    if (status === 400) expect(r.json.error_code).toBe("invalid_dictionary_entry");
    else expect((await call("GET", "/api/config")).json).toMatchObject(JSON.parse(text));
  });
});
