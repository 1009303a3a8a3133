// The bounded ring buffer of log lines, oldest first. Both bounds hold after
// every append: at most LOG_BUFFER_MAX_LINES lines and at most
// LOG_BUFFER_MAX_BYTES bytes summed over the lines' UTF-8 lengths.

export const LOG_BUFFER_MAX_LINES = 500;
export const LOG_BUFFER_MAX_BYTES = 131072;

const encoder = new TextEncoder();

export function utf8Length(text: string): number {
  // Log lines are ASCII, for which this is the string length; keep the
  // general rule anyway so that the bound is never wrong.
  return /^[\x00-\x7f]*$/.test(text) ? text.length : encoder.encode(text).length;
}

export class LogBuffer {
  private lines: string[] = [];
  private sizes: number[] = [];
  private total = 0;
  private count = 0;

  constructor(
    private readonly maxLines = LOG_BUFFER_MAX_LINES,
    private readonly maxBytes = LOG_BUFFER_MAX_BYTES,
  ) {}

  append(line: string): void {
    const size = utf8Length(line);
    this.lines.push(line);
    this.sizes.push(size);
    this.total += size;
    this.count += 1;
    this.trim();
  }

  /** How many lines were ever appended: the number of the newest line (the first is 1). */
  get appended(): number {
    return this.count;
  }

  /** A copy of the lines, oldest first. */
  snapshot(): string[] {
    return this.lines.slice();
  }

  get length(): number {
    return this.lines.length;
  }

  get bytes(): number {
    return this.total;
  }

  private trim(): void {
    let drop = 0;
    while (this.lines.length - drop > this.maxLines) {
      this.total -= this.sizes[drop]!;
      drop++;
    }
    while (this.total > this.maxBytes && drop < this.lines.length) {
      this.total -= this.sizes[drop]!;
      drop++;
    }
    if (drop > 0) {
      this.lines.splice(0, drop);
      this.sizes.splice(0, drop);
    }
  }
}
