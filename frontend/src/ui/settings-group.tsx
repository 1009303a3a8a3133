// A titled section of a settings tab, and the "Advanced" disclosure inside one.
import { useId, type ReactNode } from "react";
import { AnimatePresence, motion } from "motion/react";
import { cn } from "./cn";
import { settingsGroupSlug } from "./format";
import { ChevronRightIcon } from "./icons";
import { SPRING_SETTLE, useKitTransition } from "./motion";

export interface SettingsGroupProps {
  title: string;
  children?: ReactNode;
  /** The first group of a tab has no top margin. */
  first?: boolean;
  /** Seconds before the heading rises into place. */
  entranceDelay?: number;
  /** The heading's id; "settings-group-<slug of the title>" by default. */
  id?: string;
  className?: string;
}

export function settingsGroupHeadingId(title: string, id?: string): string {
  return id ?? `settings-group-${settingsGroupSlug(title)}`;
}

export function SettingsGroup({ title, children, first = false, entranceDelay = 0, id, className }: SettingsGroupProps) {
  const headingId = settingsGroupHeadingId(title, id);
  const transition = useKitTransition({ ...SPRING_SETTLE, delay: entranceDelay });
  return (
    <section aria-labelledby={headingId} data-slot="settings-group" className={cn(!first && "mt-5", className)}>
      <motion.h2
        id={headingId}
        className="mb-2 px-1 font-display text-[10px] font-semibold tracking-[0.12em] text-steel uppercase"
        initial={{ opacity: 0, y: 6 }}
        animate={{ opacity: 1, y: 0 }}
        transition={transition}
      >
        {title}
      </motion.h2>
      {children}
    </section>
  );
}

export interface AdvancedDisclosureProps {
  open: boolean;
  onToggle: () => void;
  children?: ReactNode;
  entranceDelay?: number;
}

export function AdvancedDisclosure({ open, onToggle, children, entranceDelay = 0 }: AdvancedDisclosureProps) {
  const regionId = useId();
  const rise = useKitTransition({ ...SPRING_SETTLE, delay: entranceDelay });
  const expand = useKitTransition(SPRING_SETTLE);
  return (
    <div data-slot="advanced-disclosure" className="mt-4">
      <motion.button
        type="button"
        aria-expanded={open}
        aria-controls={regionId}
        onClick={onToggle}
        className="inline-flex items-center gap-1.5 rounded-md px-1 py-1 text-[11px] font-semibold tracking-[0.08em] text-steel uppercase transition-colors hover:text-slate"
        initial={{ opacity: 0, y: 6 }}
        animate={{ opacity: 1, y: 0 }}
        transition={rise}
      >
        <motion.span
          aria-hidden="true"
          className="inline-flex"
          initial={false}
          animate={{ rotate: open ? 90 : 0 }}
          transition={expand}
        >
          <ChevronRightIcon />
        </motion.span>
        Advanced
      </motion.button>
      <AnimatePresence initial={false}>
        {open && (
          <motion.div
            id={regionId}
            key="advanced"
            className="overflow-hidden"
            initial={{ height: 0, opacity: 0 }}
            animate={{ height: "auto", opacity: 1 }}
            exit={{ height: 0, opacity: 0 }}
            transition={expand}
          >
            <div className="pt-2">{children}</div>
          </motion.div>
        )}
      </AnimatePresence>
    </div>
  );
}
