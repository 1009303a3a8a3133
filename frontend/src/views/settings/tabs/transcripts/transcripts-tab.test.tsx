// The Transcripts tab in jsdom against a fetch double of the engine's
// history: the search's timing, replies that arrive out of order, paging
// and reloads, copying, the settings menu's Lockdown and retention rules,
// the import view's file filter and drop listener, and the lock switch.
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SocketListener } from "../../../../foundation/socket";
import { lockdownStatus as lockStatus } from "../../test-support/lockdown-status";
import { TranscriptImportView } from "./TranscriptImportView";
import { TranscriptsTab, type TranscriptsTabProps } from "./TranscriptsTab";

interface Entry {
  id: string;
  created_at: string;
  raw_text: string;
  enhanced_text: string;
}

/** The engine's history as a fetch double: pages with the cursor, `q`, detail; replies can be held. */
class History {
  entries: Entry[] = [];
  urls: string[] = [];
  held: Array<{ url: string; release: () => void }> = [];
  hold = false;
  failNext: string | null = null;

  seed(n: number, word = "note") {
    this.entries = Array.from({ length: n }, (_, i) => ({
      id: `t${i}`,
      created_at: new Date(Date.UTC(2026, 0, 1, 12, 0) - i * 60_000).toISOString(),
      raw_text: `${word} ${i}`,
      enhanced_text: "",
    }));
  }

  install() {
    vi.stubGlobal(
      "fetch",
      vi.fn(async (url: string, init: RequestInit = {}) => {
        const u = new URL(url);
        const method = init.method ?? "GET";
        this.urls.push(`${method} ${u.pathname}${u.search}`);
        if (this.failNext && u.pathname + u.search === this.failNext) {
          this.failNext = null;
          return json(500, { error_code: "boom" });
        }
        const answer = () => this.answer(method, u, init);
        if (this.hold && u.pathname === "/api/transcripts") {
          return new Promise<Response>((resolve) => this.held.push({ url: u.search, release: () => resolve(answer()) }));
        }
        return answer();
      }),
    );
  }

  answer(method: string, u: URL, _init: RequestInit): Response {
    if (method === "GET" && u.pathname === "/api/transcripts") {
      const q = (u.searchParams.get("q") ?? "").toLowerCase();
      const list = this.entries.filter((e) => q === "" || e.raw_text.toLowerCase().includes(q));
      const before = u.searchParams.get("before");
      const start = before === null ? 0 : list.findIndex((e) => e.id === before) + 1;
      const limit = Number(u.searchParams.get("limit") ?? 20);
      const page = list.slice(start, start + limit);
      return json(200, {
        items: page.map((e) => ({ id: e.id, created_at: e.created_at, snippet: e.raw_text, has_enhanced: e.enhanced_text !== "" })),
        next_cursor: start + limit < list.length ? page[page.length - 1]!.id : null,
      });
    }
    const detail = /^\/api\/transcripts\/([^/]+)$/.exec(u.pathname);
    if (method === "GET" && detail) {
      const e = this.entries.find((x) => x.id === detail[1]);
      if (!e) return json(404, { error_code: "not_found" });
      return json(200, { ...e, enhancement_provenance: null, has_audio: false, peaks: [], duration_ms: 1000 });
    }
    return json(200, { ok: true });
  }

  lists() {
    return this.urls.filter((u) => u.startsWith("GET /api/transcripts") && !/\/api\/transcripts\/./.test(u));
  }
}

function json(status: number, body: unknown): Response {
  return new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });
}


let history: History;
let listeners: Set<SocketListener>;
const subscribe = (l: SocketListener) => {
  listeners.add(l);
  return () => listeners.delete(l);
};
const push = (type: string, extra: Record<string, unknown> = {}) => act(() => listeners.forEach((l) => l({ type, ...extra })));

