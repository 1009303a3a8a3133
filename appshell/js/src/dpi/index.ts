// Sizes and positions in logical pixels (what CSS sees) or physical pixels
// (device pixels: logical × scale factor).

export class LogicalSize {
  readonly type = "Logical" as const;
  constructor(
    public width: number,
    public height: number,
  ) {}
  toPhysical(scaleFactor: number): PhysicalSize {
    return new PhysicalSize(this.width * scaleFactor, this.height * scaleFactor);
  }
}

export class PhysicalSize {
  readonly type = "Physical" as const;
  constructor(
    public width: number,
    public height: number,
  ) {}
  toLogical(scaleFactor: number): LogicalSize {
    return new LogicalSize(this.width / scaleFactor, this.height / scaleFactor);
  }
}

export class LogicalPosition {
  readonly type = "Logical" as const;
  constructor(
    public x: number,
    public y: number,
  ) {}
  toPhysical(scaleFactor: number): PhysicalPosition {
    return new PhysicalPosition(this.x * scaleFactor, this.y * scaleFactor);
  }
}

export class PhysicalPosition {
  readonly type = "Physical" as const;
  constructor(
    public x: number,
    public y: number,
  ) {}
  toLogical(scaleFactor: number): LogicalPosition {
    return new LogicalPosition(this.x / scaleFactor, this.y / scaleFactor);
  }
}

export type Size = LogicalSize | PhysicalSize;
export type Position = LogicalPosition | PhysicalPosition;

/** Wire forms. */
export function sizeToWire(size: Size): { type: "Logical" | "Physical"; width: number; height: number } {
  return { type: size.type, width: size.width, height: size.height };
}

export function positionToWire(position: Position): { type: "Logical" | "Physical"; x: number; y: number } {
  return { type: position.type, x: position.x, y: position.y };
}
