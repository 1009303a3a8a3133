// The recovery code leaves the window only where the person puts it: the
// clipboard, a printout or a text file they choose. Each way reports whether
// it really happened, because a code counts as saved only then.
import { isAppshell } from "@appshell/core";

export const RECOVERY_CODE_FILE_NAME = "talvenquirrel-lockdown-recovery-code.txt";
export const RECOVERY_DOCUMENT_TITLE = "Talvenquirrel Lockdown Mode - Recovery Code";

const GENERATED_FORMAT: Intl.DateTimeFormatOptions = {
  year: "numeric",
  month: "long",
  day: "numeric",
  hour: "numeric",
  minute: "2-digit",
};

/** The saved and printed text; it ends with a line feed. */
export function recoveryCodeDocument(code: string, now: Date = new Date(), locale?: string): string {
  return [
    RECOVERY_DOCUMENT_TITLE,
    "Quessel Technologies Inc.",
    "",
    "RECOVERY CODE:",
    code,
    "",
    "Keep this code somewhere safe and private.",
    "",
    "- This one-time code is the only way back into your transcripts if you forget your",
    "  password.",
    "- Anyone who has this code can unlock your transcripts, so treat it like a key.",
    "- Do not store it in a synced cloud folder (for example OneDrive, Google Drive, or",
    "  Dropbox) or anywhere other people can reach.",
    "- If you lose both your password and recovery code, your history can't be restored. Reset deletes it instead.",
    "",
    "Quessel Technologies never receives this code. It is generated and stored on your",
    "device only.",
    "",
    "Generated: " + now.toLocaleString(locale, GENERATED_FORMAT),
    "",
  ].join("\n");
}

/** True once the clipboard took the code; false when it refused. */
export async function copyRecoveryCode(code: string, clipboard: Pick<Clipboard, "writeText"> | undefined = navigator.clipboard): Promise<boolean> {
  try {
    if (!clipboard) return false;
    await clipboard.writeText(code);
    return true;
  } catch {
    return false;
  }
}

export interface SaveRecoveryCodeDeps {
  inShell?: () => boolean;
  /** The save dialog: a path, or null when dismissed. */
  chooseFile?: () => Promise<string | null>;
  writeFile?: (path: string, bytes: Uint8Array) => Promise<void>;
  download?: (text: string) => void;
  now?: () => Date;
}

async function chooseFileInShell(): Promise<string | null> {
  const dialog = await import("@appshell/dialog");
  return dialog.save({ defaultPath: RECOVERY_CODE_FILE_NAME, filters: [{ name: "Text", extensions: ["txt"] }] });
}

async function writeFileInShell(path: string, bytes: Uint8Array): Promise<void> {
  const fs = await import("@appshell/fs");
  // the code unlocks the history: a file only its owner may read
  await fs.writeFile(path, bytes, { ownerOnly: true });
}

/** Hands the document to the web view as a download, then releases its URL. */
export function downloadRecoveryDocument(text: string, doc: Document = document): void {
  const url = URL.createObjectURL(new Blob([text], { type: "text/plain;charset=utf-8" }));
  const link = doc.createElement("a");
  link.href = url;
  link.download = RECOVERY_CODE_FILE_NAME;
  link.style.display = "none";
  doc.body.appendChild(link);
  try {
    link.click();
  } finally {
    link.remove();
    // the click has handed the data over; the URL must not outlive it
    setTimeout(() => URL.revokeObjectURL(url), 0);
  }
}

/**
 * Saves the recovery document where the person chooses: "saved" once the
 * file is written, "cancelled" when the save dialog was dismissed. Inside the
 * desktop shell a failed dialog or write rejects, so it never counts as
 * saved. A page outside the shell has no save dialog: it hands the document
 * to the browser as a download instead.
 */
export async function saveRecoveryCodeFile(code: string, deps: SaveRecoveryCodeDeps = {}): Promise<"saved" | "cancelled"> {
  const text = recoveryCodeDocument(code, (deps.now ?? (() => new Date()))());
  if (!(deps.inShell ?? isAppshell)()) {
    (deps.download ?? downloadRecoveryDocument)(text);
    return "saved";
  }
  const path = await (deps.chooseFile ?? chooseFileInShell)();
  if (path === null) return "cancelled";
  await (deps.writeFile ?? writeFileInShell)(path, new TextEncoder().encode(text));
  return "saved";
}

export function escapeHtml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

export const PRINT_FRAME_LIFETIME_MS = 1000;

/**
 * Prints the recovery document from an invisible frame, removed 1,000 ms
 * later. False when the frame had no document (nothing printed).
 */
export function printRecoveryCode(code: string, doc: Document = document, now: Date = new Date()): boolean {
  const frame = doc.createElement("iframe");
  frame.setAttribute("aria-hidden", "true");
  frame.tabIndex = -1;
  Object.assign(frame.style, {
    position: "fixed",
    right: "0",
    bottom: "0",
    width: "0",
    height: "0",
    border: "0",
    visibility: "hidden",
  });
  doc.body.appendChild(frame);
  const frameDoc = frame.contentDocument;
  const frameWin = frame.contentWindow;
  if (!frameDoc || !frameWin) {
    frame.remove();
    return false;
  }
  const body = escapeHtml(recoveryCodeDocument(code, now));
  frameDoc.open();
  frameDoc.write(
    `<!doctype html><html><head><meta charset="utf-8"><title>${escapeHtml(RECOVERY_DOCUMENT_TITLE)}</title></head>` +
      `<body style="margin:0"><pre style="white-space:pre-wrap;font-family:ui-monospace,Menlo,Consolas,monospace;font-size:12px;line-height:1.5;padding:32px;color:#000">${body}</pre></body></html>`,
  );
  frameDoc.close();
  let printed = true;
  try {
    frameWin.focus();
    frameWin.print();
  } catch {
    printed = false;
  }
  setTimeout(() => frame.remove(), PRINT_FRAME_LIFETIME_MS);
  return printed;
}
