// The top strip of the content card: the window's drag region with its own
// minimise and close buttons (the window has no native frame). Closing the
// settings window hides it; the shell keeps running.
import { DRAG_REGION_ATTRIBUTE } from "@appshell/core";
import { closeCurrentWindow, minimizeCurrentWindow } from "../../../foundation/shell-bridge";

const ROUND_BUTTON =
  "flex h-7 w-7 items-center justify-center rounded-full text-steel transition-colors hover:bg-[var(--surface-hover)] hover:text-slate";

export function TitleBar() {
  const drag = { [DRAG_REGION_ATTRIBUTE]: "" };
  return (
    <div data-slot="title-bar" {...drag} className="flex h-10 shrink-0 items-center justify-end gap-1.5 px-3">
      <button
        type="button"
        aria-label="Minimize"
        className={ROUND_BUTTON}
        onClick={() => void minimizeCurrentWindow().catch(() => undefined)}
      >
        <span aria-hidden="true" className="h-px w-2.5 bg-current" />
      </button>
      <button
        type="button"
        aria-label="Close"
        className={`${ROUND_BUTTON} hover:!bg-rose/15 hover:!text-rose`}
        onClick={() => void closeCurrentWindow().catch(() => undefined)}
      >
        <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true" focusable="false">
          <path d="M1.5 1.5l7 7M8.5 1.5l-7 7" stroke="currentColor" strokeWidth="1.4" strokeLinecap="round" />
        </svg>
      </button>
    </div>
  );
}
