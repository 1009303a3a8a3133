// The few desktop-shell calls the views make, each loading its part of the
// page-side API on first use (so a window loads only what it calls). Outside
// the shell (a plain browser) the calls fail; callers decide what that means.

import { isAppshell } from "@appshell/core";

export { isAppshell };

export type Unlisten = () => void;

/** Emits a framework event to every window (the emitter's own listeners too). */
export async function emitEvent(event: string, payload?: unknown): Promise<void> {
  const { emit } = await import("@appshell/event");
  await emit(event, payload);
}

/** Listens to a framework event from every window. */
export async function listenEvent<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  const { listen } = await import("@appshell/event");
  return listen<T>(event, (e) => handler(e.payload));
}

/** Listens to a framework event addressed to this page's own window (global emits included). */
export async function listenOnCurrentWindow<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  const { getCurrentWindow } = await import("@appshell/window");
  return getCurrentWindow().listen<T>(event, (e) => handler(e.payload));
}

/**
 * Subscribes to a framework event for as long as the caller wants it: the
 * returned function removes the listener, also when its registration
 * completes only later. A failed registration is ignored (the event then
 * never arrives, as outside the shell).
 */
export function subscribeEvent<T>(
  event: string,
  handler: (payload: T) => void,
  where: "any" | "current-window" = "any",
): Unlisten {
  let stopped = false;
  let unlisten: Unlisten | undefined;
  const registering = where === "any" ? listenEvent<T>(event, handler) : listenOnCurrentWindow<T>(event, handler);
  registering.then(
    (fn) => {
      if (stopped) fn();
      else unlisten = fn;
    },
    () => undefined,
  );
  return () => {
    stopped = true;
    unlisten?.();
  };
}

export async function hideCurrentWindow(): Promise<void> {
  const { getCurrentWindow } = await import("@appshell/window");
  await getCurrentWindow().hide();
}

export async function minimizeCurrentWindow(): Promise<void> {
  const { getCurrentWindow } = await import("@appshell/window");
  await getCurrentWindow().minimize();
}

/** Closes this window (the shell hides the settings window instead). */
export async function closeCurrentWindow(): Promise<void> {
  const { getCurrentWindow } = await import("@appshell/window");
  await getCurrentWindow().close();
}

/** Ends the whole application through its normal exit (the engine is stopped). */
export async function exitApplication(code = 0): Promise<void> {
  const { exit } = await import("@appshell/process");
  await exit(code);
}

export interface SaveTextOptions {
  /** The name the save dialog suggests. */
  fileName: string;
  filter: { name: string; extensions: string[] };
}

/**
 * Saves text as UTF-8 where the user chooses: inside the shell through its
 * save dialog and a write to exactly the path it returned ("cancelled" when
 * the dialog is dismissed); in a plain browser as a download of that name.
 * Fails when the dialog or the write fails.
 */
export async function saveTextFile(text: string, options: SaveTextOptions): Promise<"saved" | "cancelled"> {
  const bytes = new TextEncoder().encode(text);
  if (!isAppshell()) {
    downloadBytes(bytes, options.fileName, "text/plain;charset=utf-8");
    return "saved";
  }
  const [dialog, fs] = await Promise.all([import("@appshell/dialog"), import("@appshell/fs")]);
  const path = await dialog.save({ defaultPath: options.fileName, filters: [options.filter] });
  if (path === null) return "cancelled";
  await fs.writeFile(path, bytes);
  return "saved";
}

/** Hands bytes to the web view as a download with this file name. */
export function downloadBytes(bytes: Uint8Array, fileName: string, type: string, doc: Document = document): void {
  const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type }));
  const link = doc.createElement("a");
  link.href = url;
  link.download = fileName;
  link.style.display = "none";
  doc.body.appendChild(link);
  try {
    link.click();
  } finally {
    link.remove();
    URL.revokeObjectURL(url);
  }
}
