// Pieces the Lockdown dialogs and the unlock screen share: the masked field
// with its lock mark, the per-opening session, the "Copied" label and the
// link to the HIPAA summary.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent, type Ref } from "react";
import { isAppshell } from "@appshell/core";
import { Icon, VISIBLE_EDGE, cn } from "../../../ui";
import { errorTypeName } from "../../../foundation/errors";
import { HIPAA_LINK_TEXT } from "./texts";

export function LockIcon({ size = 14, className }: { size?: number; className?: string }) {
  return (
    <Icon size={size} className={className} data-icon="lock">
      <rect x="5" y="11" width="14" height="9" rx="2" />
      <path d="M8 11V8a4 4 0 0 1 8 0v3" />
    </Icon>
  );
}

export interface LockdownFieldProps {
  id?: string;
  value: string;
  onChange: (value: string) => void;
  placeholder?: string;
  ariaLabel?: string;
  /** "new-password" or "current-password" for passwords; "off" for codes and confirmations. */
  autoComplete: string;
  /** A masked password field (the default) or plain text (codes, the reset's confirmation). */
  kind?: "password" | "text";
  invalid?: boolean;
  disabled?: boolean;
  inputRef?: Ref<HTMLInputElement>;
  /** Enter in the field. */
  onEnter?: () => void;
  /** Without the lock mark (the reset's confirmation). */
  plain?: boolean;
  /** Monospaced, wide letter spacing, capitals, no spell check (recovery codes). */
  code?: boolean;
  describedBy?: string;
}

export function LockdownField({
  id,
  value,
  onChange,
  placeholder,
  ariaLabel,
  autoComplete,
  kind = "password",
  invalid = false,
  disabled = false,
  inputRef,
  onEnter,
  plain = false,
  code = false,
  describedBy,
}: LockdownFieldProps) {
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== "Enter" || e.nativeEvent.isComposing) return;
    e.preventDefault();
    onEnter?.();
  };
  return (
    <div className="relative">
      <input
        id={id}
        ref={inputRef}
        type={kind}
        value={value}
        placeholder={placeholder}
        aria-label={ariaLabel}
        aria-invalid={invalid || undefined}
        aria-describedby={describedBy}
        autoComplete={autoComplete}
        autoCapitalize={code ? "characters" : "off"}
        autoCorrect="off"
        spellCheck={false}
        disabled={disabled}
        data-slot="lockdown-field"
        onChange={(e) => onChange(e.target.value)}
        onKeyDown={onKeyDown}
        style={invalid ? undefined : { borderColor: VISIBLE_EDGE }}
        className={cn(
          "w-full rounded-(--radius-input) border bg-(--surface-control) px-3.5 py-2.5 text-[13px] text-slate outline-none transition-[border-color,box-shadow] duration-150 placeholder:text-steel/70",
          "focus:border-frost focus:shadow-[0_0_0_3px_var(--halo-frost)] disabled:cursor-not-allowed disabled:opacity-55",
          invalid ? "border-rose/80" : "border-(--border-hairline)",
          !plain && "pr-9",
          code && "font-mono tracking-[0.12em] uppercase placeholder:normal-case",
        )}
      />
      {!plain && (
        <LockIcon size={14} className="pointer-events-none absolute top-1/2 right-3 -translate-y-1/2 text-steel/80" />
      )}
    </div>
  );
}

/**
 * The click handler of a submit button: the second click of a double click
 * is the same intention, not a second submit, even when the first request
 * has already come back.
 */
export function onSingleClick(action: () => unknown): (e: { detail: number }) => void {
  return (e) => {
    if (e.detail > 1) return;
    void action();
  };
}

/**
 * A number that changes with every opening and closing of a dialog: an answer
 * that arrives for an earlier session is dropped, so nothing of it shows in
 * the next one.
 */
export function useDialogSession(open: boolean): { current: number } {
  const session = useRef(0);
  const last = useRef(open);
  if (last.current !== open) {
    last.current = open;
    session.current += 1;
  }
  return session;
}

/** Focuses an element a moment (60 ms by default) after a step or dialog is shown. */
export function useFocusLater(): (target: () => HTMLElement | null | undefined, ms?: number) => void {
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  return useCallback((target, ms = 60) => {
    clearTimeout(timer.current);
    // A field the person has gone into meanwhile (typing already) keeps the focus.
    const before = document.activeElement;
    timer.current = setTimeout(() => {
      const now = document.activeElement;
      if (now !== before && (now instanceof HTMLInputElement || now instanceof HTMLTextAreaElement)) return;
      target()?.focus();
    }, ms);
  }, []);
}

/** The element marked `data-autofocus` inside a container. */
export function autofocusTarget(root: HTMLElement | null): HTMLElement | null {
  return root?.querySelector<HTMLElement>("[data-autofocus]") ?? null;
}

/** A label that reads "Copied" (or the failure) for 1,500 ms after a copy. */
export function useCopiedLabel(): { label: "copied" | "failed" | null; show: (ok: boolean) => void; clear: () => void } {
  const [label, setLabel] = useState<"copied" | "failed" | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const clear = useCallback(() => {
    clearTimeout(timer.current);
    setLabel(null);
  }, []);
  const show = useCallback((ok: boolean) => {
    clearTimeout(timer.current);
    setLabel(ok ? "copied" : "failed");
    timer.current = setTimeout(() => setLabel(null), 1500);
  }, []);
  useEffect(() => () => clearTimeout(timer.current), []);
  return { label, show, clear };
}

export const HIPAA_SUMMARY_PATH = "/hipaa-summary.pdf";
export const HIPAA_SUMMARY_FILE_NAME = "talvenquirrel-lockdown-hipaa-summary.pdf";

/**
 * Inside the desktop shell pages open no windows of their own, and the system
 * opener takes only web and mail addresses; so there the summary is saved
 * where the person chooses (the link says "Download"). Elsewhere the link
 * opens it in a new browsing context without opener or referrer.
 */
async function saveSummaryInShell(): Promise<void> {
  try {
    const reply = await fetch(HIPAA_SUMMARY_PATH);
    if (!reply.ok) throw new Error(`${reply.status}`);
    const bytes = new Uint8Array(await reply.arrayBuffer());
    const [dialog, fs] = await Promise.all([import("@appshell/dialog"), import("@appshell/fs")]);
    const path = await dialog.save({ defaultPath: HIPAA_SUMMARY_FILE_NAME, filters: [{ name: "PDF", extensions: ["pdf"] }] });
    if (path === null) return;
    await fs.writeFile(path, bytes);
  } catch (err) {
    console.error(`[Lockdown] HIPAA summary save failed error_type=${errorTypeName(err)}`);
  }
}

export function HipaaSummaryLink({ className }: { className?: string }) {
  return (
    <a
      href={HIPAA_SUMMARY_PATH}
      target="_blank"
      rel="noopener noreferrer"
      referrerPolicy="no-referrer"
      data-testid="hipaa-summary-link"
      onClick={(e) => {
        if (!isAppshell()) return;
        e.preventDefault();
        void saveSummaryInShell();
      }}
      className={cn(
        "inline-flex items-center gap-1.5 text-[12.5px] font-semibold text-frost-deep underline-offset-2 hover:underline focus-visible:underline",
        className,
      )}
    >
      <svg width="13" height="13" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={1.8} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
        <path d="M12 4v11M7.5 10.5 12 15l4.5-4.5M5 19h14" />
      </svg>
      {HIPAA_LINK_TEXT}
    </a>
  );
}