function renderTab(over: Partial<TranscriptsTabProps> = {}) {
  const props: TranscriptsTabProps = {
    config: { history_enabled: true, save_audio: true, transcript_retention_days: 0, lockdown_mode: false },
    onConfigChange: vi.fn(),
    subscribe,
    devEnabled: false,
    activeModelId: null,
    lockStatus: lockStatus(),
    onRequestLockdownSetup: vi.fn(),
    ...over,
  };
  const view = render(<TranscriptsTab {...props} />);
  return { props, view, rerender: (next: Partial<TranscriptsTabProps>) => view.rerender(<TranscriptsTab {...props} {...next} />) };
}

const cards = () => [...document.querySelectorAll("article[data-transcript-id]")].map((a) => a.getAttribute("data-transcript-id"));
const settle = () => act(async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
});

beforeEach(() => {
  history = new History();
  history.install();
  listeners = new Set();
  // jsdom lays nothing out: the list's scroll area is tall, each row short.
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
    return this.dataset.slot === "transcript-scroll" ? 4000 : 0;
  });
  vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
    return this.dataset.index !== undefined ? 60 : 0;
  });
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("the history list", { timeout: 30_000 }, () => {
  it("searches for the trimmed word once, 200 ms after the last key, lists without q when cleared, and closes the open card", async () => {
    vi.useFakeTimers();
    history.seed(5);
    renderTab();
    await settle();
    expect(history.lists()).toEqual(["GET /api/transcripts?limit=20"]);
    fireEvent.click(screen.getAllByRole("button", { name: /^Open transcript from/ })[0]!);
    expect(document.querySelector("[data-expanded]")).not.toBeNull();

    const field = screen.getByRole("searchbox", { name: "Search transcripts" });
    for (const text of [" ", "  n", "  no", "  not", "  note  "]) {
      fireEvent.change(field, { target: { value: text } });
      await act(async () => vi.advanceTimersByTime(50));
    }
    expect(history.lists()).toHaveLength(1);
    await act(async () => vi.advanceTimersByTime(150));
    await settle();
    expect(history.lists()).toEqual(["GET /api/transcripts?limit=20", "GET /api/transcripts?limit=20&q=note"]);
    expect(document.querySelector("[data-expanded]")).toBeNull();

    fireEvent.change(field, { target: { value: "" } });
    await act(async () => vi.advanceTimersByTime(200));
    await settle();
    expect(history.lists().at(-1)).toBe("GET /api/transcripts?limit=20");
  });

  it("shows the newest query's page when an older reply comes back last", async () => {
    vi.useFakeTimers();
    history.entries = [
      { id: "a", created_at: "2026-01-01T10:00:00Z", raw_text: "ab one", enhanced_text: "" },
      { id: "b", created_at: "2026-01-01T09:00:00Z", raw_text: "abc two", enhanced_text: "" },
    ];
    renderTab();
    await settle();
    history.hold = true;
    const field = screen.getByRole("searchbox", { name: "Search transcripts" });
    fireEvent.change(field, { target: { value: "ab" } });
    await act(async () => vi.advanceTimersByTime(200));
    fireEvent.change(field, { target: { value: "abc" } });
    await act(async () => vi.advanceTimersByTime(200));
    expect(history.held.map((h) => h.url)).toEqual(["?limit=20&q=ab", "?limit=20&q=abc"]);
    history.held[1]!.release();
    await settle();
    history.held[0]!.release();
    await settle();
    expect(cards()).toEqual(["b"]);
  });

  it("pages with the cursor, keeps the list on a failed further page, and goes back to page one on transcripts.changed", async () => {
    history.seed(45);
    renderTab();
    await settle();
    expect(cards()).toHaveLength(20);
    fireEvent.click(screen.getByRole("button", { name: "Load more" }));
    await settle();
    expect(cards()).toHaveLength(40);
    expect(history.lists().at(-1)).toBe("GET /api/transcripts?before=t19&limit=20");

    history.failNext = "/api/transcripts?before=t39&limit=20";
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    fireEvent.click(screen.getByRole("button", { name: "Load more" }));
    await settle();
    expect(cards()).toHaveLength(40);
    expect(error).toHaveBeenCalledWith("[Transcripts] load-more failed error_type=Error");

    push("transcripts.changed");
    await settle();
    expect(cards()).toEqual(Array.from({ length: 20 }, (_, i) => `t${i}`));

    history.failNext = "/api/transcripts?limit=20";
    push("transcripts.changed");
    await settle();
    expect(cards()).toEqual([]);
    expect(screen.queryByRole("button", { name: "Load more" })).toBeNull();
    expect(error).toHaveBeenCalledWith("[Transcripts] list failed error_type=Error");
  });

  it("drops a further page that was asked for while page one was loading again", async () => {
    history.seed(45);
    renderTab();
    await settle();
    history.hold = true;
    push("transcripts.changed");
    fireEvent.click(screen.getByRole("button", { name: "Load more" }));
    history.entries = history.entries.slice(0, 10);
    history.held[0]!.release();
    await settle();
    history.held[1]!.release();
    await settle();
    expect(cards()).toHaveLength(10);
  });

  it("copies a closed entry's original text when its enhanced text is empty, and says so", async () => {
    history.seed(2);
    const writeText = vi.fn(async () => undefined);
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText } });
    renderTab();
    await settle();
    const card = document.querySelector("article[data-transcript-id='t1']") as HTMLElement;
    fireEvent.click(within(card).getByRole("button", { name: "Copy original transcript" }));
    await settle();
    expect(writeText).toHaveBeenCalledWith("note 1");
    await act(async () => new Promise((r) => requestAnimationFrame(() => r(undefined))));
    expect(screen.getByRole("status")).toHaveTextContent("Copied");
  });

  it("shows none of the development tools in this build", async () => {
    history.seed(1);
    renderTab({ devEnabled: true });
    await settle();
    const card = document.querySelector("article[data-transcript-id='t0']") as HTMLElement;
    expect(within(card).getAllByRole("button").map((b) => b.getAttribute("aria-label"))).toEqual([
      expect.stringMatching(/^Open transcript from/),
      "Copy original transcript",
      "Delete transcript",
    ]);
  });
});

