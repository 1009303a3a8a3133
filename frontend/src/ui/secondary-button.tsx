// The quiet button: "neutral" for ordinary actions, "destructive" for the
// ones that remove something.
import type { ButtonHTMLAttributes, Ref } from "react";
import { cn } from "./cn";
import { VISIBLE_EDGE } from "./light-controls";

export type SecondaryButtonVariant = "neutral" | "destructive";

const VARIANT_CLASSES: Readonly<Record<SecondaryButtonVariant, string>> = Object.freeze({
  neutral:
    "text-slate bg-(--surface-control) border-(--border-hairline) enabled:hover:bg-(--surface-hover) enabled:hover:border-steel/45",
  destructive: "text-rose bg-rose/6 border-rose/40 enabled:hover:bg-rose/12 enabled:hover:border-rose/65",
});

export interface SecondaryButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: SecondaryButtonVariant;
  ref?: Ref<HTMLButtonElement>;
}

export function SecondaryButton({ variant = "neutral", className, type = "button", children, ...rest }: SecondaryButtonProps) {
  return (
    <button
      type={type}
      data-slot="secondary-button"
      data-variant={variant}
      className={cn(
        "inline-flex items-center justify-center gap-2 rounded-(--radius-input) border px-4 py-2 text-[13px] font-semibold transition-[background,border-color,color] duration-150 disabled:cursor-not-allowed disabled:opacity-45",
        VARIANT_CLASSES[variant],
        className,
      )}
      {...rest}
    >
      {children}
    </button>
  );
}

/** The quiet button with an edge that stays visible on a dialog card. */
export function QuietButton({ variant = "neutral", style, ...rest }: SecondaryButtonProps) {
  return <SecondaryButton variant={variant} style={variant === "neutral" ? { borderColor: VISIBLE_EDGE, ...style } : style} {...rest} />;
}
