// The engine as the settings window's views reach it over HTTP, as a fetch
// double: answers from a small state, scripted failures and held replies,
// and every request recorded. Test code only.
import { vi } from "vitest";

export interface FakeRequest {
  method: string;
  path: string;
  body: unknown;
  /** The query string ("" when none). */
  query: string;
}

type Answer = { status: number; body: unknown } | "network";

export class FakeEngine {
  // a person who has seen the window's announcements (a test that wants one names dismissed_offer_ids)
  config: Record<string, unknown> = {
    theme: "light",
    setup_completed: true,
    show_recording_indicator: true,
    show_recording_control: false,
    dismissed_offer_ids: ["open-source-transition-2026", "gemini-3-5-flash"],
  };
  eula: Record<string, unknown> = {
    state: "ready",
    needs_first_run: false,
    needs_amendment: false,
    needs_reacknowledgement: false,
    bundled_text: "TERMS",
    bundled_version: "1.0",
    bundled_sha256: "abc",
    software_version: "1.6.2",
    summary: [],
  };
  lockdown: Record<string, unknown> = {
    enabled: false,
    locked: false,
    lockout_remaining_seconds: 0,
    has_envelope: false,
    history_enabled: true,
    acknowledged_version: null,
    managed: false,
  };
  stt: Record<string, unknown> = { artifacts: [], configured_artifact_id: null, loaded_artifact_id: null, current_download: null, unused_size_bytes: 0 };
  requests: FakeRequest[] = [];
  /** Answers for "METHOD /path" taken before the state answers (first in, first used). */
  private scripted = new Map<string, Array<Answer | (() => Promise<Answer>)>>();
  /** Every request fails as if nothing listened. */
  down = false;

  /** The next `times` requests to "METHOD /path" get this answer. */
  script(key: string, answer: Answer | (() => Promise<Answer>), times = 1): void {
    const list = this.scripted.get(key) ?? [];
    for (let i = 0; i < times; i++) list.push(answer);
    this.scripted.set(key, list);
  }

  /** Holds the next reply to "METHOD /path" until the returned function releases it. */
  hold(key: string): () => void {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    this.script(key, async () => {
      await gate;
      return this.answer(key.split(" ")[0]!, key.split(" ")[1]!, undefined);
    });
    return () => release();
  }

  install(): void {
    vi.stubGlobal(
      "fetch",
      vi.fn(async (url: string, init: RequestInit = {}) => {
        const method = (init.method ?? "GET").toUpperCase();
        const { pathname: path, search: query } = new URL(url);
        const body = typeof init.body === "string" && init.body !== "" ? JSON.parse(init.body) : undefined;
        this.requests.push({ method, path, body, query });
        const key = `${method} ${path}`;
        const queued = this.scripted.get(key);
        let answer: Answer;
        if (queued && queued.length > 0) {
          const next = queued.shift()!;
          answer = typeof next === "function" ? await next() : next;
        } else {
          answer = this.down ? "network" : this.answer(method, path, body);
        }
        if (answer === "network") throw new TypeError("Failed to fetch");
        return new Response(JSON.stringify(answer.body), { status: answer.status, headers: { "Content-Type": "application/json" } });
      }),
    );
  }

  answer(method: string, path: string, body: unknown): Answer {
    const ok = (b: unknown) => ({ status: 200, body: b });
    switch (`${method} ${path}`) {
      case "GET /api/config":
        return ok(this.config);
      case "PUT /api/config":
        this.config = { ...this.config, ...(body as object) };
        return ok(this.config);
      case "GET /api/eula/status":
        return ok(this.eula);
      case "POST /api/eula/accept":
        this.eula = { ...this.eula, state: "ready", needs_first_run: false, needs_amendment: false, needs_reacknowledgement: false };
        return ok({ ok: true });
      case "GET /api/lockdown/status":
        return ok(this.lockdown);
      case "POST /api/lockdown/acknowledge":
        this.lockdown = { ...this.lockdown, acknowledged_version: (body as { ack_version: string }).ack_version };
        return ok({ ok: true });
      case "GET /api/stt/status":
        return ok(this.stt);
      case "GET /api/health":
        return ok({ model_loaded: false });
      case "GET /api/enhancement/benchmark/verdict":
        return ok({ recheck_pending: false });
      case "GET /api/byok-consent":
        return ok({ acknowledged_providers: [] });
      case "GET /api/startup":
        return ok({ enabled: false });
      default:
        return ok({});
    }
  }

  /** The requests to "METHOD /path". */
  sent(key: string): FakeRequest[] {
    return this.requests.filter((r) => `${r.method} ${r.path}` === key);
  }
}
