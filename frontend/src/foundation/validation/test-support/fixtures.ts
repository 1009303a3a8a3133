// Reads the shared socket-message fixtures (tests/fixtures/socket-messages),
// the same files the stand-in engine pushes. Test code only.
import { readFileSync, readdirSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

// The URL class of a jsdom environment accepts no file URLs; node:url's does.
export const FIXTURE_DIR =
  resolve(dirname(fileURLToPath(import.meta.url)), "../../../../../tests/fixtures/socket-messages") + "/";

export interface FixtureFile {
  valid: Record<string, Record<string, unknown>>;
  invalid?: Record<string, Record<string, unknown>>;
}

const cache = new Map<string, FixtureFile>();

export function fixtureFile(stem: string): FixtureFile {
  let file = cache.get(stem);
  if (!file) {
    file = JSON.parse(readFileSync(`${FIXTURE_DIR}${stem}.json`, "utf8")) as FixtureFile;
    cache.set(stem, file);
  }
  return file;
}

export function fixtureStems(): string[] {
  return readdirSync(FIXTURE_DIR)
    .filter((name) => name.endsWith(".json"))
    .map((name) => name.slice(0, -".json".length))
    .sort();
}

/** A fresh copy of one fixture, "<file stem>/<name>", valid or invalid. */
export function fixture<T = Record<string, unknown>>(ref: string): T {
  const slash = ref.lastIndexOf("/");
  const file = fixtureFile(ref.slice(0, slash));
  const name = ref.slice(slash + 1);
  const message = file.valid[name] ?? file.invalid?.[name];
  if (!message) throw new Error(`no socket-message fixture ${ref}`);
  return structuredClone(message) as T;
}

/** Every fixture as [ref, message, valid]. */
export function allFixtures(): Array<[string, Record<string, unknown>, boolean]> {
  const out: Array<[string, Record<string, unknown>, boolean]> = [];
  for (const stem of fixtureStems()) {
    const file = fixtureFile(stem);
    for (const name of Object.keys(file.valid)) out.push([`${stem}/${name}`, fixture(`${stem}/${name}`), true]);
    for (const name of Object.keys(file.invalid ?? {})) out.push([`${stem}/${name}`, fixture(`${stem}/${name}`), false]);
  }
  return out;
}

export const REMOVE = Symbol("remove member");

/**
 * A copy of the fixture with changes applied; each key is a dotted path
 * ("active.questions.0.options"), each value the new value or REMOVE.
 */
export function changed(ref: string, changes: Record<string, unknown>): Record<string, unknown> {
  const message = fixture(ref);
  for (const [path, value] of Object.entries(changes)) {
    const parts = path.split(".");
    let target: any = message;
    for (const part of parts.slice(0, -1)) {
      target = target[part];
      if (typeof target !== "object" || target === null) throw new Error(`${ref}: no member at ${path}`);
    }
    const last = parts[parts.length - 1]!;
    if (value === REMOVE) {
      if (!(last in target)) throw new Error(`${ref}: nothing to remove at ${path}`);
      delete target[last];
    } else {
      target[last] = value;
    }
  }
  return message;
}
