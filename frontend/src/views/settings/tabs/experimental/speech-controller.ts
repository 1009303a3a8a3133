// The speech engines' state that the Experimental tab owns and its dialog and
// wizard share: the engine's speech status with its refresh schedule, what is
// speaking now, and the queue of voice-engine downloads (one runs at a time;
// Supertonic, the small one, first). Framework-free; the tab reads it through
// `useSyncExternalStore`, and disposing it ends every timer and drops every
// answer still on its way.
import type { SpeechStatus } from "../../../../foundation/api";
import { DOWNLOAD_MESSAGE_TYPES, readDownloadMessage } from "../../../../foundation/messages";
import type { SocketMessage } from "../../../../foundation/validation";
import { isSpeechEngine, type SpeechEngine } from "./model";
import { TimerSet, type Timer } from "./timers";

export interface SpeechApi {
  getSpeechStatus(): Promise<SpeechStatus>;
  startSpeechDownload(engine: string): Promise<void>;
  cancelModelDownload(): Promise<unknown>;
}

export interface SpeechSnapshot {
  speechStatus: SpeechStatus | null;
  speechPlaying: boolean;
  activeSpeechEngine: SpeechEngine | null;
  /** Engines waiting to download; the head is the one started. */
  downloadQueue: readonly string[];
}

/** Delay of the refresh after mounting and after the configured engine changed. */
export const SETTLE_REFRESH_MS = 650;
/** Wait before the one retry of a start refused because another download runs. */
export const BUSY_RETRY_MS = 300;
/** Wait before the next queued engine starts after one completed. */
export const NEXT_DOWNLOAD_MS = 300;

const isBusyRefusal = (err: unknown) => err instanceof Error && err.message.startsWith("409");

/** Supertonic first, no engine twice. */
export function downloadOrder(engines: readonly string[]): string[] {
  const unique = [...new Set(engines)];
  return [...unique.filter((e) => e === "supertonic"), ...unique.filter((e) => e !== "supertonic")];
}

/** The engine's messages the speech status follows. */
export const SPEECH_MESSAGE_TYPES = ["speech.engine_health", "speech.state", ...DOWNLOAD_MESSAGE_TYPES] as const;

export class SpeechController {
  private snapshot: SpeechSnapshot = { speechStatus: null, speechPlaying: false, activeSpeechEngine: null, downloadQueue: [] };
  private readonly listeners = new Set<() => void>();
  private sequence = 0;
  private settleTimer: Timer | undefined;
  private readonly timers = new TimerSet();
  private disposed = false;

  constructor(private readonly api: SpeechApi) {}

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  getSnapshot = (): SpeechSnapshot => this.snapshot;

  private set(patch: Partial<SpeechSnapshot>): void {
    if (this.disposed) return;
    this.snapshot = { ...this.snapshot, ...patch };
    for (const l of this.listeners) l();
  }

  private patchStatus(change: (status: SpeechStatus) => SpeechStatus): void {
    const s = this.snapshot.speechStatus;
    if (s) this.set({ speechStatus: change(s) });
  }

  private wait(ms: number): Promise<void> {
    return new Promise((resolve) => this.timers.after(ms, resolve));
  }

  /** At mount: a refresh now and another once the engine has settled. */
  start(): void {
    void this.refresh();
    this.restartSettleRefresh();
  }

  /** The configured engine changed: refresh 650 ms after the last change. */
  engineChanged(): void {
    this.restartSettleRefresh();
  }

  private restartSettleRefresh(): void {
    this.timers.cancel(this.settleTimer);
    this.settleTimer = this.timers.after(SETTLE_REFRESH_MS, () => void this.refresh());
  }

  dispose(): void {
    this.disposed = true;
    this.timers.clear();
    this.listeners.clear();
  }

  /** Reads the status; only the newest request's answer counts. Null when dropped or failed. */
  refresh = async (): Promise<SpeechStatus | null> => {
    const mine = ++this.sequence;
    let status: SpeechStatus;
    try {
      status = await this.api.getSpeechStatus();
    } catch {
      return null;
    }
    if (this.disposed || mine !== this.sequence) return null;
    const active = status.active_engine;
    this.set({
      speechStatus: status,
      activeSpeechEngine: isSpeechEngine(active) ? active : null,
      speechPlaying: active !== null && active !== undefined,
    });
    return status;
  };

