// The event socket at /ws: one JSON object per text frame, broadcast to
// every connected window. Frames the windows send are kept per connection so
// that tests can read them.
import type { IncomingMessage } from "node:http";
import type { Duplex } from "node:stream";
import { WebSocketServer, type WebSocket, type RawData } from "ws";

export interface ReceivedFrame {
  at: number;
  text?: string;
  json?: unknown;
  binary?: string; // base64
}

export interface SocketClient {
  id: number;
  origin?: string;
  openedAt: number;
  received: ReceivedFrame[];
  ws: WebSocket;
}

const MAX_FRAMES_KEPT = 1000;
const MAX_SENT_KEPT = 5000;

/** A frame the engine sent, with its send time on the monotonic clock (CLOCK_MONOTONIC, milliseconds). */
export interface SentFrame {
  mono_ms: number;
  type: string | null;
  recording_id?: number;
  phase?: string;
  clients: number;
}

/** Milliseconds on the system's monotonic clock (the clock X clients and the shell's tests read). */
export function monotonicMs(): number {
  return Number(process.hrtime.bigint()) / 1e6;
}

export class SocketHub {
  private readonly wss = new WebSocketServer({ noServer: true, maxPayload: 4 * 1024 * 1024 });
  private readonly clients = new Map<number, SocketClient>();
  private nextId = 1;
  private refuseUntil = 0;
  private readonly listeners = new Set<(client: SocketClient, frame: ReceivedFrame) => void>();
  private readonly closeListeners = new Set<(client: SocketClient) => void>();
  private readonly openListeners = new Set<(client: SocketClient) => void>();
  /** Every frame sent, oldest first (bounded), for latency measurements. */
  readonly sent: SentFrame[] = [];

  /** Takes over an upgrade that passed the security checks. */
  upgrade(req: IncomingMessage, socket: Duplex, head: Buffer, origin: string | undefined): void {
    if (Date.now() < this.refuseUntil) {
      socket.end("HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
      return;
    }
    this.wss.handleUpgrade(req, socket, head, (ws) => {
      const client: SocketClient = { id: this.nextId++, origin, openedAt: Date.now(), received: [], ws };
      this.clients.set(client.id, client);
      ws.on("message", (data: RawData, isBinary: boolean) => this.onFrame(client, data, isBinary));
      ws.on("close", () => this.forget(client));
      ws.on("error", () => this.forget(client));
      for (const l of this.openListeners) l(client);
    });
  }

  private onFrame(client: SocketClient, data: RawData, isBinary: boolean): void {
    const buf = Array.isArray(data) ? Buffer.concat(data) : Buffer.from(data as ArrayBuffer);
    const frame: ReceivedFrame = { at: Date.now() };
    if (isBinary) {
      frame.binary = buf.toString("base64");
    } else {
      frame.text = buf.toString("utf8");
      try {
        frame.json = JSON.parse(frame.text);
      } catch {
        // kept as text only
      }
    }
    client.received.push(frame);
    if (client.received.length > MAX_FRAMES_KEPT) client.received.shift();
    for (const l of this.listeners) l(client, frame);
  }

  /** Drops a client once, telling the areas that keep state per connection. */
  private forget(client: SocketClient): void {
    if (!this.clients.delete(client.id)) return;
    for (const l of this.closeListeners) l(client);
  }

  /** Called once when a connection ends, however it ends. */
  onClientClose(listener: (client: SocketClient) => void): () => void {
    this.closeListeners.add(listener);
    return () => this.closeListeners.delete(listener);
  }

  /** Called once when a connection opens (areas send it their current state). */
  onClientOpen(listener: (client: SocketClient) => void): () => void {
    this.openListeners.add(listener);
    return () => this.openListeners.delete(listener);
  }

  /** Called for every frame a window sends (areas answer requests this way). */
  onMessage(listener: (client: SocketClient, frame: ReceivedFrame) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** Sends a JSON message to every client (or one). Returns how many got it. */
  broadcast(message: unknown, target?: number): number {
    const n = this.sendRaw(JSON.stringify(message), false, target, false);
    const m = (typeof message === "object" && message !== null ? message : {}) as Record<string, unknown>;
    this.recordSent({
      type: typeof m.type === "string" ? m.type : null,
      ...(typeof m.recording_id === "number" ? { recording_id: m.recording_id } : {}),
      ...(typeof m.phase === "string" ? { phase: m.phase } : {}),
      clients: n,
    });
    return n;
  }

  private recordSent(frame: Omit<SentFrame, "mono_ms">): void {
    this.sent.push({ mono_ms: monotonicMs(), ...frame });
    if (this.sent.length > MAX_SENT_KEPT) this.sent.shift();
  }

  sendRaw(payload: string | Buffer, binary: boolean, target?: number, record = true): number {
    let n = 0;
    for (const c of this.clients.values()) {
      if (target !== undefined && c.id !== target) continue;
      if (c.ws.readyState !== c.ws.OPEN) continue;
      c.ws.send(payload, { binary });
      n++;
    }
    if (record) this.recordSent({ type: null, clients: n });
    return n;
  }

  list(): Array<Omit<SocketClient, "ws">> {
    return [...this.clients.values()].map(({ ws: _ws, ...rest }) => rest);
  }

  /** Drops every connection abruptly (as a crashing engine would). */
  dropAll(): number {
    const clients = [...this.clients.values()];
    for (const c of clients) {
      c.ws.terminate();
      this.forget(c);
    }
    return clients.length;
  }

  refuseFor(ms: number): void {
    this.refuseUntil = Date.now() + ms;
  }

  close(): void {
    this.dropAll();
    this.wss.close();
  }
}
