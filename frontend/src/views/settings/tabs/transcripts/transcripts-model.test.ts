import { describe, expect, it } from "vitest";
import {
  acceptedProvenance,
  applyImportProgress,
  audioCopyFileName,
  copyTextOf,
  downsamplePeaks,
  formatPlayerTime,
  isImportablePath,
  provenanceTooltip,
  retentionLabel,
  retentionNeedsConfirmation,
  waveformBarCount,
  waveformPeaks,
  type ImportProgressRow,
} from "./transcripts-model";

const prov = (over: Record<string, unknown> = {}) => ({ outcome: "success", profile_id: "email", profile_name: "Email", ...over });
const astral = (n: number) => "𝒜".repeat(n); // one code point, two UTF-16 units each

describe("enhancement provenance", () => {
  it.each([
    ["the three members with enhanced text", prov(), true, ["Profile: Email"]],
    ["an extra member", prov({ extra: 1 }), true, []],
    ["a list", [prov()], true, []],
    ["a missing member", { outcome: "error", profile_id: "x" }, true, []],
    ["a blank profile name", prov({ profile_name: "   " }), true, []],
    ["a 128-code-point id", prov({ profile_id: astral(128) }), true, ["Profile: Email"]],
    ["a 129-code-point id", prov({ profile_id: astral(129) }), true, []],
    ["a 257-code-point name", prov({ profile_name: astral(257) }), true, []],
    ["an unknown outcome", prov({ outcome: "partial" }), true, []],
    ["success without enhanced text", prov(), false, []],
    [
      "a timeout with enhanced text",
      prov({ outcome: "timeout" }),
      true,
      ["Profile: Email", "Some of this transcript took too long to enhance, so the original wording was kept."],
    ],
    ["an error with enhanced text", prov({ outcome: "error" }), true, ["Profile: Email", "Some of this transcript couldn’t be enhanced, so the original wording was kept."]],
    ["a timeout without enhanced text", prov({ outcome: "timeout" }), false, ["Enhancement took too long, so the original transcript was used."]],
    ["an error without enhanced text", prov({ outcome: "error" }), false, ["Enhancement couldn’t finish, so the original transcript was used."]],
  ])("%s", (_name, value, hasEnhanced, tooltip) => {
    const accepted = acceptedProvenance(value, hasEnhanced);
    expect(accepted === null).toBe(tooltip.length === 0);
    expect(provenanceTooltip(accepted, hasEnhanced)).toEqual(tooltip);
  });
});

describe("retention", () => {
  it.each([
    [7, 30, false],
    [0, 7, true],
    [7, 0, false],
    [30, 1, true],
    [7, 7, false],
  ])("from %i to %i days asks first: %s", (current, next, confirm) => {
    expect(retentionNeedsConfirmation(current, next)).toBe(confirm);
  });

  it("names the choices", () => {
    expect([0, 1, 7, 30, 90].map(retentionLabel)).toEqual(["Forever", "1 day", "7 days", "30 days", "90 days"]);
  });
});

describe("import", () => {
  it.each([
    ["/music/A.MP3", true],
    ["C:\\rec\\talk.Wav", true],
    ["/x/song.flac", true],
    ["/notes/b.txt", false],
    ["/audio/noext", false],
    ["/dir.v2/file", false],
    ["/x/archive.ogg.zip", false],
  ])("%s is imported: %s", (path, expected) => {
    expect(isImportablePath(path)).toBe(expected);
  });

  it("keeps one row per file, replaced in place, new files appended", () => {
    let rows: readonly ImportProgressRow[] = [];
    for (const m of [
      { file: "/a.wav", status: "waiting" },
      { file: "/b.wav", status: "waiting" },
      { file: "/a.wav", status: "transcribing" },
      { file: "/a.wav", status: "failed", reason: "Unreadable." },
      { status: "done" },
    ]) {
      rows = applyImportProgress(rows, m);
    }
    expect(rows).toEqual([
      { file: "/a.wav", status: "failed", reason: "Unreadable." },
      { file: "/b.wav", status: "waiting", reason: "" },
    ]);
  });
});

describe("waveform", () => {
  it("shows as many bars as fit, never more than peaks, at least 24", () => {
    expect(waveformBarCount(10, 400)).toBe(10);
    expect(waveformBarCount(500, 400)).toBe(100);
    expect(waveformBarCount(500, 40)).toBe(24);
    expect(waveformBarCount(500, null)).toBe(500);
    expect(waveformPeaks([])).toHaveLength(24);
  });

  it("gives each bar the largest peak of its share", () => {
    expect(downsamplePeaks([0.1, 0.9, 0.2, 0.3, 0.8, 0.1], 3)).toEqual([0.9, 0.3, 0.8]);
    expect(downsamplePeaks([0.1, 0.5, 0.2, 0.4, 0.3], 2)).toEqual([0.5, 0.4]);
    expect(downsamplePeaks([0.2, 0.4], 5)).toEqual([0.2, 0.4]);
  });
});

describe("texts", () => {
  it("names a saved copy by its local time, with a fixed name for a date that does not parse", () => {
    const at = new Date(2026, 2, 4, 9, 5).toISOString();
    expect(audioCopyFileName(at)).toBe("talvenquirrel-2026-03-04-0905.wav");
    expect(audioCopyFileName("yesterday-ish")).toBe("talvenquirrel-recording.wav");
  });

  it("writes player times as minutes and two-digit seconds of whole seconds", () => {
    expect([0, 5.9, 65, 600.2, Number.NaN].map(formatPlayerTime)).toEqual(["0:00", "0:05", "1:05", "10:00", "0:00"]);
  });

  it("copies the enhanced text, or the original when the enhanced one is empty", () => {
    expect(copyTextOf({ enhanced_text: "", raw_text: "raw" })).toBe("raw");
    expect(copyTextOf({ enhanced_text: null, raw_text: "raw" })).toBe("raw");
    expect(copyTextOf({ enhanced_text: "Nice.", raw_text: "nice" })).toBe("Nice.");
  });
});
