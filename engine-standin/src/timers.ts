// Timers of the stand-in's simulated work (downloads, imports, bake-offs),
// all cleared when the server closes.
import type { Standin } from "./server.js";

export class Timers {
  private readonly pending = new Set<NodeJS.Timeout>();

  constructor(s: Standin) {
    s.onClose(() => this.clear());
  }

  after(ms: number, fn: () => void): NodeJS.Timeout {
    const t = setTimeout(() => {
      this.pending.delete(t);
      fn();
    }, ms);
    this.pending.add(t);
    return t;
  }

  cancel(t: NodeJS.Timeout | undefined): void {
    if (!t) return;
    clearTimeout(t);
    this.pending.delete(t);
  }

  clear(): void {
    for (const t of this.pending) clearTimeout(t);
    this.pending.clear();
  }
}
