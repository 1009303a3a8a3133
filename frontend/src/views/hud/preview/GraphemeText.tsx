// Live text: the settled part as plain text, then the clusters still being
// revealed, one element each, with the runs of text shown at once between
// them. Clusters of the unchanged prefix keep their elements; clusters added
// by pure growth blur in one after another and become plain text once their
// reveal is over.
import { memo, useMemo, useRef } from "react";
import { EMPTY_REVEAL, GRAPHEME_REVEAL_S, GRAPHEME_STAGGER_S, revealGraphemes, type Grapheme, type RevealState } from "./graphemes";

const Cluster = memo(function Cluster({ cluster, reducedMotion }: { cluster: Grapheme; reducedMotion: boolean }) {
  // text shown at once: no element per cluster
  if (cluster.revealIndex === null) return <span data-grapheme-run={cluster.id}>{cluster.text}</span>;
  return (
    <span
      data-testid="preview-grapheme"
      data-grapheme-id={cluster.id}
      style={
        reducedMotion
          ? undefined
          : {
              animation: `tq-grapheme-in ${GRAPHEME_REVEAL_S}s cubic-bezier(0.22, 1, 0.36, 1) ${(cluster.revealIndex * GRAPHEME_STAGGER_S).toFixed(3)}s both`,
            }
      }
    >
      {cluster.text}
    </span>
  );
});

const clock = () => (typeof performance !== "undefined" ? performance.now() : Date.now());

export function GraphemeText({ text, reducedMotion }: { text: string; reducedMotion: boolean }) {
  const last = useRef<RevealState>(EMPTY_REVEAL);
  const state = useMemo(() => (last.current = revealGraphemes(last.current, text, clock(), !reducedMotion)), [text, reducedMotion]);
  return (
    <>
      {state.settled}
      {state.live.map((c) => (
        <Cluster key={c.id} cluster={c} reducedMotion={reducedMotion} />
      ))}
    </>
  );
}
