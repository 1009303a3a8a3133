import { invoke } from "../core";

/** Opens an http, https or mailto URL in the user's default application. Other schemes are refused. */
export async function open(url: string): Promise<void> {
  await invoke("plugin:shell|open", { url });
}
