// The "API key" field. A stored key shows as a button with its fingerprint
// (never the key); pressing it, or typing into the empty field, gives a
// password input. "Remove key" removes the stored key through the engine.
import { useEffect, useId, useRef } from "react";
import { cn } from "../../../../../ui";
import type { ApiKeyFieldState } from "./use-api-key-field";

export const MASKED_KEY = "••••••••";

export const FIELD_CLASSES =
  "w-full rounded-(--radius-input) border border-[color-mix(in_srgb,var(--color-steel)_28%,transparent)] bg-(--surface-control) px-3 py-2 text-[12.5px] text-slate outline-none transition-[border-color,box-shadow] duration-150 placeholder:text-steel/70 focus:border-frost focus:shadow-[0_0_0_3px_var(--halo-frost)]";

export const LINK_BUTTON_CLASSES =
  "rounded-sm text-[12px] font-medium text-frost-deep underline-offset-2 transition-colors hover:text-slate hover:underline";

export function FieldLabel({ htmlFor, children }: { htmlFor?: string; children: string }) {
  return (
    <label htmlFor={htmlFor} className="mb-1 block text-[11px] font-semibold tracking-[0.06em] text-steel uppercase">
      {children}
    </label>
  );
}

export function ApiKeyField({ field }: { field: ApiKeyFieldState }) {
  const id = useId();
  const inputRef = useRef<HTMLInputElement | null>(null);
  const replacing = useRef(false);
  const showsButton = field.hasStoredKey && !field.editing;

  // "Replace API key" hands the focus to the input, its text selected.
  useEffect(() => {
    if (!replacing.current || showsButton) return;
    replacing.current = false;
    inputRef.current?.focus();
    inputRef.current?.select();
  }, [showsButton]);

  return (
    <div data-slot="api-key-field">
      <FieldLabel htmlFor={showsButton ? undefined : id}>API key</FieldLabel>
      {showsButton ? (
        <button
          type="button"
          aria-label="Replace API key"
          data-testid="stored-key"
          onClick={() => {
            replacing.current = true;
            field.beginReplace();
          }}
          className={cn(FIELD_CLASSES, "text-left font-mono tracking-[0.04em] text-steel hover:bg-(--surface-hover)")}
        >
          {field.fingerprint || MASKED_KEY}
        </button>
      ) : (
        <input
          ref={inputRef}
          id={id}
          type="password"
          value={field.text}
          placeholder="Paste API key"
          aria-label="API key"
          autoComplete="off"
          autoCorrect="off"
          autoCapitalize="off"
          spellCheck={false}
          onChange={(e) => field.change(e.target.value)}
          onBlur={field.leave}
          className={FIELD_CLASSES}
        />
      )}
      {field.removable && (
        <button type="button" onClick={() => void field.remove()} className={cn(LINK_BUTTON_CLASSES, "mt-1.5")}>
          Remove key
        </button>
      )}
    </div>
  );
}
