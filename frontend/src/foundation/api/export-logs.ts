// The log export of the About tab: the engine builds a ZIP archive from what
// the windows uploaded plus this window's buffer, and the user saves it.

import { getCapturedLogs } from "../log-capture";
import { LONG_REQUEST_TIMEOUT_MS, engineUrl, withTimeout } from "./request";

export const LOG_ARCHIVE_NAME = "talvenquirrel-logs.zip";

export type ExportResult = "saved" | "cancelled";

/** Hands the bytes to the web view as a download named like the archive. */
export function downloadArchive(bytes: Uint8Array, doc: Document = document): void {
  const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: "application/zip" }));
  const link = doc.createElement("a");
  link.href = url;
  link.download = LOG_ARCHIVE_NAME;
  link.style.display = "none";
  doc.body.appendChild(link);
  try {
    link.click();
  } finally {
    link.remove();
    URL.revokeObjectURL(url);
  }
}

/**
 * Exports the log archive: "cancelled" when the user dismisses the save
 * dialog, "saved" once written. Fails only when the engine refuses the
 * export or cannot be reached; every failure after the archive arrived ends
 * in a browser download instead.
 */
export async function exportLogs(): Promise<ExportResult> {
  // (the engine packs every log before it answers)
  const bytes = await withTimeout(LONG_REQUEST_TIMEOUT_MS, async (signal) => {
    const reply = await fetch(engineUrl("/api/logs/export"), {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ frontend_logs: getCapturedLogs() }),
      credentials: "omit",
      signal,
    });
    if (reply.status < 200 || reply.status > 299) {
      throw new Error(`${reply.status}: ${await reply.text()}`);
    }
    return new Uint8Array(await reply.arrayBuffer());
  });
  try {
    // The plugins are loaded on first use; outside the desktop shell their
    // calls fail and the archive becomes a download.
    const [dialog, fs] = await Promise.all([import("@appshell/dialog"), import("@appshell/fs")]);
    const path = await dialog.save({
      defaultPath: LOG_ARCHIVE_NAME,
      filters: [{ name: "Zip Archive", extensions: ["zip"] }],
    });
    if (path === null) return "cancelled";
    await fs.writeFile(path, bytes);
    return "saved";
  } catch {
    downloadArchive(bytes);
    return "saved";
  }
}
