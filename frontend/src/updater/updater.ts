// The windows' one client of the shell's update commands: the web copy of
// the sunset policy, offers wrapped into handles, update checks one at a time
// and the schedule of automatic checks with its back-off, kept in the local
// storage that all windows share. Module state is per window: each page that
// loads this module has its own copy.

import { Channel, invoke } from "@appshell/core";
import { LAST_SHOWN_UPDATE_VERSION_KEY, LAST_UPDATE_CHECK_AT_KEY, UPDATE_SCHEDULE_KEY } from "../foundation/bus";

/** The only error an update command answers with, and the one this client throws for every refusal. */
export const UPDATE_UNAVAILABLE = "update_unavailable";

/** The built-in sunset policy; the shell holds the same values. */
export const UPDATE_POLICY: Readonly<{ mode: string; cutoff_utc: string | null }> = Object.freeze({
  mode: "customer",
  cutoff_utc: null,
});

export const UPDATE_CHECK_BASE_DELAY_MS = 86_400_000;
export const UPDATE_CHECK_MAX_DELAY_MS = 7 * UPDATE_CHECK_BASE_DELAY_MS;
export const UPDATE_CHECK_MAX_FAILURES = 3;

/** An offer as the shell answers "sunset_update_check" and "sunset_update_candidate". */
export interface UpdateInfo {
  id: number;
  version: string;
  body: string | null;
  available: boolean;
  channel: string;
  migration: unknown;
}

/** What the shell sends on a download's channel. */
export type UpdateDownloadEvent =
  | { event: "Started"; data: { contentLength: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export interface UpdateHandle extends UpdateInfo {
  /** Releases the offer in the shell; never fails. */
  close(): Promise<void>;
  /** Downloads the package, reporting on `onEvent`; rejects with the command's error. */
  download(onEvent: (event: UpdateDownloadEvent) => void): Promise<void>;
  /** Installs the downloaded package (the shell ends when it succeeds). */
  install(): Promise<void>;
}

export interface UpdateSchedule {
  attemptedAt: number;
  delay: number;
  failures: number;
}

function unavailable(): Error {
  return new Error(UPDATE_UNAVAILABLE);
}

// ---- Policy ----

const CUTOFF_FORM = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z$/;

/** The cutoff instant of a "finite" policy, or null when the text is not an exact, possible UTC time. */
function parseCutoff(cutoff: unknown): number | null {
  if (typeof cutoff !== "string" || !CUTOFF_FORM.test(cutoff)) return null;
  const at = Date.parse(cutoff);
  if (Number.isNaN(at)) return null;
  // Written back, an impossible date (30 February) or time (24:00:00) differs.
  if (new Date(at).toISOString() !== cutoff.slice(0, -1) + ".000Z") return null;
  return at;
}

/** Whether update work may happen now under the policy. With the built-in policy: always. */
export function isUpdateAllowed(
  now: number = Date.now(),
  cutoff: string | null = UPDATE_POLICY.cutoff_utc,
  mode: string = UPDATE_POLICY.mode,
): boolean {
  if (mode === "customer") return cutoff === null;
  if (mode !== "finite") return false;
  const at = parseCutoff(cutoff);
  return at !== null && now < at;
}

// ---- Offers ----

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The shell's answer as an offer; anything malformed counts as a refusal. */
function toUpdateInfo(reply: unknown): UpdateInfo {
  if (!isRecord(reply) || !Number.isSafeInteger(reply.id) || typeof reply.version !== "string") throw unavailable();
  return {
    id: reply.id as number,
    version: reply.version,
    body: typeof reply.body === "string" ? reply.body : null,
    available: reply.available === true,
    channel: typeof reply.channel === "string" ? reply.channel : "",
    migration: reply.migration ?? null,
  };
}

const finiteCount = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v) && v >= 0;

/** A download channel message as the popup may use it; null for anything else. */
export function toDownloadEvent(message: unknown): UpdateDownloadEvent | null {
  if (!isRecord(message)) return null;
  const data = isRecord(message.data) ? message.data : {};
  switch (message.event) {
    case "Started":
      return { event: "Started", data: { contentLength: finiteCount(data.contentLength) ? data.contentLength : null } };
    case "Progress":
      return finiteCount(data.chunkLength) ? { event: "Progress", data: { chunkLength: data.chunkLength } } : null;
    case "Finished":
      return { event: "Finished" };
    default:
      return null;
  }
}

function handleFor(info: UpdateInfo): UpdateHandle {
  const close = async () => {
    try {
      await invoke("sunset_update_close", { id: info.id });
    } catch {
      // the shell forgets the offer anyway after its time
    }
  };
  return {
    ...info,
    close,
    async download(onEvent) {
      if (!isUpdateAllowed()) throw unavailable();
      const channel = new Channel<unknown>((message) => {
        const event = toDownloadEvent(message);
        if (event) onEvent(event);
      });
      await invoke("sunset_update_download", { id: info.id, onEvent: channel });
    },
    async install() {
      if (!isUpdateAllowed()) throw unavailable();
      await invoke("sunset_update_install", { id: info.id });
    },
  };
}

/**
 * Asks the shell for an offer: a fresh check without a version, the candidate
 * of that version with one. Null when the shell has none; throws
 * Error("update_unavailable") when the policy refuses, and what the command
 * rejects with when it refuses.
 */
export async function openUpdate(manual: boolean, version?: string): Promise<UpdateHandle | null> {
  if (!isUpdateAllowed()) throw unavailable();
  const reply =
    version === undefined
      ? await invoke<unknown>("sunset_update_check", { manual })
      : await invoke<unknown>("sunset_update_candidate", { manual, version });
  if (reply === null || reply === undefined) return null;
  const handle = handleFor(toUpdateInfo(reply));
  if (!isUpdateAllowed()) {
    await handle.close();
    throw unavailable();
  }
  return handle;
}

/** The offer of one version again (the update popup's look-up); null without a version. */
export async function getUpdateCandidate(
  source: "automatic" | "manual" | string = "automatic",
  version?: string,
): Promise<UpdateHandle | null> {
  if (version === undefined || version === "") return null;
  return openUpdate(source === "manual", version);
}

// ---- Storage ----

function storageGet(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function storageSet(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // storage full or unavailable: the value is simply not kept
  }
}

function storageRemove(key: string): void {
  try {
    window.localStorage.removeItem(key);
  } catch {
    // nothing to do
  }
}

export function getLastShownUpdateVersion(): string | null {
  return storageGet(LAST_SHOWN_UPDATE_VERSION_KEY);
}

export function setLastShownUpdateVersion(version: string): void {
  storageSet(LAST_SHOWN_UPDATE_VERSION_KEY, version);
}

export function clearLastShownUpdateVersion(): void {
  storageRemove(LAST_SHOWN_UPDATE_VERSION_KEY);
}

/** Milliseconds of the last successful check, from the stored text's leading digits; null without. */
export function getLastUpdateCheckAt(): number | null {
  const text = storageGet(LAST_UPDATE_CHECK_AT_KEY);
  if (!text) return null;
  const digits = /^\d+/.exec(text);
  return digits ? Number.parseInt(digits[0], 10) : null;
}

export function setLastUpdateCheckAt(ms: number): void {
  storageSet(LAST_UPDATE_CHECK_AT_KEY, String(ms));
}

// ---- Schedule ----

let scheduleCopy: UpdateSchedule | null = null;
let scheduleRead = false;
let checkInFlight = false;

/** A stored schedule record, or null when it breaks any rule. */
export function parseUpdateSchedule(text: string | null): UpdateSchedule | null {
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isRecord(value)) return null;
  const { attemptedAt, delay, failures } = value;
  if (!Number.isSafeInteger(attemptedAt) || (attemptedAt as number) < 0) return null;
  if (!Number.isSafeInteger(delay) || (delay as number) < UPDATE_CHECK_BASE_DELAY_MS || (delay as number) > UPDATE_CHECK_MAX_DELAY_MS) {
    return null;
  }
  if (!Number.isInteger(failures) || (failures as number) < 0 || (failures as number) > UPDATE_CHECK_MAX_FAILURES) return null;
  return { attemptedAt: attemptedAt as number, delay: delay as number, failures: failures as number };
}

