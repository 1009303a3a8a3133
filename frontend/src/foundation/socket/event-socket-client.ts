// The event socket of one view: one WebSocket to the engine's /ws endpoint,
// reconnected with exponential back-off, every inbound frame passed through
// the validation before any listener sees it. Framework-free; the view reads
// it through useEventSocket.
import { API_BASE_URL } from "../api/address";
import { validateSocketMessage, type SocketMessage } from "../validation/validate";

export type { SocketMessage };

/** The engine's address with the WebSocket scheme and the path "/ws": ws://localhost:38420/ws. */
export const EVENT_SOCKET_URL = API_BASE_URL.replace(/^http/, "ws") + "/ws";
export const SOCKET_RECONNECT_BASE_MS = 1000;
export const SOCKET_RECONNECT_MAX_MS = 30000;

export type SocketListener = (message: SocketMessage) => void;
export type SendMessage = (message: SocketMessage) => boolean;
/**
 * Adds a listener for the messages of the given types. The client keeps
 * nothing of a message whose type no listener asked for: it is dropped
 * before it is validated, logged or counted.
 */
export type SubscribeMessages = (listener: SocketListener, types: readonly string[]) => () => void;

/** The published state of a client; a new object for every change. */
export interface EventSocketState {
  connected: boolean;
  everConnected: boolean;
  /** Closes since the last successful open. */
  reconnectAttempt: number;
  /** Start of the current outage (ms since the epoch), null while connected or before the first attempt ends. */
  lastDisconnectAt: number | null;
}

export const INITIAL_SOCKET_STATE: EventSocketState = Object.freeze({
  connected: false,
  everConnected: false,
  reconnectAttempt: 0,
  lastDisconnectAt: null,
});

/**
 * The wait before the next attempt after `closes` closes of one outage
 * (the counter before the current close increments it): 1 s doubling to at
 * most 30 s. Never overflows: the doubling stops once the cap is reached.
 */
export function reconnectDelayMs(closes: number): number {
  let delay = SOCKET_RECONNECT_BASE_MS;
  for (let i = 0; i < closes && delay < SOCKET_RECONNECT_MAX_MS; i++) delay *= 2;
  return Math.min(delay, SOCKET_RECONNECT_MAX_MS);
}

/** "[Benchmark] event receive payload=" and the whole message as JSON text. */
export function logBenchmarkEvent(message: SocketMessage): void {
  console.log("[Benchmark] event receive payload=" + JSON.stringify(message));
}

/** The part of the WebSocket interface the client uses. */
export interface SocketLike {
  readonly readyState: number;
  onopen: ((ev: Event) => unknown) | null;
  onclose: ((ev: CloseEvent) => unknown) | null;
  onerror: ((ev: Event) => unknown) | null;
  onmessage: ((ev: MessageEvent) => unknown) | null;
  send(data: string): void;
  close(): void;
}

const OPEN = 1;

export interface EventSocketClientOptions {
  url?: string;
  /** Opens a connection; the platform's WebSocket by default (looked up at each attempt). */
  createSocket?: (url: string) => SocketLike;
  now?: () => number;
}

export class EventSocketClient {
  private readonly url: string;
  private readonly createSocket: (url: string) => SocketLike;
  private readonly now: () => number;

  private socket: SocketLike | null = null;
  // Each callback is held once, in the order it first subscribed, with the
  // types it asked for; its value marks the subscription, so an unsubscribe
  // removes only its own.
  private readonly listeners = new Map<SocketListener, { types: Set<string> }>();
  /** Every type some listener asked for. */
  private wanted = new Set<string>();
  private attempts = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private disposed = true; // until start()
  private typesSeen = new Set<string>();

  private state: EventSocketState = INITIAL_SOCKET_STATE;
  private readonly stateListeners = new Set<() => void>();

  constructor(options: EventSocketClientOptions = {}) {
    this.url = options.url ?? EVENT_SOCKET_URL;
    this.createSocket = options.createSocket ?? ((url) => new WebSocket(url));
    this.now = options.now ?? Date.now;
  }

  /**
   * Connects at once. A client may be started again after dispose (a view
   * mounted again): the reconnection schedule then begins from its first row.
   */
  start(): void {
    if (!this.disposed) return;
    this.disposed = false;
    this.attempts = 0;
    this.publish({ reconnectAttempt: 0, lastDisconnectAt: null });
    this.connect();
  }

