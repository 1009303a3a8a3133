// Importing audio files: chosen in the open dialog or dropped on the window,
// filtered to the audio extensions, sent to the engine in one request, and
// followed through its "import.progress" messages, one row per file. The
// rows belong to the import view and go with it.
import { useCallback, useEffect, useState } from "react";
import { importAudioFiles } from "../../../../foundation/api";
import { errorTypeName } from "../../../../foundation/errors";
import type { SubscribeMessages } from "../../../../foundation/socket";
import { IMPORT_AUDIO_EXTENSIONS, applyImportProgress, isImportablePath, type ImportProgressRow } from "./transcripts-model";

export type DragDropListener = (event: { type: string; paths?: string[] }) => void;
/** Registers a listener of the window's drag-and-drop events; resolves to its removal. */
export type DragDropSubscribe = (listener: DragDropListener) => Promise<() => void>;

export async function windowDragDrop(listener: DragDropListener): Promise<() => void> {
  const { getCurrentWindow } = await import("@appshell/window");
  return getCurrentWindow().onDragDropEvent((e) => listener(e.payload));
}

/** The open dialog's choice as a list: nothing when cancelled or failed. */
export async function chooseAudioFiles(): Promise<string[]> {
  try {
    const { open } = await import("@appshell/dialog");
    const picked: string | string[] | null = await open({
      multiple: true,
      filters: [{ name: "Audio", extensions: [...IMPORT_AUDIO_EXTENSIONS] }],
    });
    if (picked === null || picked === undefined) return [];
    return Array.isArray(picked) ? picked.filter((p) => typeof p === "string") : [picked];
  } catch {
    return [];
  }
}

/** Sends the importable paths in one request; nothing when none is left. */
export async function startImport(paths: readonly string[], send: (paths: string[]) => Promise<unknown> = importAudioFiles): Promise<void> {
  const audio = paths.filter(isImportablePath);
  if (audio.length === 0) return;
  try {
    await send(audio);
  } catch (err) {
    console.error(`[Transcripts] import start failed error_type=${errorTypeName(err)}`);
  }
}

export function useAudioImport(subscribe: SubscribeMessages, dragDrop: DragDropSubscribe = windowDragDrop) {
  const [rows, setRows] = useState<readonly ImportProgressRow[]>([]);
  const [dropActive, setDropActive] = useState(false);

  useEffect(
    () =>
      subscribe((message) => {
        if (message.type === "import.progress") setRows((current) => applyImportProgress(current, message));
      }, ["import.progress"]),
    [subscribe],
  );

  // The window's drops drive the drop zone while the view is open; the
  // listener goes with the view, also when it closes before it was in place.
  useEffect(() => {
    let closed = false;
    let remove: (() => void) | undefined;
    dragDrop((event) => {
      if (closed) return;
      if (event.type === "enter" || event.type === "over") {
        setDropActive(true);
      } else if (event.type === "drop") {
        setDropActive(false);
        void startImport(Array.isArray(event.paths) ? event.paths : []);
      } else {
        setDropActive(false);
      }
    }).then(
      (off) => {
        if (closed) off();
        else remove = off;
      },
      () => undefined,
    );
    return () => {
      closed = true;
      remove?.();
    };
  }, [dragDrop]);

  const choose = useCallback(async () => {
    const paths = await chooseAudioFiles();
    if (paths.length > 0) await startImport(paths);
  }, []);

  const removeRow = useCallback((file: string) => setRows((current) => current.filter((r) => r.file !== file)), []);

  return { rows, dropActive, choose, removeRow };
}
