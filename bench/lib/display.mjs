// A private X display for a bench that runs where DISPLAY is not set.
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";

/**
 * Starts Xvfb on a display number of its own: a free one at random, kept only
 * if this server is the one that came up on it (other runs pick numbers here
 * too). Sets `env.DISPLAY`. Returns the server and `ended()`, which says why
 * the server ended, or null while it runs.
 */
export async function startPrivateDisplay(env) {
  for (let attempt = 0; attempt < 30; attempt++) {
    const n = 150 + Math.floor(Math.random() * 101);
    if (existsSync(`/tmp/.X11-unix/X${n}`) || existsSync(`/tmp/.X${n}-lock`)) continue;
    const server = spawn("Xvfb", [`:${n}`, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"], { stdio: "ignore" });
    let ended = null;
    server.once("exit", (code, signal) => (ended = `the X server :${n} ended (${signal ?? `exit ${code}`})`));
    for (let i = 0; i < 50 && !ended && !existsSync(`/tmp/.X11-unix/X${n}`); i++) await new Promise((r) => setTimeout(r, 100));
    await new Promise((r) => setTimeout(r, 200));
    if (ended || !existsSync(`/tmp/.X11-unix/X${n}`)) {
      server.kill("SIGTERM");
      continue;
    }
    env.DISPLAY = `:${n}`;
    return { server, ended: () => ended };
  }
  throw new Error("no free display for Xvfb");
}
