// The time-outs of a framework-free controller, ended together when it is
// disposed: each runs only while the set is not cleared.
export type Timer = ReturnType<typeof setTimeout>;

export class TimerSet {
  private readonly pending = new Set<Timer>();
  private cleared = false;

  after(ms: number, fn: () => void): Timer {
    const t = setTimeout(() => {
      this.pending.delete(t);
      if (!this.cleared) fn();
    }, ms);
    this.pending.add(t);
    return t;
  }

  cancel(t: Timer | undefined): void {
    if (t === undefined) return;
    clearTimeout(t);
    this.pending.delete(t);
  }

  /** Cancels every pending time-out; none runs after this. */
  clear(): void {
    this.cleared = true;
    for (const t of this.pending) clearTimeout(t);
    this.pending.clear();
  }
}
