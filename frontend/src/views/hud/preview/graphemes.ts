// The grapheme reveal's bookkeeping. Live text is drawn as settled text (a
// plain string) followed by the pieces still in play: each grapheme cluster
// being revealed, with an identity that lasts as long as it stays in the
// unchanged prefix, and between them runs of text shown at once. A revision
// is split into clusters only from where it differs from the text before,
// and only as far as it reveals; pieces whose reveal is over join the settled
// text at the next revision. So a revision costs what it adds, not what the
// text holds.

export interface Grapheme {
  id: number;
  /** One cluster while it is revealed; a run of clusters shown at once otherwise. */
  text: string;
  /** Index among the clusters revealed by its revision; null for text shown at once. */
  revealIndex: number | null;
  /** When its reveal is over, on the clock the reveal was given (ms). */
  revealedAt: number;
}

export interface RevealState {
  /** The whole text shown. */
  text: string;
  /** The leading part drawn as plain text: a prefix of `text` that ends between clusters. */
  settled: string;
  /** The pieces after it, in order, each beginning and ending between clusters; with `settled` they make `text`. */
  live: readonly Grapheme[];
  nextId: number;
}

export const EMPTY_REVEAL: RevealState = Object.freeze({ text: "", settled: "", live: Object.freeze([]), nextId: 1 });

/** Delay of the n-th new cluster of a growth, in seconds. */
export const GRAPHEME_STAGGER_S = 0.022;
export const GRAPHEME_REVEAL_S = 0.24;
/**
 * At most this many clusters of one revision are revealed one after another
 * (the last ones, where the reader's eye is); any before them show at once.
 * Without a bound a revision that brings a page of text at once would take
 * minutes to reveal its newest words.
 */
export const GRAPHEME_REVEAL_MAX = 40;
/** A cluster counts as revealed this long after its animation's planned end (frames start late). */
const SETTLE_SLACK_MS = 100;

let segmenter: Intl.Segmenter | null | undefined;

function platformSegmenter(): Intl.Segmenter | null {
  if (segmenter === undefined) {
    segmenter = typeof Intl !== "undefined" && typeof Intl.Segmenter === "function" ? new Intl.Segmenter(undefined, { granularity: "grapheme" }) : null;
  }
  return segmenter;
}

// The platform's segmenter slows down with the length of what it walks (a
// 50,000-character text takes it about a second), so long text is split a
// piece at a time, each piece beginning where a cluster begins.
const PIECE = 512;

/** The text's grapheme clusters (the platform's segmenter, default locale; code points without one). */
export function splitGraphemes(text: string): string[] {
  const seg = platformSegmenter();
  if (!seg) return Array.from(text);
  if (text.length <= PIECE) return Array.from(seg.segment(text), (s) => s.segment);
  const out: string[] = [];
  let at = 0;
  let size = PIECE;
  while (at < text.length) {
    const end = Math.min(text.length, at + size);
    const parts = Array.from(seg.segment(text.slice(at, end)), (s) => s.segment);
    if (end < text.length) {
      // The piece's last cluster may go on past its end: it begins the next piece.
      if (parts.length < 2) {
        size *= 2;
        continue;
      }
      parts.pop();
    }
    for (const p of parts) {
      out.push(p);
      at += p.length;
    }
    size = PIECE;
  }
  return out;
}

/** Start and end (UTF-16 offsets) of the cluster of `text` that holds the code unit at `index`. */
function clusterAround(text: string, index: number): [number, number] {
  const seg = platformSegmenter();
  if (seg) {
    const s = seg.segment(text).containing(index);
    if (s) return [s.index, s.index + s.segment.length];
  }
  let start = index;
  if (start > 0 && isLowSurrogate(text.charCodeAt(start)) && isHighSurrogate(text.charCodeAt(start - 1))) start--;
  const wide = isHighSurrogate(text.charCodeAt(start)) && isLowSurrogate(text.charCodeAt(start + 1));
  return [start, start + (wide ? 2 : 1)];
}

