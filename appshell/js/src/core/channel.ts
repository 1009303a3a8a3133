import { requireInternals } from "./internals";

export const CHANNEL_PREFIX = "__CHANNEL__:";

/** What the native side sends on a channel: the message and its sequence number. */
interface ChannelFrame {
  index: number;
  message: unknown;
}

function isFrame(value: unknown): value is ChannelFrame {
  if (typeof value !== "object" || value === null) return false;
  const frame = value as Record<string, unknown>;
  return typeof frame.index === "number" && Number.isInteger(frame.index) && frame.index >= 0 && "message" in frame;
}

/**
 * A stream of messages from a native command back to this page, passed to
 * `invoke` as an argument. Messages reach `onmessage` in the order the native
 * side sent them, even if they arrive out of order.
 */
export class Channel<T = unknown> {
  readonly id: number;
  #onmessage: (message: T) => void;
  #next = 0;
  #pending = new Map<number, T>();

  constructor(onmessage?: (message: T) => void) {
    this.#onmessage = onmessage ?? (() => {});
    this.id = requireInternals().registerCallback((raw) => this.#receive(raw));
  }

  set onmessage(handler: (message: T) => void) {
    this.#onmessage = handler;
  }

  get onmessage(): (message: T) => void {
    return this.#onmessage;
  }

  #receive(raw: unknown): void {
    if (!isFrame(raw) || raw.index < this.#next) return; // malformed or already delivered
    this.#pending.set(raw.index, raw.message as T);
    for (;;) {
      if (!this.#pending.has(this.#next)) break;
      const message = this.#pending.get(this.#next) as T;
      this.#pending.delete(this.#next);
      this.#next += 1;
      this.#onmessage(message);
    }
  }

  toJSON(): string {
    return `${CHANNEL_PREFIX}${this.id}`;
  }
}
