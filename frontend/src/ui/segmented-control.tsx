// A row of pill buttons of which one is pressed.
import { Tooltip } from "./tooltip";
import { cn } from "./cn";

export interface SegmentedOption<T> {
  value: T;
  label: string;
  ariaLabel?: string;
  disabled?: boolean;
  /** Shown as the option's tooltip. */
  hint?: string;
}

export interface SegmentedControlProps<T> {
  value: T;
  options: ReadonlyArray<SegmentedOption<T>>;
  onChange: (value: T) => void;
  ariaLabel?: string;
  className?: string;
}

export function SegmentedControl<T>({ value, options, onChange, ariaLabel, className }: SegmentedControlProps<T>) {
  return (
    <div
      role="group"
      aria-label={ariaLabel}
      data-slot="segmented-control"
      className={cn(
        "inline-flex items-center gap-1 rounded-full border border-(--border-hairline) bg-(--surface-control) p-1",
        className,
      )}
    >
      {options.map((option, i) => {
        const selected = option.value === value;
        const button = (
          <button
            key={i}
            type="button"
            aria-pressed={selected}
            aria-label={option.ariaLabel}
            disabled={option.disabled}
            data-state={selected ? "on" : "off"}
            onClick={() => onChange(option.value)}
            className={cn(
              "rounded-full px-3.5 py-1.5 text-[12px] font-semibold whitespace-nowrap transition-[background,color,box-shadow] duration-150 disabled:cursor-not-allowed disabled:opacity-45",
              selected
                ? "bg-(image:--accent-fill) text-white shadow-[0_2px_10px_-3px_color-mix(in_srgb,var(--color-frost)_60%,transparent)]"
                : "text-steel enabled:hover:bg-(--surface-hover) enabled:hover:text-slate",
            )}
          >
            {option.label}
          </button>
        );
        return option.hint ? (
          <Tooltip key={i} content={option.hint}>
            {button}
          </Tooltip>
        ) : (
          button
        );
      })}
    </div>
  );
}