describe("the settings menu", { timeout: 30_000 }, () => {
  it("sends Save transcripts to the Lockdown set-up while Lockdown Mode has no password, and says how to start again", async () => {
    history.seed(1);
    const { props } = renderTab({
      config: { history_enabled: false, lockdown_mode: true, transcript_retention_days: 0 },
      lockStatus: lockStatus({ enabled: true, hasEnvelope: false }),
    });
    await settle();
    expect(screen.getByRole("heading", { name: "Set a password to keep saving" })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Transcript settings" }));
    const menu = screen.getByRole("dialog", { name: "Transcript settings" });
    fireEvent.click(within(menu).getByRole("switch", { name: "Save transcripts" }));
    expect(props.onRequestLockdownSetup).toHaveBeenCalledTimes(1);
    expect(props.onConfigChange).not.toHaveBeenCalled();
    expect(within(menu).getByRole("switch", { name: "Save audio" })).toHaveAttribute("aria-disabled", "true");
  });

  it("asks before keeping fewer days, then saves the setting and purges at once; a longer time applies without asking", async () => {
    history.seed(1);
    const { props } = renderTab({ config: { history_enabled: true, transcript_retention_days: 0 } });
    await settle();
    const choose = async (label: string) => {
      fireEvent.click(screen.getByRole("button", { name: "Transcript settings" }));
      fireEvent.click(screen.getByRole("button", { name: /Keep transcripts for/ }));
      fireEvent.click(screen.getByRole("option", { name: label }));
      await settle();
    };
    await choose("7 days");
    const dialog = screen.getByRole("alertdialog", { name: "Keep only the last 7 days?" });
    expect(dialog).toHaveTextContent("Transcripts older than 7 days will be deleted, along with their audio. This cannot be undone.");
    expect(props.onConfigChange).not.toHaveBeenCalled();
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete older" }));
    await settle();
    expect(props.onConfigChange).toHaveBeenCalledWith({ transcript_retention_days: 7 });
    expect(history.urls).toContain("POST /api/transcripts/purge");
  });

  it("applies a longer time at once, without a purge", async () => {
    history.seed(1);
    const { props } = renderTab({ config: { history_enabled: true, transcript_retention_days: 7 } });
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Transcript settings" }));
    fireEvent.click(screen.getByRole("button", { name: /Keep transcripts for/ }));
    fireEvent.click(screen.getByRole("option", { name: "30 days" }));
    await settle();
    expect(props.onConfigChange).toHaveBeenCalledWith({ transcript_retention_days: 30 });
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(history.urls).not.toContain("POST /api/transcripts/purge");
  });
});

describe("the import view", { timeout: 30_000 }, () => {
  it("imports only the audio files of a drop, in one request, and none for a drop without any", async () => {
    let emit: ((e: { type: string; paths?: string[] }) => void) | undefined;
    const dragDrop = vi.fn(async (l: (e: { type: string; paths?: string[] }) => void) => {
      emit = l;
      return () => undefined;
    });
    render(<TranscriptImportView subscribe={subscribe} onBack={vi.fn()} dragDrop={dragDrop} />);
    await settle();
    act(() => emit!({ type: "enter", paths: [] }));
    expect(document.querySelector("[data-slot=drop-zone]")).toHaveAttribute("data-active", "true");
    act(() => emit!({ type: "drop", paths: ["/m/A.MP3", "/m/b.txt", "/m/noext"] }));
    await settle();
    expect(document.querySelector("[data-slot=drop-zone]")).not.toHaveAttribute("data-active");
    act(() => emit!({ type: "drop", paths: ["/m/only.txt"] }));
    await settle();
    const imports = (fetch as unknown as { mock: { calls: Array<[string, RequestInit]> } }).mock.calls.filter(([u]) => u.endsWith("/api/import"));
    expect(imports.map(([, init]) => JSON.parse(String(init.body)))).toEqual([{ paths: ["/m/A.MP3"] }]);

    push("import.progress", { file: "/m/A.MP3", status: "transcribing" });
    push("import.progress", { file: "/m/A.MP3", status: "failed", reason: "Unreadable." });
    const rows = screen.getAllByRole("listitem");
    expect(rows).toHaveLength(1);
    expect(rows[0]).toHaveTextContent("Failed");
    expect(rows[0]).toHaveTextContent("Unreadable.");
    fireEvent.click(within(rows[0]!).getByRole("button", { name: "Remove" }));
    expect(screen.queryAllByRole("listitem")).toHaveLength(0);
  });

  it("removes the drop listener when the view closes before the listener was in place", async () => {
    const off = vi.fn();
    let register!: (fn: () => void) => void;
    const dragDrop = vi.fn(() => new Promise<() => void>((r) => (register = r)));
    const view = render(<TranscriptImportView subscribe={subscribe} onBack={vi.fn()} dragDrop={dragDrop} />);
    view.unmount();
    register(off);
    await settle();
    expect(off).toHaveBeenCalledTimes(1);
  });
});

describe("while the history is locked", { timeout: 30_000 }, () => {
  it("keeps nothing of the history in the page", async () => {
    history.seed(3, "secret");
    const { rerender } = renderTab();
    await settle();
    expect(document.body.textContent).toContain("secret 1");
    rerender({ lockStatus: lockStatus({ enabled: true, locked: true }) });
    await settle();
    expect(screen.getByRole("heading", { name: "Transcripts are locked" })).toBeInTheDocument();
    expect(document.body.textContent).not.toContain("secret");
    expect(document.querySelector("audio")).toBeNull();
  });
});
