// Speeds of the speed check in words per second, and the bands the speed
// bar colours them by.

export const SPEED_BAR_MAX_WPS = 60;
/** Below this the model is too slow. */
export const SPEED_SLOW_WPS = 27;
/** From this the model meets the target. */
export const SPEED_TARGET_WPS = 38;
/** The speed shown for a cached "marginal" verdict without a fresh measurement. */
export const CACHED_MARGINAL_WPS = Math.round((SPEED_SLOW_WPS + SPEED_TARGET_WPS) / 2);
/** A guarded move of the speed check waits until its phase has been shown this long. */
export const SPEED_CHECK_MIN_PHASE_MS = 400;
/** A device's verdict stays on screen this long before later messages are shown. */
export const SPEED_CHECK_DEVICE_HOLD_MS = 1000;

/** Words per second from tokens per second (1.3 tokens a word). */
export function wordsPerSecondFromTokens(tokensPerSecond: number): number {
  return Math.round(tokensPerSecond / 1.3);
}

export type SpeedTone = "frost" | "mint" | "caution" | "rose";

/** The band of a speed: rose below 27, caution from 27 to below 38, mint from 38. */
export function speedBand(wps: number): Exclude<SpeedTone, "frost"> {
  if (wps < SPEED_SLOW_WPS) return "rose";
  if (wps < SPEED_TARGET_WPS) return "caution";
  return "mint";
}

/** The colour of a device's verdict. */
export function verdictTone(verdict: string): Exclude<SpeedTone, "frost"> {
  if (verdict === "viable") return "mint";
  if (verdict === "marginal") return "caution";
  return "rose";
}
