// The accent button of a view or dialog, the wizards' main button and the
// small text button beside it.
import type { ButtonHTMLAttributes, ReactNode } from "react";
import { motion } from "motion/react";
import { cn } from "./cn";
import { useKitTransition } from "./motion";

/** Both tiers look the same; callers name the role of the button. */
export type PrimaryButtonTier = "primary" | "cta";

export interface PrimaryButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  tier?: PrimaryButtonTier;
  fullWidth?: boolean;
  /** Disables the button and shows a spinner. */
  loading?: boolean;
  /** Fades to 40 % and shrinks to 0.96 while disabled. */
  animated?: boolean;
}

const PRIMARY_CLASSES =
  "relative inline-flex items-center justify-center gap-2 rounded-(--radius-input) border border-(--border-accent) bg-(image:--accent-fill) px-5 py-2.5 text-[13px] font-semibold text-white " +
  "shadow-[0_2px_12px_-2px_color-mix(in_srgb,var(--color-frost)_55%,transparent)] transition-[box-shadow,background,color] duration-150 " +
  "enabled:hover:shadow-frost-glow enabled:active:shadow-[inset_0_2px_6px_color-mix(in_srgb,var(--color-frost-deep)_70%,transparent)] " +
  "disabled:cursor-not-allowed disabled:border-steel/20 disabled:bg-none disabled:bg-steel/20 disabled:text-steel disabled:shadow-none";

export function Spinner({ className }: { className?: string }) {
  return (
    <span
      aria-hidden="true"
      data-slot="spinner"
      className={cn("inline-block size-3.5 animate-spin rounded-full border-2 border-current border-t-transparent", className)}
    />
  );
}

export function PrimaryButton({
  tier = "primary",
  fullWidth = false,
  loading = false,
  animated = false,
  disabled = false,
  className,
  type = "button",
  children,
  ...rest
}: PrimaryButtonProps) {
  const off = disabled || loading;
  const transition = useKitTransition({ duration: 0.22 });
  const common = {
    type,
    "data-slot": "primary-button",
    "data-tier": tier,
    disabled: off,
    "aria-busy": loading || undefined,
    className: cn(PRIMARY_CLASSES, fullWidth && "w-full", className),
    ...rest,
  };
  const content: ReactNode = (
    <>
      {loading && <Spinner />}
      {children}
    </>
  );
  if (!animated) return <button {...common}>{content}</button>;
  // motion gives these handler names its own meaning
  const { onAnimationStart: _a, onDrag: _d, onDragStart: _ds, onDragEnd: _de, ...motionSafe } = common;
  return (
    <motion.button
      {...motionSafe}
      initial={false}
      animate={off ? { opacity: 0.4, scale: 0.96 } : { opacity: 1, scale: 1 }}
      transition={transition}
    >
      {content}
    </motion.button>
  );
}

export interface WizardPrimaryButtonProps {
  label: string;
  onClick?: () => void;
  disabled?: boolean;
  animated?: boolean;
}

/** The wizards' "Continue", "Finish" and "Done". */
export function WizardPrimaryButton({ label, onClick, disabled = false, animated = false }: WizardPrimaryButtonProps) {
  return (
    <PrimaryButton tier="primary" onClick={onClick} disabled={disabled} animated={animated} className="px-6 py-2.5 text-[13px]">
      {label}
    </PrimaryButton>
  );
}

export interface TextLinkButtonProps {
  onClick?: () => void;
  children: ReactNode;
  className?: string;
  disabled?: boolean;
}

/** A small muted text button that darkens under the pointer ("Skip & finish"). */
export function TextLinkButton({ onClick, children, className, disabled }: TextLinkButtonProps) {
  return (
    <button
      type="button"
      data-slot="text-link-button"
      onClick={onClick}
      disabled={disabled}
      className={cn(
        "rounded-md px-1 text-[12px] font-medium text-steel transition-colors duration-150 enabled:hover:text-slate disabled:opacity-45",
        className,
      )}
    >
      {children}
    </button>
  );
}
