// Live text drawn cluster by cluster: clusters of the unchanged prefix keep
// their elements; clusters added by pure growth blur in one after another.
import { memo, useMemo, useRef } from "react";
import { EMPTY_REVEAL, GRAPHEME_REVEAL_S, GRAPHEME_STAGGER_S, revealGraphemes, type Grapheme, type RevealState } from "./graphemes";

const Cluster = memo(function Cluster({ cluster, reducedMotion }: { cluster: Grapheme; reducedMotion: boolean }) {
  const animate = cluster.revealIndex !== null && !reducedMotion;
  return (
    <span
      data-testid="preview-grapheme"
      data-grapheme-id={cluster.id}
      style={
        animate
          ? {
              animation: `tq-grapheme-in ${GRAPHEME_REVEAL_S}s cubic-bezier(0.22, 1, 0.36, 1) ${(cluster.revealIndex! * GRAPHEME_STAGGER_S).toFixed(3)}s both`,
            }
          : undefined
      }
    >
      {cluster.text}
    </span>
  );
});

export function GraphemeText({ text, reducedMotion }: { text: string; reducedMotion: boolean }) {
  const last = useRef<RevealState>(EMPTY_REVEAL);
  const state = useMemo(() => (last.current = revealGraphemes(last.current, text)), [text]);
  return (
    <>
      {state.clusters.map((c) => (
        <Cluster key={c.id} cluster={c} reducedMotion={reducedMotion} />
      ))}
    </>
  );
}
