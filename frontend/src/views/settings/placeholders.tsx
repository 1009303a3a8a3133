// Stand-ins for the tabs and dialogs that are still to be built: each says
// plainly what will stand in its place.
import { useEffect, useRef, type ReactNode } from "react";

export function TabPlaceholder({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section data-placeholder="tab" aria-labelledby="tab-placeholder-title" className="px-8 py-6">
      <h1 id="tab-placeholder-title" className="font-display text-2xl font-light text-slate">
        {title}
      </h1>
      <p className="mt-3 max-w-md rounded-[var(--radius-row)] border border-dashed border-[var(--border-accent)] bg-[var(--surface-control)] px-5 py-4 text-[13px] leading-relaxed text-steel">
        {children}
      </p>
    </section>
  );
}

export interface PlaceholderAction {
  label: string;
  onClick: () => void;
}

/** A modal card over a blurred backdrop, with its actions; the first takes the focus. */
export function PlaceholderDialog({
  title,
  children,
  actions,
  onEscape,
}: {
  title: string;
  children: ReactNode;
  actions: PlaceholderAction[];
  /** Escape does this; without it Escape does nothing. */
  onEscape?: () => void;
}) {
  const first = useRef<HTMLButtonElement>(null);
  useEffect(() => first.current?.focus(), []);
  return (
    <div
      data-placeholder="dialog"
      className="fixed inset-0 z-40 flex items-center justify-center bg-[var(--backdrop-soft)] backdrop-blur-sm"
      onKeyDown={(e) => {
        if (e.key !== "Escape") return;
        e.stopPropagation();
        onEscape?.();
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label={title}
        className="w-[420px] rounded-[var(--radius-card)] border border-[var(--border-emphasis)] bg-[var(--surface-modal)] p-7 shadow-glass"
      >
        <h2 className="font-display text-lg font-medium text-slate">{title}</h2>
        <p className="mt-2 text-[13px] leading-relaxed text-steel">{children}</p>
        <div className="mt-5 flex justify-end gap-2">
          {actions.map((a, i) => (
            <button
              key={a.label}
              ref={i === 0 ? first : undefined}
              type="button"
              onClick={a.onClick}
              className="rounded-full border border-[var(--border-hairline)] bg-[var(--surface-control)] px-4 py-2 text-[13px] font-semibold text-slate hover:bg-[var(--surface-hover)]"
            >
              {a.label}
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}
