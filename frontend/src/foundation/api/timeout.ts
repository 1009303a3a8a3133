// Time-outs of the engine's requests: a request that gets no whole reply in
// time fails like one that got none. Kept apart from the request helper so
// that log capture, which every window loads, uses it without the rest.

/** How long a request waits for its whole reply unless its endpoint says otherwise. */
export const REQUEST_TIMEOUT_MS = 60_000;
/**
 * For requests whose work happens before the engine answers and grows with
 * the data or runs a model: the log export, an import, turning Lockdown Mode
 * on or off (the history is re-encrypted), connection checks and text runs.
 */
export const LONG_REQUEST_TIMEOUT_MS = 600_000;

/** A request that got no whole reply in time: a failure without a reply, like a network error. */
export class RequestTimeoutError extends Error {
  constructor(ms: number) {
    super(`The engine did not answer within ${Math.round(ms / 1000)} s.`);
    this.name = "TimeoutError";
  }
}

/**
 * Runs `request` with a signal that is aborted after `ms`; a failure after
 * the abort (of the fetch or of reading the body) becomes a
 * RequestTimeoutError.
 */
export async function withTimeout<T>(ms: number, request: (signal: AbortSignal) => Promise<T>): Promise<T> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), ms);
  try {
    return await request(controller.signal);
  } catch (err) {
    throw controller.signal.aborted ? new RequestTimeoutError(ms) : err;
  } finally {
    clearTimeout(timer);
  }
}
