// Stand-ins for the tabs that are still to be built: each says plainly what
// will stand in its place.
import type { ReactNode } from "react";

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
