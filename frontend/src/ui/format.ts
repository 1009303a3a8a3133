// Small formatters and style helpers shared by the settings views.
import type { CSSProperties } from "react";

const GIB = 1024 ** 3;
const MIB = 1024 ** 2;

/**
 * A byte count as text: "1.0 GB" from 1 GiB up (one decimal), "0 MB" for
 * nothing, otherwise whole megabytes, at least 1. A value that is not a
 * finite number above 0 counts as 0.
 */
export function formatByteSize(bytes: number): string {
  const n = typeof bytes === "number" && Number.isFinite(bytes) && bytes > 0 ? bytes : 0;
  if (n >= GIB) return `${(n / GIB).toFixed(1)} GB`;
  if (n === 0) return "0 MB";
  return `${Math.max(1, Math.round(n / MIB))} MB`;
}

/** The id part of a group title: lower case, runs of other characters as "-", no "-" at the ends. */
export function settingsGroupSlug(text: string): string {
  return text
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "");
}

/**
 * The style that paints a range input's filled part: --range-fill set to the
 * rounded share of the value between min and max, clamped to 0..100 %
 * (0 % when min equals max).
 */
export function rangeFillStyle(value: number, min: number, max: number): CSSProperties {
  let percent = 0;
  if (max !== min) {
    const share = ((value - min) / (max - min)) * 100;
    percent = Number.isFinite(share) ? Math.min(100, Math.max(0, Math.round(share))) : 0;
  }
  return { ["--range-fill" as string]: `${percent}%` } as CSSProperties;
}