  // ---- Voice downloads ----

  /**
   * Queues voice-engine downloads. With a download under way the engines join
   * the queue; otherwise the first starts. Rejects when it cannot be started.
   */
  download = async (engines: readonly string[]): Promise<void> => {
    const wanted = downloadOrder(engines);
    if (wanted.length === 0) return;
    const queue = this.snapshot.downloadQueue;
    if (queue.length > 0) {
      this.set({ downloadQueue: [...queue, ...wanted.filter((e) => !queue.includes(e))] });
      return;
    }
    this.set({ downloadQueue: wanted });
    await this.startHead(wanted[0]!);
  };

  cancelDownload = (): Promise<unknown> => this.api.cancelModelDownload();

  /** Starts the queue's head, once more after a 409 if it is still the head; a failure drops the queue. */
  private async startHead(engine: string): Promise<void> {
    this.markDownloading(engine);
    try {
      await this.api.startSpeechDownload(engine);
      return;
    } catch (err) {
      if (!isBusyRefusal(err)) {
        this.dropQueue(engine);
        throw err;
      }
    }
    await this.wait(BUSY_RETRY_MS);
    if (this.disposed || this.snapshot.downloadQueue[0] !== engine) return;
    try {
      await this.api.startSpeechDownload(engine);
    } catch (err) {
      this.dropQueue(engine);
      throw err;
    }
  }

  private markDownloading(engine: string): void {
    this.patchStatus((s) => ({
      ...s,
      current_download: engine,
      downloading: true,
      engines: { ...s.engines, [engine]: { ...s.engines?.[engine], downloading: true } },
    }));
  }

  /** A failed or ended download: the whole queue goes, nothing counts as downloading. */
  private dropQueue(engine: string): void {
    this.set({ downloadQueue: [] });
    this.patchStatus((s) => ({
      ...s,
      current_download: null,
      downloading: false,
      engines: { ...s.engines, [engine]: { ...s.engines?.[engine], downloading: false } },
    }));
  }

  // ---- Socket messages ----

  handleMessage = (message: SocketMessage): void => {
    if (this.disposed) return;
    if (message.type === "speech.engine_health") {
      void this.refresh();
      return;
    }
    if (message.type === "speech.state") {
      this.onSpeechState(message.state, message.engine);
      return;
    }
    const download = readDownloadMessage(message);
    if (!download || download.kind !== "tts") return;
    const engine = download.engine || this.snapshot.speechStatus?.current_download || "supertonic";
    switch (download.type) {
      case "download.progress":
        this.markDownloading(engine);
        break;
      case "download.complete": {
        this.patchStatus((s) => ({
          ...s,
          current_download: null,
          downloading: false,
          recommended_downloads: (s.recommended_downloads ?? []).filter((e) => e !== engine),
          engines: { ...s.engines, [engine]: { ...s.engines?.[engine], installed: true, downloading: false } },
        }));
        const rest = this.snapshot.downloadQueue.filter((e) => e !== engine);
        this.set({ downloadQueue: rest });
        void this.refresh();
        if (rest.length > 0) {
          // A follow-up that cannot start drops the queue like a first start
          // that failed, so later downloads are not left waiting behind it.
          this.timers.after(NEXT_DOWNLOAD_MS, () => {
            const head = this.snapshot.downloadQueue[0];
            if (head === undefined) return;
            this.startHead(head).catch(() => void this.refresh());
          });
        }
        break;
      }
      case "download.error":
      case "download.cancelled":
        this.dropQueue(engine);
        void this.refresh();
        break;
    }
  };

  private onSpeechState(state: unknown, rawEngine: unknown): void {
    const speaking = state === "speaking";
    const engine = isSpeechEngine(rawEngine) ? rawEngine : null;
    this.set({ speechPlaying: speaking, activeSpeechEngine: speaking ? engine : null });
    if (speaking && engine) this.patchStatus((s) => ({ ...s, active_engine: engine }));
    else if (!speaking) this.patchStatus((s) => ({ ...s, active_engine: null }));
    if (engine !== null || state === "idle") void this.refresh();
  }
}
