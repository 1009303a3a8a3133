// A private X display and session bus for a bench that runs where DISPLAY or
// the bus is not set.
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

/**
 * Starts a session bus unless `env` names one; sets
 * `env.DBUS_SESSION_BUS_ADDRESS`. Returns the bus's process, or undefined
 * when `env` had one.
 */
export async function startSessionBus(env) {
  if (env.DBUS_SESSION_BUS_ADDRESS) return undefined;
  const bus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], { stdio: ["ignore", "pipe", "ignore"] });
  env.DBUS_SESSION_BUS_ADDRESS = await new Promise((resolve, reject) => {
    let buf = "";
    bus.stdout.on("data", (d) => {
      buf += d;
      if (buf.includes("\n")) resolve(buf.trim());
    });
    bus.once("exit", () => reject(new Error("dbus-daemon ended")));
  });
  return bus;
}
