// The release notes region of the update popup: scrolls within 220 px and
// fades at its foot while more text lies below. Long words wrap anywhere, and
// notes longer than a person would read end in a mark where they were cut.
import { useCallback, useLayoutEffect, useMemo, useRef, useState } from "react";
import { cutReleaseNotes, parseReleaseNotes, type TextRun } from "./release-notes";

export const RELEASE_NOTES_MAX_HEIGHT = 220;
/** Ends notes that were cut. */
export const RELEASE_NOTES_CUT_MARK = "…";

/** More text lies below: taller than the region by over 1 px and over 4 px from the end. */
export function notesFadeVisible(scrollHeight: number, clientHeight: number, scrollTop: number): boolean {
  return scrollHeight - clientHeight > 1 && scrollHeight - clientHeight - scrollTop > 4;
}

function Runs({ runs }: { runs: TextRun[] }) {
  return (
    <>
      {runs.map((run, i) =>
        run.bold ? (
          <strong key={i} className="font-semibold text-slate">
            {run.text}
          </strong>
        ) : (
          <span key={i}>{run.text}</span>
        ),
      )}
    </>
  );
}

export function ReleaseNotes({ body }: { body: string }) {
  const { blocks, cut } = useMemo(() => {
    const shown = cutReleaseNotes(body);
    return { blocks: parseReleaseNotes(shown.text), cut: shown.cut };
  }, [body]);
  const region = useRef<HTMLDivElement>(null);
  const [fade, setFade] = useState(false);
  const measure = useCallback(() => {
    const el = region.current;
    if (el) setFade(notesFadeVisible(el.scrollHeight, el.clientHeight, el.scrollTop));
  }, []);
  useLayoutEffect(measure, [body, measure]);

  return (
    <div className="relative mt-4">
      <div
        ref={region}
        role="region"
        aria-label="Release notes"
        tabIndex={0}
        onScroll={measure}
        data-slot="release-notes"
        className="select-text overflow-y-auto rounded-(--radius-input) border border-(--border-hairline) bg-(--surface-control) px-4 py-3 text-[13px] leading-relaxed wrap-anywhere text-steel"
        style={{ maxHeight: RELEASE_NOTES_MAX_HEIGHT }}
      >
        {blocks.map((block, i) => {
          if (block.kind === "heading") {
            return (
              <p key={i} className="mt-2 mb-1 text-[11px] font-semibold tracking-wider text-slate uppercase first:mt-0">
                {block.text}
              </p>
            );
          }
          if (block.kind === "list") {
            return (
              <ul key={i} className="my-1 list-disc space-y-0.5 pl-5">
                {block.items.map((item, j) => (
                  <li key={j}>
                    <Runs runs={item} />
                  </li>
                ))}
              </ul>
            );
          }
          return (
            <p key={i} className="my-1">
              <Runs runs={block.runs} />
            </p>
          );
        })}
        {cut && (
          <p data-slot="release-notes-cut" className="my-1 text-slate">
            {RELEASE_NOTES_CUT_MARK}
          </p>
        )}
      </div>
      {fade && (
        <div
          aria-hidden="true"
          data-slot="release-notes-fade"
          className="pointer-events-none absolute inset-x-px bottom-px h-4 rounded-b-(--radius-input) bg-linear-to-t from-(--surface-popup) to-transparent"
        />
      )}
    </div>
  );
}
