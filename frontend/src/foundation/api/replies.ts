// Replies are checked where they arrive. Each endpoint function hands
// apiRequest the schema of the reply as its views read it (`reply`), so a
// reply of another shape fails that call, and the view handles it as it
// handles any failure of that call, instead of rendering or storing it.
//
// The schemas check what the views rely on and let everything else through:
// objects are loose (members the views do not read pass as sent), and a
// member that the views take as absent when it is missing is optional.

import * as z from "zod";
import type { EngineConfig } from "./shared";

/** A 2xx reply whose body does not have the endpoint's shape; logged like a body that does not parse. */
export class UnexpectedReplyError extends SyntaxError {
  constructor() {
    super("The engine's reply could not be read.");
    this.name = "SyntaxError";
  }
}

/** The reply as the schema gives it back, or an UnexpectedReplyError. */
export function checkReply<S extends z.ZodType>(schema: S, body: unknown): z.output<S> {
  const checked = schema.safeParse(body);
  if (!checked.success) throw new UnexpectedReplyError();
  return checked.data;
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

// One schema for every reply that need only be an object; the typed views
// below are that same schema, so no call builds one.
const anyObject = z.custom<object>(isObject);

/** The engine's whole settings: an object (not null, not a list); its values are the views' to read. */
export const settingsReply = anyObject as z.ZodType<EngineConfig>;

/**
 * Any object, typed as its readers take it: for replies whose readers check
 * each member themselves before they use it.
 */
export const objectReply = <T extends object = Record<string, unknown>>() => anyObject as unknown as z.ZodType<T>;
