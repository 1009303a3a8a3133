import { invoke } from "../core";

/** Base64 text of bytes (the wire form of file contents). */
export function toBase64(bytes: Uint8Array): string {
  let binary = "";
  const chunk = 0x8000;
  for (let i = 0; i < bytes.length; i += chunk) {
    binary += String.fromCharCode(...bytes.subarray(i, i + chunk));
  }
  return btoa(binary);
}

export interface WriteFileOptions {
  /**
   * The file holds a secret: it is created afresh as a file only its owner
   * may read and write (0600), and a link at the path is replaced, never
   * followed.
   */
  ownerOnly?: boolean;
}

/**
 * Writes bytes to a file, replacing it. The shell writes only to a path that
 * its save dialog returned in this run; any other path is refused.
 */
export async function writeFile(path: string, data: Uint8Array | ArrayBuffer, options: WriteFileOptions = {}): Promise<void> {
  const bytes = data instanceof Uint8Array ? data : new Uint8Array(data);
  await invoke("plugin:fs|write_file", { path, data: toBase64(bytes), ...(options.ownerOnly ? { ownerOnly: true } : {}) });
}

/** Writes text as UTF-8; the same rule as `writeFile`. */
export async function writeTextFile(path: string, text: string, options: WriteFileOptions = {}): Promise<void> {
  await writeFile(path, new TextEncoder().encode(text), options);
}
