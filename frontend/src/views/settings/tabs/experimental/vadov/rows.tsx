// Rows and controls shared by the Vadov Ivivu dialog and the wizard: a
// setting row (title with its hint as a tooltip, an optional information
// button, the control on the right), a labelled section, a range with its
// value text, and the round close button.
import { useId, type ReactNode } from "react";
import { CrossIcon, Tooltip, cn, rangeFillStyle } from "../../../../../ui";

export function SettingLine({ title, hint, info, children, className }: { title: string; hint?: string; info?: ReactNode; children: ReactNode; className?: string }) {
  return (
    <div data-slot="setting-line" className={cn("flex items-center justify-between gap-4 py-2.5", className)}>
      <div className="flex min-w-0 items-center gap-1.5">
        {hint ? (
          <Tooltip content={hint} width={260} side="auto">
            <span tabIndex={0} className="cursor-default text-[13.5px] font-semibold text-slate decoration-steel/60 underline-offset-4 hover:underline">
              {title}
            </span>
          </Tooltip>
        ) : (
          <span className="text-[13.5px] font-semibold text-slate">{title}</span>
        )}
        {info}
      </div>
      <div className="flex shrink-0 items-center gap-2">{children}</div>
    </div>
  );
}

/** A section labelled by its heading ("speak-section-<title in lower case>"), with an action beside the heading. */
export function Section({ title, action, children }: { title: string; action?: ReactNode; children: ReactNode }) {
  const id = `speak-section-${title.toLowerCase().replace(/\s+/g, "-")}`;
  return (
    <section aria-labelledby={id} data-slot="speak-section" className="mt-5 rounded-(--radius-row) border border-frost/20 bg-frost/[0.05] px-4 pt-3 pb-2">
      <div className="flex min-h-7 items-center justify-between gap-3">
        <h3 id={id} className="font-display text-[11px] font-semibold tracking-[0.12em] text-steel uppercase">
          {title}
        </h3>
        <div className="flex items-center gap-3">{action}</div>
      </div>
      {children}
    </section>
  );
}

export function RangeControl({
  label,
  value,
  min,
  max,
  step,
  text,
  onChange,
}: {
  label: string;
  value: number;
  min: number;
  max: number;
  step: number;
  text: string;
  onChange: (value: number) => void;
}) {
  const valueId = useId();
  return (
    <>
      <input
        type="range"
        min={min}
        max={max}
        step={step}
        value={value}
        aria-label={label}
        aria-valuetext={text}
        aria-describedby={valueId}
        style={rangeFillStyle(value, min, max)}
        onChange={(e) => {
          const v = Number.parseFloat(e.target.value);
          if (Number.isFinite(v)) onChange(v);
        }}
        className="w-36"
      />
      <span id={valueId} className="w-[68px] text-right text-[12.5px] font-semibold text-steel tabular-nums">
        {text}
      </span>
    </>
  );
}

export function CloseButton({ onClick }: { onClick: () => void }) {
  return (
    <button
      type="button"
      aria-label="Close"
      onClick={onClick}
      className="absolute top-4 right-4 inline-flex size-8 items-center justify-center rounded-full border border-(--border-hairline) bg-(--surface-control) text-steel transition-colors duration-150 hover:bg-(--surface-hover) hover:text-slate"
    >
      <CrossIcon size={14} strokeWidth={1.8} />
    </button>
  );
}
