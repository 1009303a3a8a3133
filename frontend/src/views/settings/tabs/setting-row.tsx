// One row of a settings tab: a title, an optional description and the row's
// control, rising into place a little after the row before it, with a
// divider below unless it is the last.
import { useId, type ReactNode } from "react";
import { motion } from "motion/react";
import { SPRING_SETTLE, cn, useKitTransition } from "../../../ui";

/** Seconds between the entrances of consecutive rows. */
export const ROW_STAGGER_S = 0.03;

export interface SettingRowProps {
  title: ReactNode;
  description?: ReactNode;
  /** Position among the tab's rows, for the staggered entrance. */
  index: number;
  /** The control at the right end (or below, with `stacked`). */
  children?: ReactNode;
  /** No divider after the row. */
  last?: boolean;
  /** Title and description at half opacity (a control that cannot be changed now). */
  dimmed?: boolean;
  /** Id for the title, so a control can name itself by it. */
  titleId?: string;
  descriptionId?: string;
  className?: string;
  /** Extra content under the title row (notes, a picker list). */
  below?: ReactNode;
}

export function SettingRow({ title, description, index, children, last, dimmed, titleId, descriptionId, className, below }: SettingRowProps) {
  const ownId = useId();
  const transition = useKitTransition({ ...SPRING_SETTLE, delay: index * ROW_STAGGER_S });
  return (
    <motion.div
      data-slot="setting-row"
      className={cn("py-3.5", !last && "border-b border-(--divider)", className)}
      initial={{ opacity: 0, y: 6 }}
      animate={{ opacity: 1, y: 0 }}
      transition={transition}
    >
      <div className="flex items-center justify-between gap-6">
        <div className={cn("min-w-0 transition-opacity", dimmed && "opacity-50")}>
          <div id={titleId ?? `${ownId}-title`} className="text-[14px] font-semibold text-slate">
            {title}
          </div>
          {description && (
            <div id={descriptionId ?? `${ownId}-description`} className="mt-0.5 text-[12.5px] leading-snug text-steel">
              {description}
            </div>
          )}
        </div>
        {children !== undefined && <div className="flex shrink-0 items-center gap-2">{children}</div>}
      </div>
      {below}
    </motion.div>
  );
}
