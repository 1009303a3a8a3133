// Stand-ins for the tabs and dialogs that are still to be built: each says
// plainly what will stand in its place.
import type { ReactNode } from "react";
import { ModalDialog } from "../../ui";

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

/** A modal dialog with its actions; the first takes the focus. */
export function PlaceholderDialog({
  title,
  children,
  actions,
  onEscape,
}: {
  title: string;
  children: ReactNode;
  actions: PlaceholderAction[];
  /** Escape and a click beside the card do this; without it they do nothing. */
  onEscape?: () => void;
}) {
  return (
    <ModalDialog open ariaLabel={title} onDismiss={onEscape} dismissible={onEscape !== undefined} backdrop="soft">
      <div data-placeholder="dialog">
        <h2 className="font-display text-lg font-medium text-slate">{title}</h2>
        <p className="mt-2 text-[13px] leading-relaxed text-steel">{children}</p>
        <div className="mt-5 flex justify-end gap-2">
          {actions.map((a, i) => (
            <button
              key={a.label}
              data-autofocus={i === 0 ? "" : undefined}
              type="button"
              onClick={a.onClick}
              className="rounded-full border border-[var(--border-hairline)] bg-[var(--surface-control)] px-4 py-2 text-[13px] font-semibold text-slate hover:bg-[var(--surface-hover)]"
            >
              {a.label}
            </button>
          ))}
        </div>
      </div>
    </ModalDialog>
  );
}
