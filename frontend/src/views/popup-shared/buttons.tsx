// Buttons of the popup cards, in the settings kit's forms (accent, quiet,
// text and the round dismiss button).
import type { ButtonHTMLAttributes } from "react";

function cx(...parts: Array<string | false | null | undefined>): string {
  return parts.filter(Boolean).join(" ");
}

export function PrimaryButton({ className, type = "button", ...rest }: ButtonHTMLAttributes<HTMLButtonElement>) {
  return (
    <button
      type={type}
      data-slot="primary-button"
      className={cx(
        "relative inline-flex items-center justify-center gap-2 rounded-(--radius-input) border border-(--border-accent) bg-(image:--accent-fill) px-5 py-2.5 text-[13px] font-semibold text-white",
        "shadow-[0_2px_12px_-2px_color-mix(in_srgb,var(--color-frost)_55%,transparent)] transition-[box-shadow,background,color] duration-150 enabled:hover:shadow-frost-glow",
        "disabled:cursor-not-allowed disabled:border-steel/20 disabled:bg-none disabled:bg-steel/20 disabled:text-steel disabled:shadow-none",
        className,
      )}
      {...rest}
    />
  );
}

export function SecondaryButton({ className, type = "button", ...rest }: ButtonHTMLAttributes<HTMLButtonElement>) {
  return (
    <button
      type={type}
      data-slot="secondary-button"
      className={cx(
        "inline-flex items-center justify-center gap-2 rounded-(--radius-input) border border-(--border-hairline) bg-(--surface-control) px-4 py-2 text-[13px] font-semibold text-slate",
        "transition-[background,border-color,color] duration-150 enabled:hover:border-steel/45 enabled:hover:bg-(--surface-hover) disabled:cursor-not-allowed disabled:opacity-45",
        className,
      )}
      {...rest}
    />
  );
}

export function TextLinkButton({ className, type = "button", ...rest }: ButtonHTMLAttributes<HTMLButtonElement>) {
  return (
    <button
      type={type}
      data-slot="text-link-button"
      className={cx(
        "rounded-md px-1 text-[12px] font-medium text-steel transition-colors duration-150 enabled:hover:text-slate disabled:opacity-45",
        className,
      )}
      {...rest}
    />
  );
}
