import { invoke } from "../core";

/** Shows files or folders in the file manager. */
export async function revealItemInDir(path: string | string[]): Promise<void> {
  await invoke("plugin:opener|reveal_item_in_dir", { paths: Array.isArray(path) ? path : [path] });
}
