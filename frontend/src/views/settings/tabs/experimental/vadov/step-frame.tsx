// The frame of every set-up step: its heading (which takes the keyboard focus
// when the step comes in), a line under it, an action beside it, the body and
// a status line.
import type { ReactNode } from "react";
import type { StatusText } from "../model";
import { StatusLine } from "../parts";

/** "setup-step-" and the heading in lower case, runs of anything but a-z and 0-9 as "-". */
export const stepHeadingId = (heading: string) => `setup-step-${heading.toLowerCase().replace(/[^a-z0-9]+/g, "-")}`;

export function SetupStepFrame({
  heading,
  text,
  action,
  status,
  children,
}: {
  heading: string;
  text?: ReactNode;
  action?: ReactNode;
  status?: StatusText | null;
  children?: ReactNode;
}) {
  return (
    <div data-slot="setup-step" data-heading={heading}>
      <div className="flex items-start justify-between gap-4">
        <div className="min-w-0">
          {/* focused only to place the reader on the new step: no ring (inline, as the window's
              own focus rule outranks utility classes) */}
          <h3
            id={stepHeadingId(heading)}
            tabIndex={-1}
            data-step-heading=""
            className="font-display text-[17px] font-semibold tracking-tight text-slate"
            style={{ outline: "none" }}
          >
            {heading}
          </h3>
          {text && <p className="mt-1 text-[13px] leading-relaxed text-steel">{text}</p>}
        </div>
        {action && <div className="shrink-0 pt-0.5">{action}</div>}
      </div>
      <div className="mt-4">{children}</div>
      <StatusLine status={status ?? null} className="mt-3" />
    </div>
  );
}
