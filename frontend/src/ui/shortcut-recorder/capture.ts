// One recorder's capture exchange with the engine, without React: the
// engine watches the keyboard itself, so the recorder asks it to capture the
// next combination ("shortcut.capture.start" with a target), shows the keys
// it reports as held ("shortcut.capturing") and takes the final one
// ("shortcut.captured"). Cancelling, clearing or going away while capturing
// sends "shortcut.capture.stop".
import type { SendMessage, SocketMessage } from "../../foundation/socket";

/** "primary", "push_to_talk", "toggle", "paste_last", "paste_last_original", "profile:<id>", "pin_toggle", "claude_view". */
export type CaptureTarget = string;

export const DEFAULT_CAPTURE_TARGET: CaptureTarget = "primary";

export interface CaptureView {
  capturing: boolean;
  /** Shortcut text of the keys held so far. */
  held: string;
}

export interface ShortcutCaptureOptions {
  send: SendMessage;
  target: CaptureTarget;
  /** Called with the captured text, or "" when cleared. */
  onChange: (keys: string) => void;
  /** Called whenever capturing or the held keys change. */
  onView: (view: CaptureView) => void;
  /** Takes the keyboard focus away from the field (start of a capture). */
  blur?: () => void;
  log?: (line: string) => void;
}

/** Whether a capture message is for this target: messages without one are for everyone. */
export function isForTarget(message: SocketMessage, target: CaptureTarget): boolean {
  const t = message.target;
  return t === undefined || t === null || t === target;
}

// The captures running in this page: a key the engine captures must not act
// on the page as well (a wizard's Enter, for one).
const running = new Set<ShortcutCapture>();

/** True while any recorder of the page is capturing a shortcut. */
export function shortcutCaptureActive(): boolean {
  return running.size > 0;
}

export class ShortcutCapture {
  private view: CaptureView = { capturing: false, held: "" };

  constructor(private options: ShortcutCaptureOptions) {}

  /** Later options (a new target, onChange or send) take effect at once. */
  update(options: ShortcutCaptureOptions): void {
    this.options = options;
  }

  /** Read synchronously by the socket listener. */
  get capturing(): boolean {
    return this.view.capturing;
  }

  get snapshot(): CaptureView {
    return this.view;
  }

  private set(view: CaptureView): void {
    this.view = view;
    if (view.capturing) running.add(this);
    else running.delete(this);
    this.options.onView(view);
  }

  private log(line: string): void {
    (this.options.log ?? console.log)(line);
  }

  /** Asks the engine to capture; nothing happens while the socket is closed. */
  start(): boolean {
    if (this.view.capturing) return false;
    const sent = this.options.send({ type: "shortcut.capture.start", target: this.options.target });
    if (!sent) return false;
    this.set({ capturing: true, held: "" });
    this.options.blur?.();
    this.log("[Hotkey] focus blurred reason=capture-start");
    this.log("[Hotkey] capture mode entered");
    return true;
  }

  /** Click while capturing, or Escape. */
  cancel(): void {
    if (!this.view.capturing) return;
    this.set({ capturing: false, held: "" });
    this.options.send({ type: "shortcut.capture.stop" });
    this.log("[Hotkey] capture mode cancelled");
  }

  /** The clear button: ends the capture and empties the shortcut. */
  clear(): void {
    this.set({ capturing: false, held: "" });
    this.options.send({ type: "shortcut.capture.stop" });
    this.options.onChange("");
    this.log("[Hotkey] capture mode exited reason=clear");
  }

  /** Every socket message; only a capturing recorder reacts, and only for its target. */
  handle(message: SocketMessage): void {
    if (!this.view.capturing) return;
    if (message.type !== "shortcut.capturing" && message.type !== "shortcut.captured") return;
    if (!isForTarget(message, this.options.target)) return;
    const keys = message.keys;
    if (typeof keys !== "string") return;
    if (message.type === "shortcut.capturing") {
      this.set({ capturing: true, held: keys });
      return;
    }
    this.set({ capturing: false, held: "" });
    this.log(`[Hotkey] capture mode exited key=${keys}`);
    this.options.onChange(keys);
  }

  /** The recorder goes away: a running capture is cancelled at the engine. */
  dispose(): void {
    running.delete(this);
    if (!this.view.capturing) return;
    this.view = { capturing: false, held: "" };
    this.options.send({ type: "shortcut.capture.stop" });
  }
}
