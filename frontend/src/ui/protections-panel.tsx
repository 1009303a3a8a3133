// A raised panel that lists what protects the person's data.
import { cn } from "./cn";
import { ShieldCheckIcon } from "./icons";

export interface ProtectionsPanelProps {
  items: ReadonlyArray<string>;
  heading?: string;
  compact?: boolean;
  className?: string;
}

export function ProtectionsPanel({ items, heading = "Protections active", compact = false, className }: ProtectionsPanelProps) {
  return (
    <div
      data-slot="protections-panel"
      className={cn(
        "rounded-(--radius-row) border border-(--border-standard) bg-(--surface-raised) shadow-glass-sm",
        compact ? "px-3.5 py-3" : "px-5 py-4",
        className,
      )}
    >
      <div className={cn("flex items-center gap-2 font-semibold text-slate", compact ? "text-[12px]" : "text-[13px]")}>
        <ShieldCheckIcon size={compact ? 14 : 16} className="text-mint" />
        <span>{heading}</span>
      </div>
      <ul className={cn("flex flex-col", compact ? "mt-2 gap-1.5" : "mt-3 gap-2")}>
        {items.map((item, i) => (
          <li key={i} className={cn("flex items-start gap-2 text-steel", compact ? "text-[11.5px]" : "text-[12.5px]")}>
            <span aria-hidden="true" className="mt-[0.5em] size-1.5 shrink-0 rounded-full bg-mint" />
            <span>{item}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}
