import { invoke } from "../core";

/** Ends the application with the given code, through its normal exit (side programs are stopped). */
export async function exit(code = 0): Promise<void> {
  await invoke("plugin:process|exit", { code });
}

/** Ends the application and starts it again. */
export async function relaunch(): Promise<void> {
  await invoke("plugin:process|restart");
}
