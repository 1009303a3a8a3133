// The link to the maker's download page of the open-source version, tagged
// with where in the application it was opened.

/** The download page; a build may set another with VITE_TQ_DOWNLOAD_PAGE (the shell has the same setting). */
export const DOWNLOAD_PAGE: string = import.meta.env.VITE_TQ_DOWNLOAD_PAGE || "https://talvenquirrel.invalid/download";

export function openSourceDownloadUrl(tag: string): string {
  const url = new URL(DOWNLOAD_PAGE);
  url.pathname = "/download";
  url.search = "";
  url.hash = "";
  url.searchParams.set("utm_source", "talvenquirrel_app");
  url.searchParams.set("utm_medium", "in_app");
  url.searchParams.set("utm_campaign", "open_source_transition");
  url.searchParams.set("utm_content", tag);
  return url.toString();
}
