// Connecting the coding agents: connect, update and disconnect with the
// result of each, one action at a time per agent, and the watch that asks
// Codex again every 5 s while it waits to be told to trust the installed
// hooks. Framework-free; the tab reads it through `useSyncExternalStore` and
// tells it whether Codex is enabled in the settings.
import type { ClaudeHudResult, CodexHudResult, EngineConfig } from "../../../../foundation/api";
import { PROVIDER_NAMES, resultFailed, trustRequired, type Provider, type ProviderFlags, type ProviderResult, type ProviderResults } from "./model";

export interface ProviderCalls {
  status(): Promise<ProviderResult>;
  enable(): Promise<ProviderResult>;
  disable(): Promise<ProviderResult>;
}

export type ProviderApi = Record<Provider, ProviderCalls>;

export interface ProviderSnapshot {
  providerActionPending: ProviderFlags;
  providerResults: ProviderResults;
}

export interface ProviderHooks {
  /** Patches the settings (the window's debounced save). */
  patch(patch: EngineConfig): void;
  /** Shows the window's status line as an error. */
  showError(message: string): void;
}

/** Codex is asked again this long after the watch starts and after each answer. */
export const TRUST_POLL_MS = 5000;

const ENABLED_KEY: Readonly<Record<Provider, string>> = { codex: "codex_hud_enabled", claude: "claude_hud_enabled" };

/** What a connect or update stores when the request itself failed. */
export function requestFailedResult(provider: Provider): ProviderResult {
  return provider === "codex"
    ? ({ ok: false, status: "failed" } satisfies CodexHudResult)
    : ({ ok: false, status: "failed", error: "request_failed", reload_required: false } satisfies ClaudeHudResult);
}

export class ProviderConnections {
  private snapshot: ProviderSnapshot = {
    providerActionPending: { codex: false, claude: false },
    providerResults: { codex: null, claude: null },
  };
  private readonly listeners = new Set<() => void>();
  private codexEnabled = false;
  private watchTimer: ReturnType<typeof setTimeout> | undefined;
  /** Changes whenever a watch stops, so the answers of a stopped watch are dropped. */
  private watchGeneration = 0;
  private watching = false;
  private disposed = false;

  constructor(
    private readonly api: ProviderApi,
    private readonly hooks: ProviderHooks,
  ) {}

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  getSnapshot = (): ProviderSnapshot => this.snapshot;

  private set(patch: Partial<ProviderSnapshot>): void {
    if (this.disposed) return;
    this.snapshot = { ...this.snapshot, ...patch };
    for (const l of this.listeners) l();
    this.syncTrustWatch();
  }

  private setPending(provider: Provider, pending: boolean): void {
    this.set({ providerActionPending: { ...this.snapshot.providerActionPending, [provider]: pending } });
  }

  private setResult(provider: Provider, result: ProviderResult): void {
    this.set({ providerResults: { ...this.snapshot.providerResults, [provider]: result } });
  }

  /** At mount: each agent's status once; "unknown" answers and failures are ignored. */
  start(): void {
    for (const provider of ["claude", "codex"] as const) {
      this.api[provider].status().then(
        (result) => {
          if (result?.status !== "unknown") this.setResult(provider, result);
        },
        () => undefined,
      );
    }
  }

  dispose(): void {
    this.disposed = true;
    this.stopWatch();
    this.listeners.clear();
  }

  /** The settings' `codex_hud_enabled`, as the window has it now. */
  setCodexEnabled(enabled: boolean): void {
    this.codexEnabled = enabled;
    this.syncTrustWatch();
  }

  // ---- Actions ----

  toggle = (provider: Provider, on: boolean): Promise<void> => (on ? this.enable(provider, "connect") : this.disconnect(provider));

  update = (provider: Provider): Promise<void> => this.enable(provider, "update");

  private async enable(provider: Provider, kind: "connect" | "update"): Promise<void> {
    this.setPending(provider, true);
    try {
      const result = await this.api[provider].enable();
      if (this.disposed) return;
      this.setResult(provider, result);
      if (result?.ok === true && result.status !== "failed") this.hooks.patch({ [ENABLED_KEY[provider]]: true });
      else if (kind === "connect") this.hooks.patch({ [ENABLED_KEY[provider]]: false });
    } catch {
      if (this.disposed) return;
      this.setResult(provider, requestFailedResult(provider));
      if (kind === "connect") this.hooks.patch({ [ENABLED_KEY[provider]]: false });
    } finally {
      this.setPending(provider, false);
    }
  }

  private async disconnect(provider: Provider): Promise<void> {
    this.setPending(provider, true);
    try {
      const result = await this.api[provider].disable();
      if (this.disposed) return;
      // an answer that says it did not work is a failure too: the agent stays connected
      if (result?.ok === false) throw new Error("disconnect refused");
      this.hooks.patch({ [ENABLED_KEY[provider]]: false });
      this.setResult(provider, result);
    } catch {
      if (this.disposed) return;
      this.hooks.showError(`Couldn't disconnect ${PROVIDER_NAMES[provider]}. Check its plugin settings, then try again.`);
    } finally {
      this.setPending(provider, false);
    }
  }

  // ---- Codex trust watch ----

  private watchWanted(): boolean {
    const result = this.snapshot.providerResults.codex;
    return this.codexEnabled && !this.snapshot.providerActionPending.codex && (trustRequired(result) || resultFailed(result));
  }

  private syncTrustWatch(): void {
    if (this.disposed) return;
    const wanted = this.watchWanted();
    if (wanted && !this.watching) {
      this.watching = true;
      this.schedulePoll(this.watchGeneration);
    } else if (!wanted && this.watching) {
      this.stopWatch();
    }
  }

  private stopWatch(): void {
    this.watching = false;
    this.watchGeneration += 1;
    clearTimeout(this.watchTimer);
    this.watchTimer = undefined;
  }

  private schedulePoll(generation: number): void {
    this.watchTimer = setTimeout(() => {
      this.watchTimer = undefined;
      const settle = (result?: ProviderResult) => {
        if (this.disposed || generation !== this.watchGeneration) return;
        if (result && result.status !== "unknown") this.setResult("codex", result);
        if (this.watching && generation === this.watchGeneration) this.schedulePoll(generation);
      };
      this.api.codex.status().then(settle, () => settle());
    }, TRUST_POLL_MS);
  }
}
