// The Audio tab's choices: the microphones and the chime volume's text.

export const SYSTEM_DEFAULT_DEVICE_LABEL = "Use system default";

export const SYSTEM_VOLUME_OPTIONS = [
  { value: "off", label: "None" },
  { value: "reduce", label: "Lower" },
  { value: "mute", label: "Mute" },
] as const;

/**
 * The input device choices: the system default (the empty text), the
 * engine's devices in its order, and a stored device the engine no longer
 * lists (unplugged), under its stored name.
 */
export function deviceOptions(devices: ReadonlyArray<{ name?: unknown }>, stored: unknown): Array<{ value: string; label: string }> {
  const names = devices.map((d) => d?.name).filter((n): n is string => typeof n === "string" && n !== "");
  const out = [{ value: "", label: SYSTEM_DEFAULT_DEVICE_LABEL }, ...[...new Set(names)].map((n) => ({ value: n, label: n }))];
  if (typeof stored === "string" && stored !== "" && !names.includes(stored)) out.push({ value: stored, label: stored });
  return out;
}

/** The chime volume as a whole percentage: 0.35 reads "35%". */
export function volumePercent(value: unknown): string {
  const v = typeof value === "number" && Number.isFinite(value) ? Math.min(1, Math.max(0, value)) : 0;
  return `${Math.round(v * 100)}%`;
}
