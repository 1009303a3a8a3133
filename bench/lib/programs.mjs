// For benches that start the shell's programs: a home of their own for each
// program, and the median of a run's figures.
import { mkdirSync } from "node:fs";
import { join } from "node:path";

/**
 * Makes `home` a program's own home (its runtime, configuration, data and
 * cache folders and the application's data folder) and returns `env` with
 * the variables that point there.
 */
export function homeEnv(env, home) {
  for (const d of ["run", "config", "data", "cache", "app-data"]) mkdirSync(join(home, d), { recursive: true, mode: 0o700 });
  return {
    ...env,
    HOME: home,
    XDG_RUNTIME_DIR: join(home, "run"),
    XDG_CONFIG_HOME: join(home, "config"),
    XDG_DATA_HOME: join(home, "data"),
    XDG_CACHE_HOME: join(home, "cache"),
    TALVENQUIRREL_DATA_DIR: join(home, "app-data"),
  };
}

/** The median; the mean of the middle two for an even count. */
export const median = (xs) => {
  const v = [...xs].sort((a, b) => a - b);
  return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
};
