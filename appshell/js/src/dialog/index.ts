import { invoke } from "../core";

export interface DialogFilter {
  name: string;
  /** Extensions without the dot, for example ["txt"]. */
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
  multiple?: boolean;
  directory?: boolean;
}

export interface SaveDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  /** A file name or a full path suggested to the user. */
  defaultPath?: string;
}

/**
 * Asks the user for files or a folder. Null when the dialog was cancelled;
 * an array when `multiple` is set, else one path.
 */
export function open(options: OpenDialogOptions & { multiple: true }): Promise<string[] | null>;
export function open(options?: OpenDialogOptions): Promise<string | null>;
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke("plugin:dialog|open", { options });
}

/**
 * Asks the user where to save. Null when cancelled. Only a path returned
 * here may then be written with `fs.writeFile`.
 */
export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke("plugin:dialog|save", { options });
}
