// The About tab's rules without the DOM: the maker's addresses, the
// last-checked text, the support form's checks and the support mail.

/** The maker's web site; a build may set another with VITE_TQ_WEBSITE. */
export const MAKER_WEBSITE: string = import.meta.env.VITE_TQ_WEBSITE || "https://talvenquirrel.invalid";
/** Where support mail goes; a build may set another with VITE_TQ_SUPPORT_EMAIL. */
export const SUPPORT_EMAIL: string = import.meta.env.VITE_TQ_SUPPORT_EMAIL || "support@talvenquirrel.invalid";
/** The feature-request board; a build may set another with VITE_TQ_FEATURE_BOARD. */
export const FEATURE_BOARD_URL: string = import.meta.env.VITE_TQ_FEATURE_BOARD || "https://talvenquirrel.featurebase.app";

function makerPage(path: string): string {
  const url = new URL(MAKER_WEBSITE);
  url.pathname = path;
  url.search = "";
  url.hash = "";
  return url.toString();
}

export interface AboutLink {
  label: string;
  url: string;
}

export const ABOUT_LINKS: readonly AboutLink[] = Object.freeze([
  { label: "Privacy policy", url: makerPage("/privacy/private") },
  { label: "License agreement", url: makerPage("/eula/private") },
  { label: "Changelog", url: makerPage("/changelog") },
  { label: "Website", url: makerPage("/") },
]);

export type UpdateCheckState = "first-load" | "idle" | "checking" | "update-available" | "up-to-date" | "error";

/** How long ago a check ran, in whole units, rounded down. */
export function formatCheckedAgo(elapsedMs: number): string {
  const ms = Math.max(0, elapsedMs);
  if (ms < 60_000) return "just now";
  const minutes = Math.floor(ms / 60_000);
  if (minutes < 60) return `${minutes} min ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours} ${hours === 1 ? "hour" : "hours"} ago`;
  const days = Math.floor(hours / 24);
  return `${days} ${days === 1 ? "day" : "days"} ago`;
}

/** The status line under the update button; null for none. */
export function updateStatusLine(state: UpdateCheckState, lastCheckedAt: number | null, now: number): string | null {
  const ago = lastCheckedAt === null ? null : formatCheckedAgo(now - lastCheckedAt);
  switch (state) {
    case "first-load":
      return null;
    case "checking":
      return "Checking for updates…";
    case "up-to-date":
      return `Version 1 is up to date. Last checked ${ago ?? "just now"}.`;
    case "update-available":
      return "Update available. Opening…";
    case "error":
      return "Couldn't check for updates. Try again.";
    case "idle":
      return ago === null ? null : `Last checked ${ago}.`;
  }
}

export function updateButtonLabel(state: UpdateCheckState): string {
  if (state === "checking") return "Checking…";
  if (state === "error") return "Try again";
  return "Check for updates";
}

/** Some text without blanks or "@", "@", more such text, a dot, more such text, and nothing else. */
export const SUPPORT_EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export const SUPPORT_MESSAGE_MIN_CHARS = 10;

export interface SupportRequest {
  name: string;
  email: string;
  message: string;
}

export function isSupportEmailValid(email: string): boolean {
  return SUPPORT_EMAIL_PATTERN.test(email);
}

export function canSendSupportRequest(request: SupportRequest): boolean {
  return (
    request.name.trim() !== "" &&
    isSupportEmailValid(request.email) &&
    request.message.trim().length >= SUPPORT_MESSAGE_MIN_CHARS
  );
}

/** The mailto link of a support request: the message, then the details the maker needs. */
export function buildSupportMailto(request: SupportRequest, version: string | null, logsIncluded: boolean): string {
  const body = [
    request.message,
    "",
    "---",
    `Name: ${request.name}`,
    `Email: ${request.email}`,
    `Version: ${version ?? "unknown"}`,
    `Logs: ${logsIncluded ? "yes (talvenquirrel-logs.zip)" : "no"}`,
  ].join("\n");
  return `mailto:${SUPPORT_EMAIL}?subject=${encodeURIComponent("Talvenquirrel support")}&body=${encodeURIComponent(body)}`;
}
