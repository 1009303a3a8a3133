import { invoke } from "../core";
import { requireInternals } from "../core/internals";
import type { Event, EventCallback, UnlistenFn } from "../event";
import { Window } from "../window";

/** Settings of a window created at run time (the manifest's window fields). */
export interface WebviewWindowOptions {
  /** Path on the app origin, for example "/recording-control". */
  url?: string;
  title?: string;
  width?: number;
  height?: number;
  x?: number;
  y?: number;
  center?: boolean;
  resizable?: boolean;
  decorations?: boolean;
  transparent?: boolean;
  alwaysOnTop?: boolean;
  visible?: boolean;
  skipTaskbar?: boolean;
  focusable?: boolean;
  focus?: boolean;
  shadow?: boolean;
  dragDropEnabled?: boolean;
}

/** Local events of a window created from this page. */
export const CREATED_EVENT = "created";
export const ERROR_EVENT = "error";

const LIFECYCLE: Record<string, "created" | "error"> = {
  [CREATED_EVENT]: "created",
  [ERROR_EVENT]: "error",
  "appshell://created": "created",
  "appshell://error": "error",
};

const ATTACH = Symbol("attach");

type Outcome = { kind: "created" } | { kind: "error"; error: unknown };

/**
 * A window with its web view (every window of the layer has exactly one).
 * `new WebviewWindow(label, options)` creates the window (a label the
 * manifest declares starts from its declared settings, which `options`
 * override); listen with
 * `once("created")` and `once("error")` (the error payload is the refusal's
 * text). `getByLabel` finds an existing one.
 */
export class WebviewWindow extends Window {
  #outcome: Outcome | undefined;
  #waiting: Array<{ kind: "created" | "error"; handler: EventCallback<unknown> }> = [];

  constructor(label: string, options: WebviewWindowOptions = {}, attach?: typeof ATTACH) {
    super(label);
    if (attach === ATTACH) {
      this.#outcome = { kind: "created" };
      return;
    }
    invoke("plugin:webview|create_webview_window", { options: { ...options, label } }).then(
      () => this.#settle({ kind: "created" }),
      (error: unknown) => this.#settle({ kind: "error", error }),
    );
  }

  static override async getByLabel(label: string): Promise<WebviewWindow | null> {
    const all = await invoke<Array<{ label: string }>>("plugin:webview|get_all_webviews");
    return all.some((w) => w.label === label) ? new WebviewWindow(label, {}, ATTACH) : null;
  }

  static override getCurrent(): WebviewWindow {
    return getCurrentWebviewWindow();
  }

  static override async getAll(): Promise<WebviewWindow[]> {
    return getAllWebviewWindows();
  }

  #settle(outcome: Outcome): void {
    this.#outcome = outcome;
    const waiting = this.#waiting;
    this.#waiting = [];
    for (const w of waiting) this.#deliver(w.kind, w.handler);
  }

  #deliver(kind: "created" | "error", handler: EventCallback<unknown>): void {
    const outcome = this.#outcome;
    if (!outcome || outcome.kind !== kind) return;
    const event: Event<unknown> = { event: kind, id: 0, payload: outcome.kind === "error" ? outcome.error : null };
    handler(event);
  }

  #lifecycle(kind: "created" | "error", handler: EventCallback<unknown>): UnlistenFn {
    const entry = { kind, handler };
    if (this.#outcome) {
      this.#deliver(kind, handler);
      return () => {};
    }
    this.#waiting.push(entry);
    return () => {
      this.#waiting = this.#waiting.filter((w) => w !== entry);
    };
  }

  override listen<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
    const kind = LIFECYCLE[event];
    if (kind) return Promise.resolve(this.#lifecycle(kind, handler as EventCallback<unknown>));
    return super.listen(event, handler);
  }

  override once<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
    const kind = LIFECYCLE[event];
    if (kind) return Promise.resolve(this.#lifecycle(kind, handler as EventCallback<unknown>));
    return super.once(event, handler);
  }
}

/** The window (and web view) this page lives in. */
export function getCurrentWebviewWindow(): WebviewWindow {
  return new WebviewWindow(requireInternals().label, {}, ATTACH);
}

export async function getAllWebviewWindows(): Promise<WebviewWindow[]> {
  const all = await invoke<Array<{ label: string }>>("plugin:webview|get_all_webviews");
  return all.map((w) => new WebviewWindow(w.label, {}, ATTACH));
}
