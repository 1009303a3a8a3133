// The grapheme reveal's bookkeeping: live text split into grapheme clusters,
// each with an identity that lasts as long as the cluster stays in the
// unchanged prefix, so a growing text only adds elements.

export interface Grapheme {
  id: number;
  text: string;
  /** Index among the clusters new in this revision; null when it shows at once. */
  revealIndex: number | null;
}

export interface RevealState {
  clusters: Grapheme[];
  nextId: number;
}

export const EMPTY_REVEAL: RevealState = Object.freeze({ clusters: [], nextId: 1 });

let segmenter: Intl.Segmenter | null | undefined;

/** The text's grapheme clusters (the platform's segmenter, default locale; code points without one). */
export function splitGraphemes(text: string): string[] {
  if (segmenter === undefined) {
    segmenter = typeof Intl !== "undefined" && typeof Intl.Segmenter === "function" ? new Intl.Segmenter(undefined, { granularity: "grapheme" }) : null;
  }
  if (!segmenter) return Array.from(text);
  return Array.from(segmenter.segment(text), (s) => s.segment);
}

/**
 * The next clusters: the longest common prefix keeps its identities; every
 * further cluster gets a new one. Only pure growth (the whole previous text
 * kept) reveals the new clusters one after another; a rewritten tail shows
 * at once.
 */
export function revealGraphemes(previous: RevealState, text: string): RevealState {
  const parts = splitGraphemes(text);
  const prev = previous.clusters;
  let common = 0;
  while (common < prev.length && common < parts.length && prev[common]!.text === parts[common]) common++;
  if (common === prev.length && common === parts.length) return previous;
  const growth = common === prev.length;
  let nextId = previous.nextId;
  const clusters: Grapheme[] = prev.slice(0, common);
  for (let i = common; i < parts.length; i++) {
    clusters.push({ id: nextId++, text: parts[i]!, revealIndex: growth ? i - common : null });
  }
  return { clusters, nextId };
}

/** Delay of the n-th new cluster of a growth, in seconds. */
export const GRAPHEME_STAGGER_S = 0.022;
export const GRAPHEME_REVEAL_S = 0.24;