const isHighSurrogate = (c: number) => c >= 0xd800 && c <= 0xdbff;
const isLowSurrogate = (c: number) => c >= 0xdc00 && c <= 0xdfff;

function commonPrefixLength(a: string, b: string): number {
  if (b.startsWith(a)) return a.length;
  const n = Math.min(a.length, b.length);
  let i = 0;
  while (i < n && a.charCodeAt(i) === b.charCodeAt(i)) i++;
  return i;
}

/**
 * The state for the next text, at `now` (ms). Everything before the first
 * difference keeps its pieces and their identities; from the cluster that the
 * difference touches on, the text is new. Only pure growth (the whole previous
 * text kept) reveals new clusters one after another, at most the last
 * `GRAPHEME_REVEAL_MAX`; a rewritten tail shows at once, and so does
 * everything when `animate` is false. Pieces at the front whose reveal is
 * over by `now` join the settled text.
 */
export function revealGraphemes(previous: RevealState, text: string, now: number, animate = true): RevealState {
  if (text === previous.text) return previous;
  const common = commonPrefixLength(previous.text, text);
  const growth = common === previous.text.length;

  // Where the old pieces end for certain: every cluster boundary before the
  // last common code unit depends only on the common text. The cluster that
  // holds that unit stays only if the new text ends it where the old one did.
  let keep = 0;
  if (common > 0) {
    const [start, end] = clusterAround(text, common - 1);
    keep = start;
    if (end === common && endsAClusterAt(previous, common)) keep = end;
  }

  let settled = previous.settled;
  const live: Grapheme[] = [];
  let at = settled.length;
  if (keep <= at) {
    settled = settled.slice(0, keep);
    at = keep;
  } else {
    for (const g of previous.live) {
      if (at + g.text.length <= keep) {
        live.push(g);
        at += g.text.length;
        continue;
      }
      // a run shown at once is cut where the kept text ends (between clusters)
      if (g.revealIndex === null && keep > at) {
        live.push({ ...g, text: g.text.slice(0, keep - at) });
        at = keep;
      }
      break;
    }
  }

  let nextId = previous.nextId;
  const tail = text.slice(at);
  const revealed = growth && animate ? lastClusters(tail, GRAPHEME_REVEAL_MAX) : [];
  const atOnce = tail.slice(0, tail.length - revealed.reduce((n, c) => n + c.length, 0));
  if (atOnce !== "") live.push({ id: nextId++, text: atOnce, revealIndex: null, revealedAt: now });
  revealed.forEach((cluster, n) => {
    live.push({
      id: nextId++,
      text: cluster,
      revealIndex: n,
      revealedAt: now + (n * GRAPHEME_STAGGER_S + GRAPHEME_REVEAL_S) * 1000 + SETTLE_SLACK_MS,
    });
  });

  // The revealed front joins the settled text.
  let done = 0;
  while (done < live.length && live[done]!.revealedAt <= now) done++;
  for (let i = 0; i < done; i++) settled += live[i]!.text;
  return { text, settled, live: done > 0 ? live.slice(done) : live, nextId };
}

/** The last `count` clusters of `text` (all of them when it has fewer), read from near its end only. */
function lastClusters(text: string, count: number): string[] {
  // A generous window: far more code units than `count` clusters usually take.
  const window = count * 16;
  let from = 0;
  if (text.length > window) {
    from = clusterAround(text, text.length - window)[0];
  }
  const clusters = splitGraphemes(text.slice(from));
  if (clusters.length >= count || from === 0) return clusters.slice(-count);
  // Long clusters (marks piled on a letter): look further back.
  return lastClusters(text, count * 4).slice(-count);
}

/** Whether the previous state had a cluster boundary at `offset` (unknown inside the settled text: no). */
function endsAClusterAt(state: RevealState, offset: number): boolean {
  if (offset === state.text.length || offset === state.settled.length) return true;
  let at = state.settled.length;
  for (const g of state.live) {
    at += g.text.length;
    if (at === offset) return true;
    if (at > offset) return false;
  }
  return false;
}