  /** Cancels a pending reconnection and closes the connection; nothing is delivered or scheduled afterwards. */
  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    if (this.timer !== null) {
      clearTimeout(this.timer);
      this.timer = null;
    }
    const socket = this.socket;
    this.socket = null;
    this.typesSeen = new Set();
    if (socket) {
      detach(socket);
      try {
        socket.close();
      } catch {
        // already closing
      }
      this.publish({ connected: false });
    }
  }

  /** Sends one message as a JSON text frame when the connection is open right now. Never queued. */
  readonly send: SendMessage = (message) => {
    const socket = this.socket;
    if (socket === null || socket.readyState !== OPEN) return false;
    try {
      socket.send(JSON.stringify(message));
      return true;
    } catch {
      return false;
    }
  };

  /**
   * Adds a listener for the messages of the given types; returns its
   * unsubscribe operation. A callback that is already subscribed stays held
   * once, and from then on takes the types of both calls; an unsubscribe
   * removes the callback only while the subscription it was returned for is
   * still in place, so calling it again, or after the callback subscribed
   * anew, does nothing.
   */
  readonly subscribe: SubscribeMessages = (listener, types) => {
    let subscription = this.listeners.get(listener);
    if (subscription === undefined) {
      subscription = { types: new Set(types) };
      this.listeners.set(listener, subscription);
    } else {
      for (const type of types) subscription.types.add(type);
    }
    this.rebuildWanted();
    const own = subscription;
    return () => {
      if (this.listeners.get(listener) !== own) return;
      this.listeners.delete(listener);
      this.rebuildWanted();
    };
  };

  private rebuildWanted(): void {
    const wanted = new Set<string>();
    for (const { types } of this.listeners.values()) for (const type of types) wanted.add(type);
    this.wanted = wanted;
  }

  readonly getSnapshot = (): EventSocketState => this.state;

  readonly subscribeState = (onChange: () => void): (() => void) => {
    this.stateListeners.add(onChange);
    return () => {
      this.stateListeners.delete(onChange);
    };
  };

  private connect(): void {
    if (this.disposed) return;
    this.timer = null;
    let socket: SocketLike;
    try {
      socket = this.createSocket(this.url);
    } catch {
      // No connection could even be attempted: counts as a failed attempt.
      console.error("[WS] connection error");
      this.closed();
      return;
    }
    this.socket = socket;
    socket.onopen = () => {
      if (socket === this.socket) this.opened();
    };
    socket.onmessage = (event) => {
      if (socket === this.socket) this.deliver(event.data);
    };
    socket.onerror = () => {
      if (socket !== this.socket) return;
      console.error("[WS] connection error");
      try {
        socket.close();
      } catch {
        // the close notification follows anyway
      }
    };
    socket.onclose = () => {
      if (socket !== this.socket) return;
      detach(socket);
      this.socket = null;
      this.closed();
    };
  }

  private opened(): void {
    console.log("[WS] connected url=" + this.url);
    this.attempts = 0;
    this.publish({ connected: true, everConnected: true, lastDisconnectAt: null, reconnectAttempt: 0 });
  }

  private closed(): void {
    const change: Partial<EventSocketState> = { connected: false };
    if (this.attempts === 0) change.lastDisconnectAt = this.now();
    this.typesSeen = new Set();
    if (this.disposed) {
      this.publish(change);
      return;
    }
    const delay = reconnectDelayMs(this.attempts);
    this.attempts += 1;
    change.reconnectAttempt = this.attempts;
    this.publish(change);
    console.warn(`[WS] disconnected reconnect_in_ms=${delay} attempt=${this.attempts}`);
    this.timer = setTimeout(() => this.connect(), delay);
  }

  private deliver(data: unknown): void {
    try {
      if (typeof data !== "string") return; // binary frames carry no message
      const parsed: unknown = JSON.parse(data);
      // A type no listener asked for ends here: nothing of it is kept.
      const asked = typeOf(parsed);
      if (asked === null || !this.wanted.has(asked)) return;
      const message = validateSocketMessage(parsed);
      if (message === null) return;
      const type = message.type;
      if (!this.typesSeen.has(type)) {
        this.typesSeen.add(type);
        console.log("[WS] first message_type=" + type);
      }
      if (type.startsWith("benchmark.")) logBenchmarkEvent(message);
      // A snapshot: listeners added during this delivery wait for the next
      // message; listeners removed before their turn are skipped.
      for (const [listener, subscription] of [...this.listeners]) {
        if (this.listeners.get(listener) === subscription && subscription.types.has(type)) listener(message);
      }
    } catch {
      // Unparseable text or a failing listener: this frame ends here, the connection stays.
    }
  }

  private publish(change: Partial<EventSocketState>): void {
    const next = { ...this.state, ...change };
    const prev = this.state;
    if (
      next.connected === prev.connected &&
      next.everConnected === prev.everConnected &&
      next.reconnectAttempt === prev.reconnectAttempt &&
      next.lastDisconnectAt === prev.lastDisconnectAt
    ) {
      return;
    }
    this.state = Object.freeze(next);
    for (const onChange of [...this.stateListeners]) onChange();
  }
}

/** The `type` of a parsed frame that is an object with a string type, else null. */
function typeOf(value: unknown): string | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const type = (value as { type?: unknown }).type;
  return typeof type === "string" ? type : null;
}

function detach(socket: SocketLike): void {
  socket.onopen = null;
  socket.onmessage = null;
  socket.onerror = null;
  socket.onclose = null;
}
