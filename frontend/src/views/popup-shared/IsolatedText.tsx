// Text from outside shown so that its bidirectional controls cannot reorder
// what follows them: each embedding, override or isolate control stands in an
// isolate of its own, where its effect ends at once. The text itself is kept
// as it came (copying it gives the same characters).
import type { ReactNode } from "react";

/** LRE, RLE, PDF, LRO, RLO and LRI, RLI, FSI, PDI. */
const BIDI_CONTROL = /[\u202A-\u202E\u2066-\u2069]/g;

export function IsolatedText({ text }: { text: string }): ReactNode {
  const parts: ReactNode[] = [];
  let at = 0;
  for (const match of text.matchAll(BIDI_CONTROL)) {
    if (match.index > at) parts.push(text.slice(at, match.index));
    parts.push(<bdi key={match.index}>{match[0]}</bdi>);
    at = match.index + match[0].length;
  }
  if (parts.length === 0) return text;
  if (at < text.length) parts.push(text.slice(at));
  return <>{parts}</>;
}
