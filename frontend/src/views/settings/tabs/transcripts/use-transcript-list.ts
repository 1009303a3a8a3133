// The list view's pages: page one for the current query on mount, on every
// query change and on every "transcripts.changed", and further pages with
// the cursor on request. Only the newest load counts: a reply to an older
// query or an older reload is dropped, and a further page asked for before
// a reload is not appended to the new list.
import { useCallback, useEffect, useRef, useState } from "react";
import { listTranscripts, type TranscriptSummary } from "../../../../foundation/api";
import { errorTypeName } from "../../../../foundation/errors";
import type { SubscribeMessages } from "../../../../foundation/socket";
import { TRANSCRIPT_PAGE_SIZE, TRANSCRIPT_SEARCH_DEBOUNCE_MS } from "./transcripts-model";

/** Which items enter with the staggered animation: from this position, until this time. */
export interface Entrance {
  from: number;
  count: number;
  until: number;
}

export interface TranscriptList {
  items: readonly TranscriptSummary[];
  cursor: string | number | null;
  /** The first load of this mount has not ended yet. */
  loading: boolean;
  loadingMore: boolean;
  entrance: Entrance | null;
  /** The trimmed query in effect ("" for none). */
  query: string;
  loadMore: () => void;
}

/** How long after a load its items may still enter animated (later mounts, when scrolled to, do not). */
const ENTRANCE_WINDOW_MS = 1200;

/** The trimmed text, taken 200 ms after the last change. */
export function useDebouncedQuery(text: string): string {
  const [query, setQuery] = useState(() => text.trim());
  useEffect(() => {
    const timer = setTimeout(() => setQuery(text.trim()), TRANSCRIPT_SEARCH_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [text]);
  return query;
}

export function useTranscriptList(query: string, subscribe: SubscribeMessages): TranscriptList {
  const [items, setItems] = useState<readonly TranscriptSummary[]>([]);
  const [cursor, setCursor] = useState<string | number | null>(null);
  const [loading, setLoading] = useState(true);
  const [loadingMore, setLoadingMore] = useState(false);
  const [entrance, setEntrance] = useState<Entrance | null>(null);
  // The newest page-one load started, and the one whose items are shown.
  const generation = useRef(0);
  const shown = useRef(0);
  const itemsRef = useRef(items);
  itemsRef.current = items;
  const firstDone = useRef(false);
  const more = useRef(false);
  const live = useRef(true);
  const queryRef = useRef(query);
  queryRef.current = query;
  const cursorRef = useRef(cursor);
  cursorRef.current = cursor;

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const load = useCallback(async () => {
    const gen = ++generation.current;
    const q = queryRef.current;
    let page;
    try {
      page = await listTranscripts({ limit: TRANSCRIPT_PAGE_SIZE, q: q === "" ? undefined : q });
    } catch (err) {
      console.error(`[Transcripts] list failed error_type=${errorTypeName(err)}`);
      if (!live.current || gen !== generation.current) return;
      shown.current = gen;
      setItems([]);
      setCursor(null);
      firstDone.current = true;
      setLoading(false);
      return;
    }
    if (!live.current || gen !== generation.current) return;
    const list = page.items;
    shown.current = gen;
    const first = !firstDone.current;
    firstDone.current = true;
    setItems(list);
    setCursor(page.next_cursor ?? null);
    setEntrance(first ? { from: 0, count: list.length, until: performance.now() + ENTRANCE_WINDOW_MS } : null);
    setLoading(false);
  }, []);

  const loadMore = useCallback(() => {
    const before = cursorRef.current;
    if (before === null || more.current) return;
    more.current = true;
    setLoadingMore(true);
    // The page extends the list on screen; it is dropped when page one was
    // loaded again meanwhile (or was still on its way when it was asked for).
    const gen = shown.current;
    const q = queryRef.current;
    listTranscripts({ before, limit: TRANSCRIPT_PAGE_SIZE, q: q === "" ? undefined : q })
      .then(
        (page) => {
          if (!live.current || gen !== generation.current || gen !== shown.current) return;
          const added = page.items;
          const from = itemsRef.current.length;
          itemsRef.current = [...itemsRef.current, ...added];
          setItems(itemsRef.current);
          setEntrance({ from, count: added.length, until: performance.now() + ENTRANCE_WINDOW_MS });
          setCursor(page.next_cursor ?? null);
        },
        (err) => console.error(`[Transcripts] load-more failed error_type=${errorTypeName(err)}`),
      )
      .finally(() => {
        more.current = false;
        if (live.current) setLoadingMore(false);
      });
  }, []);

  useEffect(() => {
    void load();
  }, [query, load]);

  useEffect(
    () =>
      subscribe((message) => {
        if (message.type === "transcripts.changed") void load();
      }, ["transcripts.changed"]),
    [subscribe, load],
  );

  return { items, cursor, loading, loadingMore, entrance, query, loadMore };
}