/** This window's schedule: read from storage once, then the window's own copy. */
export function readUpdateSchedule(): UpdateSchedule | null {
  if (!scheduleRead) {
    scheduleCopy = parseUpdateSchedule(storageGet(UPDATE_SCHEDULE_KEY));
    scheduleRead = true;
  }
  return scheduleCopy;
}

export function writeUpdateSchedule(schedule: UpdateSchedule): void {
  scheduleCopy = { ...schedule };
  scheduleRead = true;
  storageSet(UPDATE_SCHEDULE_KEY, JSON.stringify(schedule));
}

/** Whether an automatic check is due; a clock that went back moves the attempt to now and waits. */
export function isUpdateCheckDue(now: number = Date.now()): boolean {
  const schedule = readUpdateSchedule();
  if (!schedule) return true;
  if (now < schedule.attemptedAt) {
    writeUpdateSchedule({ ...schedule, attemptedAt: now });
    return false;
  }
  return now - schedule.attemptedAt >= schedule.delay;
}

async function runUpdateCheck(manual: boolean): Promise<UpdateHandle | null> {
  if (!isUpdateAllowed() || checkInFlight) {
    if (manual) throw unavailable();
    return null;
  }
  const now = Date.now();
  if (!manual && !isUpdateCheckDue(now)) return null;
  checkInFlight = true;
  try {
    const previous = readUpdateSchedule()?.failures ?? 0;
    // Written first: an attempt that never ends still defers the next one.
    writeUpdateSchedule({ attemptedAt: now, delay: UPDATE_CHECK_BASE_DELAY_MS, failures: previous });
    try {
      const handle = await openUpdate(manual);
      writeUpdateSchedule({ attemptedAt: now, delay: UPDATE_CHECK_BASE_DELAY_MS, failures: 0 });
      setLastUpdateCheckAt(now);
      return handle;
    } catch {
      const failures = Math.min(UPDATE_CHECK_MAX_FAILURES, previous + 1);
      const delay = Math.min(UPDATE_CHECK_MAX_DELAY_MS, UPDATE_CHECK_BASE_DELAY_MS * 2 ** failures);
      writeUpdateSchedule({ attemptedAt: now, delay, failures });
      if (manual) throw unavailable();
      return null;
    }
  } finally {
    checkInFlight = false;
  }
}

/** The scheduled check: an offer or null, never throws. */
export function runAutomaticUpdateCheck(): Promise<UpdateHandle | null> {
  return runUpdateCheck(false);
}

/** A check the user asked for: bypasses the schedule; throws Error("update_unavailable") on any failure. */
export function runManualUpdateCheck(): Promise<UpdateHandle | null> {
  return runUpdateCheck(true);
}

/** Forgets the window's schedule copy and in-flight mark (tests only). */
export function __resetUpdaterForTests(): void {
  scheduleCopy = null;
  scheduleRead = false;
  checkInFlight = false;
}
